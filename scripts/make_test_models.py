#!/usr/bin/python3
"""Writes random-weight models in the ggml container that whisper.cpp loads.

No real weights can be had where the tests run, so the tests run the real engine on these:
a multilingual Whisper model (the special token ids are fixed by the vocabulary size, so the
vocabulary has the full size while the network is a few kilobytes wide) and a voice-activity model
of the fixed Silero architecture whose output is a constant: a final bias of +10 makes every frame
speech, -10 makes none. With --loudness T the same architecture follows the sound instead: its
weights are set by hand so that a 32 ms window is speech when its loudness (the magnitudes of a
Hann-windowed DFT over the window, summed; see write_loudness_vad) lies above T, and digital
silence never is. The benchmarks run it where the pauses of a conversation must be found at the
real detector's cost.

The benchmarks need the engine's real cost, which only a network of real dimensions has:
--size tiny writes a model shaped like whisper-tiny (384 wide, 6 heads, 4 encoder and 4 decoder
layers, 77 MB in F16) and --size base one shaped like whisper-base (512 wide, 8 heads, 6 and 6
layers, 148 MB). Their weights come from numpy: matrices scaled by 1/sqrt(fan-in) as trained
networks roughly are; the token embeddings are scaled down (see below) so that the decoder does
not fall back to higher temperatures at every window.

  make_test_models.py whisper OUT [--seed N] [--size test|tiny|base]
  make_test_models.py vad OUT --bias B
  make_test_models.py vad OUT --loudness T
"""
import argparse
import math
import random
import struct

GGML_MAGIC = 0x67676D6C
F32, F16 = 0, 1

# Multilingual vocabulary size: 50257 text tokens in the file, the engine adds the special ones.
N_VOCAB = 51865
N_TEXT_TOKENS = 50257
FIRST_TIMESTAMP = 50364  # of the multilingual vocabulary: <|0.00|>
# The decoder position (three prompt tokens, then the text) where the real-sized models close a
# window; the engine stops a window at 220 tokens.
CLOSING_POSITION = 210
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_MELS = 80

# Width, heads and layers (the same for the encoder and the decoder).
SIZES = {
    "test": (32, 2, 1),
    "tiny": (384, 6, 4),
    "base": (512, 8, 6),
}


def i32(f, *values):
    f.write(struct.pack("<%di" % len(values), *values))


def tensor(f, name, shape, ftype, values):
    """One tensor: header (dims, name length, type), the dims innermost first, the name, the data."""
    i32(f, len(shape), len(name.encode()), ftype)
    i32(f, *shape)
    f.write(name.encode())
    count = 1
    for d in shape:
        count *= d
    if hasattr(values, "astype"):  # a numpy array
        assert values.size == count, name
        values.astype("<f2" if ftype == F16 else "<f4").tofile(f)
        return
    values = list(values) if not isinstance(values, list) else values
    assert len(values) == count, name
    f.write(struct.pack("<%d%s" % (count, "e" if ftype == F16 else "f"), *values))


def normal(rng, n, scale):
    return [rng.gauss(0.0, scale) for _ in range(n)]


def vocabulary(rng):
    # Mostly short Latin words, with and without a leading space, plus some Japanese characters and
    # tokens that hold only part of a multi-byte character, as real vocabularies do.
    letters = "abcdefghijklmnopqrstuvwxyz"
    kana = "あいうえおかきくけこさしすせそたちつてとなにぬねの日本語会議"
    seen = set()
    out = []
    for i in range(N_TEXT_TOKENS):
        if i == 220:
            word = b" "
        elif i % 97 == 5:
            word = rng.choice(kana).encode()
        elif i % 211 == 7:
            word = rng.choice(kana).encode()[:1]
        elif i % 211 == 8:
            word = rng.choice(kana).encode()[1:]
        else:
            text = "".join(rng.choice(letters) for _ in range(rng.randint(1, 6)))
            word = ((" " if i % 2 else "") + text).encode()
        if word in seen and len(word) > 1:
            word = word + str(i).encode()
        seen.add(word)
        out.append(word)
    out[1000] = "。".encode()
    return out


def write_whisper(path, seed, size="test"):
    n_state, n_head, n_layer = SIZES[size]
    rng = random.Random(seed)
    if size == "test":
        # The tests' model: pure Python, so its bytes never change with a numpy version.
        def normal_values(n, scale, fan_in):
            return normal(rng, n, scale)
    else:
        import numpy

        gen = numpy.random.default_rng(seed)

        def normal_values(n, scale, fan_in):
            # Matrices as trained networks roughly are; embeddings (no fan-in) as given.
            s = scale if fan_in is None else min(scale, 1.0 / math.sqrt(fan_in))
            return gen.standard_normal(n, dtype=numpy.float32) * numpy.float32(s)

    with open(path, "wb") as f:
        i32(f, GGML_MAGIC)
        # n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
        # n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype (1 = F16)
        i32(f, N_VOCAB, N_AUDIO_CTX, n_state, n_head, n_layer, N_TEXT_CTX, n_state, n_head, n_layer, N_MELS, 1)
        i32(f, N_MELS, 201)
        f.write(struct.pack("<%df" % (N_MELS * 201), *[rng.uniform(0.0, 0.02) for _ in range(N_MELS * 201)]))
        words = vocabulary(rng)
        i32(f, len(words))
        for w in words:
            i32(f, len(w))
            f.write(w)

        s = n_state
        ones = lambda n: [1.0] * n
        zeros = lambda n: [0.0] * n

        def block(prefix, cross):
            parts = ["attn"] + (["cross_attn"] if cross else [])
            for p in parts:
                tensor(f, f"{prefix}.{p}_ln.weight", [s], F32, ones(s))
                tensor(f, f"{prefix}.{p}_ln.bias", [s], F32, zeros(s))
                for m in ("query", "key", "value", "out"):
                    tensor(f, f"{prefix}.{p}.{m}.weight", [s, s], F16, normal_values(s * s, 0.2, s))
                    if m != "key":
                        tensor(f, f"{prefix}.{p}.{m}.bias", [s], F32, zeros(s))
            tensor(f, f"{prefix}.mlp_ln.weight", [s], F32, ones(s))
            tensor(f, f"{prefix}.mlp_ln.bias", [s], F32, zeros(s))
            tensor(f, f"{prefix}.mlp.0.weight", [s, 4 * s], F16, normal_values(4 * s * s, 0.2, s))
            tensor(f, f"{prefix}.mlp.0.bias", [4 * s], F32, zeros(4 * s))
            tensor(f, f"{prefix}.mlp.2.weight", [4 * s, s], F16, normal_values(4 * s * s, 0.2, 4 * s))
            tensor(f, f"{prefix}.mlp.2.bias", [s], F32, zeros(s))

        tensor(f, "encoder.positional_embedding", [s, N_AUDIO_CTX], F32, normal_values(s * N_AUDIO_CTX, 0.1, None))
        tensor(f, "encoder.conv1.weight", [3, N_MELS, s], F16, normal_values(3 * N_MELS * s, 0.1, 3 * N_MELS))
        tensor(f, "encoder.conv1.bias", [1, s], F32, zeros(s))
        tensor(f, "encoder.conv2.weight", [3, s, s], F16, normal_values(3 * s * s, 0.1, 3 * s))
        tensor(f, "encoder.conv2.bias", [1, s], F32, zeros(s))
        tensor(f, "encoder.ln_post.weight", [s], F32, ones(s))
        tensor(f, "encoder.ln_post.bias", [s], F32, zeros(s))
        for i in range(n_layer):
            block(f"encoder.blocks.{i}", cross=False)

        positions = normal_values(s * N_TEXT_CTX, 10.0, None)
        if size != "test":
            # From decoder position CLOSING_POSITION on, the positions share one direction that the
            # token <|30.00|> points along (below): a random decoder writes text for about 200
            # tokens, as a real one does for a window of speech, then closes the window there.
            closing = gen.standard_normal(s, dtype=numpy.float32)
            closing /= numpy.linalg.norm(closing)
            positions.reshape(N_TEXT_CTX, s)[CLOSING_POSITION:] += 10.0 * math.sqrt(s) * closing
        tensor(f, "decoder.positional_embedding", [s, N_TEXT_CTX], F32, positions)
        # The output logits are the final state against these same embeddings. Where a token's own
        # embedding outweighs the positional one, a random decoder predicts the token it was
        # given, repeats it and falls back to higher temperatures at every window; at a third of
        # the tests' scale the wide models stay confident and varied, as a real decoder is.
        token_scale = 3.0 if size == "test" else 1.0
        embedding = normal_values(s * N_VOCAB, token_scale, None)
        if size != "test":
            # Timestamps nearly silent but <|30.00|>, which wins from CLOSING_POSITION on. Each
            # window then ends the same way whatever its length: text to about 200 tokens, then a
            # timestamp at or past the window's end, which closes a shorter window at once and
            # moves a 30-second one on by all of it. Without it, a random decoder either stops at
            # the first timestamp beyond a short window, or writes to the token limit without one
            # and falls back to higher temperatures at every window.
            rows = embedding.reshape(N_VOCAB, s)
            rows[FIRST_TIMESTAMP:] *= 0.05
            rows[FIRST_TIMESTAMP + 1500] = 10.0 * closing
        tensor(f, "decoder.token_embedding.weight", [s, N_VOCAB], F16, embedding)
        tensor(f, "decoder.ln.weight", [s], F32, ones(s))
        tensor(f, "decoder.ln.bias", [s], F32, zeros(s))
        for i in range(n_layer):
            block(f"decoder.blocks.{i}", cross=True)


def write_vad(path, bias):
    rng = random.Random(7)
    with open(path, "wb") as f:
        i32(f, GGML_MAGIC)
        kind = b"silero-16k"
        i32(f, len(kind))
        f.write(kind)
        i32(f, 5, 1, 2)      # model version
        i32(f, 512, 64)      # window and context samples
        ins, outs = [129, 128, 64, 64], [128, 64, 64, 128]
        i32(f, 4)
        for a, b in zip(ins, outs):
            i32(f, a, b, 3)
        i32(f, 128, 128)     # LSTM input and hidden size
        i32(f, 128, 1)       # final convolution
        for i, (a, b) in enumerate(zip(ins, outs)):
            tensor(f, f"_model.encoder.{i}.reparam_conv.weight", [3, a, b], F16, normal(rng, 3 * a * b, 0.05))
            tensor(f, f"_model.encoder.{i}.reparam_conv.bias", [b], F32, [0.0] * b)
        h = 128
        tensor(f, "_model.decoder.rnn.weight_ih", [h, 4 * h], F32, normal(rng, 4 * h * h, 0.05))
        tensor(f, "_model.decoder.rnn.weight_hh", [h, 4 * h], F32, normal(rng, 4 * h * h, 0.05))
        tensor(f, "_model.decoder.rnn.bias_ih", [4 * h], F32, [0.0] * (4 * h))
        tensor(f, "_model.decoder.rnn.bias_hh", [4 * h], F32, [0.0] * (4 * h))
        # A zero final weight makes the output the bias alone: the same answer for every frame.
        tensor(f, "_model.decoder.decoder.2.weight", [h, 1], F16, [0.0] * h)
        tensor(f, "_model.decoder.decoder.2.bias", [1], F32, [bias])
        tensor(f, "_model.stft.forward_basis_buffer", [256, 1, 258], F16, normal(rng, 256 * 258, 0.05))


def write_loudness_vad(path, threshold):
    """Silero-shaped: STFT magnitudes, summed by the first encoder channel and passed through the
    others unchanged, open an LSTM cell whose candidate is tanh(k (E - T)); the final layer turns
    its output into a probability near 1 above the threshold and near 0 below it."""
    with open(path, "wb") as f:
        i32(f, GGML_MAGIC)
        kind = b"silero-16k"
        i32(f, len(kind))
        f.write(kind)
        i32(f, 5, 1, 2)
        i32(f, 512, 64)
        ins, outs = [129, 128, 64, 64], [128, 64, 64, 128]
        i32(f, 4)
        for a, b in zip(ins, outs):
            i32(f, a, b, 3)
        i32(f, 128, 128)
        i32(f, 128, 1)
        # The encoder keeps one channel: the first layer sums every frequency bin into it, the
        # others add up their three taps (the windows the strides bring together).
        for i, (a, b) in enumerate(zip(ins, outs)):
            w = [0.0] * (3 * a * b)
            for c in range(a if i == 0 else 1):
                for k in range(3):
                    w[k + 3 * c] = 1.0
            tensor(f, f"_model.encoder.{i}.reparam_conv.weight", [3, a, b], F16, w)
            tensor(f, f"_model.encoder.{i}.reparam_conv.bias", [b], F32, [0.0] * b)
        h = 128
        # What reaches the LSTM is E, the magnitudes of the STFT's first four frames summed with
        # weights 1, 2, 1, 1 (a sine of amplitude A gives each frame about 2 A). Gates: input and
        # output open, forget shut (every window judged alone); cell 0's candidate tanh(k (E - T)).
        k = 50.0 / max(threshold, 1e-6)
        w_ih = [0.0] * (4 * h * h)
        bias = [0.0] * (4 * h)
        for j in range(h):
            bias[j] = 10.0
            bias[h + j] = -10.0
            bias[3 * h + j] = 10.0
        w_ih[0 + h * (2 * h)] = k
        bias[2 * h] = -k * threshold
        tensor(f, "_model.decoder.rnn.weight_ih", [h, 4 * h], F32, w_ih)
        tensor(f, "_model.decoder.rnn.weight_hh", [h, 4 * h], F32, [0.0] * (4 * h * h))
        tensor(f, "_model.decoder.rnn.bias_ih", [4 * h], F32, bias)
        tensor(f, "_model.decoder.rnn.bias_hh", [4 * h], F32, [0.0] * (4 * h))
        # Cell 0's output is about 0.76 above the threshold and at most 0 below it (the ReLU).
        final = [0.0] * h
        final[0] = 40.0
        tensor(f, "_model.decoder.decoder.2.weight", [h, 1], F16, final)
        tensor(f, "_model.decoder.decoder.2.bias", [1], F32, [-10.0])
        # Bins 0..128 of a 256-point DFT with a Hann window, real parts then imaginary parts,
        # scaled by 1/64 so that a sine's own bin has about its amplitude.
        basis = [0.0] * (256 * 258)
        for c in range(129):
            for t in range(256):
                hann = 0.5 - 0.5 * math.cos(2 * math.pi * t / 256)
                basis[t + 256 * c] = hann * math.cos(2 * math.pi * c * t / 256) / 64.0
                basis[t + 256 * (129 + c)] = -hann * math.sin(2 * math.pi * c * t / 256) / 64.0
        tensor(f, "_model.stft.forward_basis_buffer", [256, 1, 258], F16, basis)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["whisper", "vad"])
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bias", type=float, default=10.0)
    ap.add_argument("--loudness", type=float)
    ap.add_argument("--size", choices=sorted(SIZES), default="test")
    a = ap.parse_args()
    if a.kind == "whisper":
        write_whisper(a.out, a.seed, a.size)
    elif a.loudness is not None:
        write_loudness_vad(a.out, a.loudness)
    else:
        write_vad(a.out, a.bias)


if __name__ == "__main__":
    main()
