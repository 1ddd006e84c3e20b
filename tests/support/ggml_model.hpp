// The smallest files of the ggml model container that pass the program's own container reader
// (and load in the engine): a Whisper model one value wide with zero weights, and the
// voice-activity model of its fixed architecture. For tests that download, list or check model
// files without running them; tests that run the engine use the random-weight models the build
// generates. The bytes are written here, so no binary fixture is kept.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace sorvik::testing {

namespace ggml_detail {

inline void put_i32(std::string& out, std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
}

// One tensor record: dimensions, name length, type (0 F32, 1 F16), the dimensions, the name and
// zero-valued data.
inline void tensor(std::string& out, const std::string& name, std::initializer_list<std::int32_t> shape, int type) {
    put_i32(out, static_cast<std::int32_t>(shape.size()));
    put_i32(out, static_cast<std::int32_t>(name.size()));
    put_i32(out, type);
    std::size_t count = 1;
    for (auto d : shape) {
        put_i32(out, d);
        count *= static_cast<std::size_t>(d);
    }
    out += name;
    out.append(count * (type == 1 ? 2 : 4), '\0');
}

}  // namespace ggml_detail

inline constexpr std::int32_t kGgmlMagic = 0x67676d6c;

inline std::string tiny_whisper_model() {
    using namespace ggml_detail;
    constexpr std::int32_t s = 1, vocab = 51865, mels = 80;
    std::string out;
    put_i32(out, kGgmlMagic);
    for (std::int32_t v : {vocab, 1500, s, 1, 1, 448, s, 1, 1, mels, 1}) put_i32(out, v);
    put_i32(out, mels);
    put_i32(out, 201);
    out.append(std::size_t{mels} * 201 * 4, '\0');
    put_i32(out, 1);  // one token in the file; the engine adds the rest
    put_i32(out, 1);
    out += " ";
    const auto attention = [&](const std::string& p) {
        tensor(out, p + "_ln.weight", {s}, 0);
        tensor(out, p + "_ln.bias", {s}, 0);
        for (const char* m : {"query", "key", "value", "out"}) {
            tensor(out, p + "." + m + ".weight", {s, s}, 1);
            if (std::string(m) != "key") tensor(out, p + "." + m + ".bias", {s}, 0);
        }
    };
    const auto block = [&](const std::string& p, bool cross) {
        attention(p + ".attn");
        if (cross) attention(p + ".cross_attn");
        tensor(out, p + ".mlp_ln.weight", {s}, 0);
        tensor(out, p + ".mlp_ln.bias", {s}, 0);
        tensor(out, p + ".mlp.0.weight", {s, 4 * s}, 1);
        tensor(out, p + ".mlp.0.bias", {4 * s}, 0);
        tensor(out, p + ".mlp.2.weight", {4 * s, s}, 1);
        tensor(out, p + ".mlp.2.bias", {s}, 0);
    };
    tensor(out, "encoder.positional_embedding", {s, 1500}, 0);
    tensor(out, "encoder.conv1.weight", {3, mels, s}, 1);
    tensor(out, "encoder.conv1.bias", {1, s}, 0);
    tensor(out, "encoder.conv2.weight", {3, s, s}, 1);
    tensor(out, "encoder.conv2.bias", {1, s}, 0);
    tensor(out, "encoder.ln_post.weight", {s}, 0);
    tensor(out, "encoder.ln_post.bias", {s}, 0);
    block("encoder.blocks.0", false);
    tensor(out, "decoder.positional_embedding", {s, 448}, 0);
    tensor(out, "decoder.token_embedding.weight", {s, vocab}, 1);
    tensor(out, "decoder.ln.weight", {s}, 0);
    tensor(out, "decoder.ln.bias", {s}, 0);
    block("decoder.blocks.0", true);
    return out;
}

inline std::string tiny_vad_model() {
    using namespace ggml_detail;
    std::string out;
    put_i32(out, kGgmlMagic);
    put_i32(out, 10);
    out += "silero-16k";
    for (std::int32_t v : {5, 1, 2, 512, 64, 4}) put_i32(out, v);
    const std::int32_t ins[] = {129, 128, 64, 64}, outs[] = {128, 64, 64, 128};
    for (int i = 0; i < 4; ++i) {
        put_i32(out, ins[i]);
        put_i32(out, outs[i]);
        put_i32(out, 3);
    }
    for (std::int32_t v : {128, 128, 128, 1}) put_i32(out, v);
    for (int i = 0; i < 4; ++i) {
        tensor(out, "_model.encoder." + std::to_string(i) + ".reparam_conv.weight", {3, ins[i], outs[i]}, 1);
        tensor(out, "_model.encoder." + std::to_string(i) + ".reparam_conv.bias", {outs[i]}, 0);
    }
    tensor(out, "_model.decoder.rnn.weight_ih", {128, 512}, 0);
    tensor(out, "_model.decoder.rnn.weight_hh", {128, 512}, 0);
    tensor(out, "_model.decoder.rnn.bias_ih", {512}, 0);
    tensor(out, "_model.decoder.rnn.bias_hh", {512}, 0);
    tensor(out, "_model.decoder.decoder.2.weight", {128, 1}, 1);
    tensor(out, "_model.decoder.decoder.2.bias", {1}, 0);
    tensor(out, "_model.stft.forward_basis_buffer", {256, 1, 258}, 1);
    return out;
}

}  // namespace sorvik::testing
