#!/usr/bin/python3
"""Writes a small speaker-embedding model for tests and benchmarks.

It has the input and output of the real speaker model (input "feats", float [1, T, 80]; output
"embs", float [1, D]) but no learned weights: the embedding is made by fixed operations over time
that differ between voices: the mean products of neighbouring bands of each frame's spectrum. Run with Debian's /usr/bin/python3 and
python3-onnx. Usage: make_speaker_test_model.py OUTPUT.onnx [--no-embs]
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def build(output_name):
    feats = helper.make_tensor_value_info("feats", TensorProto.FLOAT, [1, "T", 80])
    embs = helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, "D"])
    nodes = []
    inits = []

    def const(name, array):
        inits.append(numpy_helper.from_array(np.asarray(array), name))

    # Per frame, the spectrum relative to its own mean level; then, over time, how strongly
    # neighbouring bands (one and two apart) move together. That depends on the pitch and the
    # spectral fine structure of a voice, not on what is said or how loud.
    nodes.append(helper.make_node("ReduceMean", ["feats"], ["level"], axes=[2], keepdims=1))
    nodes.append(helper.make_node("Sub", ["feats", "level"], ["z"]))  # [1, T, 80]
    const("axis2", np.array([2], dtype=np.int64))
    parts = []
    for lag in (1, 2):
        const(f"lo{lag}", np.array([0], dtype=np.int64))
        const(f"hi{lag}", np.array([80 - lag], dtype=np.int64))
        const(f"lo2{lag}", np.array([lag], dtype=np.int64))
        const(f"hi2{lag}", np.array([80], dtype=np.int64))
        nodes.append(helper.make_node("Slice", ["z", f"lo{lag}", f"hi{lag}", "axis2"], [f"a{lag}"]))
        nodes.append(helper.make_node("Slice", ["z", f"lo2{lag}", f"hi2{lag}", "axis2"], [f"b{lag}"]))
        nodes.append(helper.make_node("Mul", [f"a{lag}", f"b{lag}"], [f"p{lag}"]))
        nodes.append(helper.make_node("ReduceMean", [f"p{lag}"], [f"c{lag}"], axes=[1], keepdims=0))
        parts.append(f"c{lag}")
    nodes.append(helper.make_node("Concat", parts, ["joined"], axis=1))  # [1, 79 + 78]
    nodes.append(helper.make_node("ReduceMean", ["joined"], ["offset"], axes=[1], keepdims=1))
    nodes.append(helper.make_node("Sub", ["joined", "offset"], [output_name]))

    graph = helper.make_graph(nodes, "speaker-test", [feats], [embs], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    model.producer_name = "sorvik tests"
    # The description also keeps the file above the smallest size a downloaded model may have.
    model.doc_string = __doc__
    onnx.checker.check_model(model)
    return model


def main():
    out = sys.argv[1]
    name = "other" if "--no-embs" in sys.argv[2:] else "embs"
    onnx.save(build(name), out)


if __name__ == "__main__":
    main()
