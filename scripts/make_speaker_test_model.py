#!/usr/bin/python3
"""Writes a small speaker-embedding model for tests and benchmarks.

It has the input and output of the real speaker model (input "feats", float [1, T, 80]; output
"embs", float [1, D]) but no learned weights: the embedding is made by fixed operations over time
that differ between voices, per band the deviation over time and the mean products of
neighbouring bands (how the spectrum moves together). Run with Debian's /usr/bin/python3 and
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

    # The features reach us normalised per band; standardise again so loudness plays no part.
    nodes.append(helper.make_node("ReduceMean", ["feats"], ["mean"], axes=[1], keepdims=1))
    nodes.append(helper.make_node("Sub", ["feats", "mean"], ["centred"]))
    nodes.append(helper.make_node("Mul", ["centred", "centred"], ["square"]))
    nodes.append(helper.make_node("ReduceMean", ["square"], ["var"], axes=[1], keepdims=1))
    const("eps", np.array([1e-3], dtype=np.float32))
    nodes.append(helper.make_node("Add", ["var", "eps"], ["var_eps"]))
    nodes.append(helper.make_node("Sqrt", ["var_eps"], ["std"]))  # [1, 1, 80]
    nodes.append(helper.make_node("Div", ["centred", "std"], ["z"]))  # [1, T, 80]

    parts = ["std_flat"]
    nodes.append(helper.make_node("Squeeze", ["std", "axis1"], ["std_flat"]))
    const("axis1", np.array([1], dtype=np.int64))
    for lag in (1, 2, 4):
        const(f"lo{lag}", np.array([0], dtype=np.int64))
        const(f"hi{lag}", np.array([80 - lag], dtype=np.int64))
        const(f"lo2{lag}", np.array([lag], dtype=np.int64))
        const(f"hi2{lag}", np.array([80], dtype=np.int64))
        const(f"ax{lag}", np.array([2], dtype=np.int64))
        nodes.append(helper.make_node("Slice", ["z", f"lo{lag}", f"hi{lag}", f"ax{lag}"], [f"a{lag}"]))
        nodes.append(helper.make_node("Slice", ["z", f"lo2{lag}", f"hi2{lag}", f"ax{lag}"], [f"b{lag}"]))
        nodes.append(helper.make_node("Mul", [f"a{lag}", f"b{lag}"], [f"p{lag}"]))
        nodes.append(helper.make_node("ReduceMean", [f"p{lag}"], [f"c{lag}"], axes=[1], keepdims=0))
        parts.append(f"c{lag}")
    nodes.append(helper.make_node("Concat", parts, [output_name], axis=1))

    graph = helper.make_graph(nodes, "speaker-test", [feats], [embs], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    out = sys.argv[1]
    name = "other" if "--no-embs" in sys.argv[2:] else "embs"
    onnx.save(build(name), out)


if __name__ == "__main__":
    main()
