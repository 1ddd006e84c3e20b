// Our own reader of the ggml model container, run before the engine ever opens a file.
//
// The engine trusts its files: a bad weight type aborts the process inside ggml, a file cut off
// after its vocabulary loads as an "empty model", header numbers size its allocations, and a
// tensor record with more than four dimensions writes past a fixed array. So every number the
// engine would act on is checked here first against what the model's kind allows and against
// the file's length: the header, the tensor table, each tensor's name, shape, type and size.
// What passes is a file the engine reads to its end without surprises.
#include "transcribe/models.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "ggml.h"
#include "util/atomic.hpp"

namespace sorvik::transcribe::models {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;
// The engine's buffer of tensor dimensions holds four.
constexpr std::int32_t kMaxDims = 4;
constexpr std::int32_t kMaxTensorName = 256;
constexpr std::uint32_t kMaxTokenBytes = 1024;
constexpr std::int64_t kMaxElements = std::int64_t{1} << 31;  // the engine counts them in 32 bits

// The weight types model files are made with; anything else is refused rather than handed to
// ggml's type table.
constexpr std::array kWeightTypes{GGML_TYPE_F32,  GGML_TYPE_F16,  GGML_TYPE_BF16, GGML_TYPE_Q4_0, GGML_TYPE_Q4_1,
                                  GGML_TYPE_Q5_0, GGML_TYPE_Q5_1, GGML_TYPE_Q8_0, GGML_TYPE_Q2_K, GGML_TYPE_Q3_K,
                                  GGML_TYPE_Q4_K, GGML_TYPE_Q5_K, GGML_TYPE_Q6_K};

bool known_type(std::int32_t t) {
    for (auto k : kWeightTypes) {
        if (k == t) return true;
    }
    return false;
}

// The weight type a header's file type stands for (after the quantisation version is taken off).
std::optional<ggml_type> weight_type(std::int32_t ftype) {
    if (ftype < 0) return std::nullopt;
    switch (ftype % GGML_QNT_VERSION_FACTOR) {
        case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
        case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
        case GGML_FTYPE_MOSTLY_BF16: return GGML_TYPE_BF16;
        case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
        case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
        case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
        case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
        case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
        case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
        case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
        case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
        case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
        case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
        default: return std::nullopt;
    }
}

struct Expected {
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    ggml_type type = GGML_TYPE_F32;
};
using TensorTable = std::map<std::string, Expected, std::less<>>;

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Sequential reads that know how much of the file is left.
class Cursor {
public:
    static Result<Cursor> open(const fs::path& file) {
        const int fd = util::open_regular_for_reading(file);
        if (fd < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", file)));
        std::unique_ptr<std::FILE, Closer> f(::fdopen(fd, "rb"));
        if (!f) {
            ::close(fd);
            return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", file)));
        }
        struct stat st {};
        if (::fstat(::fileno(f.get()), &st) != 0) return fail(ErrorChain::os_errno(errno));
        return Cursor(std::move(f), static_cast<std::uint64_t>(st.st_size));
    }
    std::uint64_t left() const { return size_ - pos_; }
    std::uint64_t size() const { return size_; }

    Result<std::int32_t> i32(std::string_view what) {
        std::uint8_t b[4];
        SORVIK_TRY_VOID(bytes(b, 4, what));
        return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[3]) << 24);
    }
    Result<std::string> text(std::uint64_t n, std::string_view what) {
        std::string s(n, '\0');
        SORVIK_TRY_VOID(bytes(s.data(), n, what));
        return s;
    }
    Status skip(std::uint64_t n, std::string_view what) {
        if (n > left()) return fail_fmt("the file ends inside {} ({} bytes short)", what, n - left());
        pos_ += n;
        if (std::fseek(f_.get(), static_cast<long>(pos_), SEEK_SET) != 0) return fail(ErrorChain::os_errno(errno));
        return {};
    }

private:
    Cursor(std::unique_ptr<std::FILE, Closer> f, std::uint64_t size) : f_(std::move(f)), size_(size) {}
    Status bytes(void* out, std::uint64_t n, std::string_view what) {
        if (n > left()) return fail_fmt("the file ends inside {}", what);
        if (n > 0 && std::fread(out, 1, n, f_.get()) != n) return fail(ErrorChain::os_errno(errno ? errno : EIO));
        pos_ += n;
        return {};
    }
    std::unique_ptr<std::FILE, Closer> f_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

Status in_range(std::int32_t v, std::int32_t low, std::int32_t high, std::string_view what) {
    if (v < low || v > high) return fail_fmt("{} is {} (expected {} to {})", what, v, low, high);
    return {};
}

Status exactly(std::int32_t v, std::int32_t want, std::string_view what) {
    if (v != want) return fail_fmt("{} is {} (expected {})", what, v, want);
    return {};
}

// The bytes the engine reads for a tensor of `e`'s shape and type; nothing when the first
// dimension does not split into the type's blocks.
std::optional<std::uint64_t> tensor_bytes(const Expected& e) {
    const auto block = static_cast<std::int64_t>(ggml_blck_size(e.type));
    if (block <= 0 || e.ne[0] % block != 0) return std::nullopt;
    std::uint64_t rows = 1;
    for (std::size_t i = 1; i < 4; ++i) rows *= static_cast<std::uint64_t>(e.ne[i]);
    return rows * static_cast<std::uint64_t>(e.ne[0] / block) * ggml_type_size(e.type);
}

// The tensor records from the cursor to the end of the file: each names a tensor of `table`
// once, with its shape, a known type whose size gives the engine's byte count, and its data
// inside the file. Fewer bytes than a record's head at the end are what the engine takes as the
// end too.
Status read_tensors(Cursor& in, const TensorTable& table) {
    std::set<std::string, std::less<>> seen;
    while (in.left() >= 12) {
        const std::int32_t dims = SORVIK_TRY(in.i32("a tensor header"));
        const std::int32_t name_length = SORVIK_TRY(in.i32("a tensor header"));
        const std::int32_t ttype = SORVIK_TRY(in.i32("a tensor header"));
        SORVIK_TRY_VOID(in_range(dims, 1, kMaxDims, "a tensor's dimension count"));
        SORVIK_TRY_VOID(in_range(name_length, 1, kMaxTensorName, "a tensor's name length"));
        if (!known_type(ttype)) return fail_fmt("a tensor has the unknown type {}", ttype);
        std::array<std::int64_t, 4> ne{1, 1, 1, 1};
        std::int64_t elements = 1;
        for (std::int32_t i = 0; i < dims; ++i) {
            ne[static_cast<std::size_t>(i)] = SORVIK_TRY(in.i32("a tensor header"));
            if (ne[static_cast<std::size_t>(i)] < 1) return fail_msg("a tensor has a dimension below 1");
            elements *= ne[static_cast<std::size_t>(i)];
            if (elements >= kMaxElements) return fail_msg("a tensor is too large");
        }
        const std::string name = SORVIK_TRY(in.text(static_cast<std::uint64_t>(name_length), "a tensor name"));
        const auto expected = table.find(name);
        if (expected == table.end()) return fail_fmt("unknown tensor '{}'", name);
        if (!seen.insert(name).second) return fail_fmt("tensor '{}' appears twice", name);
        if (ne != expected->second.ne) return fail_fmt("tensor '{}' has the wrong shape", name);
        const auto bytes = tensor_bytes(expected->second);
        const auto block = static_cast<std::uint64_t>(ggml_blck_size(expected->second.type));
        const auto file_bytes = static_cast<std::uint64_t>(elements) * ggml_type_size(static_cast<ggml_type>(ttype)) / block;
        if (!bytes || file_bytes != *bytes) return fail_fmt("tensor '{}' has the wrong type or size", name);
        SORVIK_TRY_VOID(in.skip(*bytes, fmt::format("tensor '{}'", name)));
    }
    if (seen.empty()) return fail_msg("it holds no tensors");
    if (seen.size() != table.size()) return fail_fmt("it holds {} of its {} tensors", seen.size(), table.size());
    return {};
}

void add(TensorTable& t, std::string name, std::initializer_list<std::int64_t> ne, ggml_type type) {
    Expected e;
    std::size_t i = 0;
    for (auto n : ne) e.ne[i++] = n;
    e.type = type;
    t.emplace(std::move(name), e);
}

// The tensors the engine makes for a Whisper model of these sizes, as its loader names them.
TensorTable whisper_tensors(std::int64_t state, std::int64_t audio_ctx, std::int64_t text_ctx, std::int64_t mels,
                            std::int64_t vocab, std::int32_t audio_layers, std::int32_t text_layers, ggml_type wtype) {
    const ggml_type vtype = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    TensorTable t;
    const auto attention = [&](const std::string& p) {
        add(t, p + "_ln.weight", {state}, GGML_TYPE_F32);
        add(t, p + "_ln.bias", {state}, GGML_TYPE_F32);
        for (const char* m : {"query", "key", "value", "out"}) {
            add(t, fmt::format("{}.{}.weight", p, m), {state, state}, wtype);
            if (std::string_view(m) != "key") add(t, fmt::format("{}.{}.bias", p, m), {state}, GGML_TYPE_F32);
        }
    };
    const auto block = [&](const std::string& p, bool cross) {
        attention(p + ".attn");
        if (cross) attention(p + ".cross_attn");
        add(t, p + ".mlp_ln.weight", {state}, GGML_TYPE_F32);
        add(t, p + ".mlp_ln.bias", {state}, GGML_TYPE_F32);
        add(t, p + ".mlp.0.weight", {state, 4 * state}, wtype);
        add(t, p + ".mlp.0.bias", {4 * state}, GGML_TYPE_F32);
        add(t, p + ".mlp.2.weight", {4 * state, state}, wtype);
        add(t, p + ".mlp.2.bias", {state}, GGML_TYPE_F32);
    };
    add(t, "encoder.positional_embedding", {state, audio_ctx}, GGML_TYPE_F32);
    add(t, "encoder.conv1.weight", {3, mels, state}, vtype);
    add(t, "encoder.conv1.bias", {1, state}, GGML_TYPE_F32);
    add(t, "encoder.conv2.weight", {3, state, state}, vtype);
    add(t, "encoder.conv2.bias", {1, state}, GGML_TYPE_F32);
    add(t, "encoder.ln_post.weight", {state}, GGML_TYPE_F32);
    add(t, "encoder.ln_post.bias", {state}, GGML_TYPE_F32);
    for (std::int32_t i = 0; i < audio_layers; ++i) block(fmt::format("encoder.blocks.{}", i), false);
    add(t, "decoder.positional_embedding", {state, text_ctx}, GGML_TYPE_F32);
    add(t, "decoder.token_embedding.weight", {state, vocab}, wtype);
    add(t, "decoder.ln.weight", {state}, GGML_TYPE_F32);
    add(t, "decoder.ln.bias", {state}, GGML_TYPE_F32);
    for (std::int32_t i = 0; i < text_layers; ++i) block(fmt::format("decoder.blocks.{}", i), true);
    return t;
}

Status read_whisper(Cursor& in) {
    if (static_cast<std::uint32_t>(SORVIK_TRY(in.i32("the header"))) != kMagic) return fail_msg("it lacks the ggml magic number");
    std::array<std::int32_t, 11> h{};
    for (auto& v : h) v = SORVIK_TRY(in.i32("the header"));
    const auto [n_vocab, audio_ctx, audio_state, audio_head, audio_layers, text_ctx, text_state, text_head, text_layers,
                n_mels, ftype] = h;
    // The engine's special tokens sit at fixed places that the vocabulary size chooses, and its
    // audio window is fixed: every Whisper model has these sizes.
    SORVIK_TRY_VOID(in_range(n_vocab, 51864, 51866, "the vocabulary size"));
    SORVIK_TRY_VOID(exactly(audio_ctx, 1500, "the audio context"));
    SORVIK_TRY_VOID(exactly(text_ctx, 448, "the text context"));
    if (n_mels != 80 && n_mels != 128) return fail_fmt("the mel band count is {} (expected 80 or 128)", n_mels);
    SORVIK_TRY_VOID(in_range(audio_state, 1, 8192, "the audio width"));
    SORVIK_TRY_VOID(exactly(text_state, audio_state, "the text width"));
    SORVIK_TRY_VOID(in_range(audio_head, 1, 256, "the audio head count"));
    SORVIK_TRY_VOID(in_range(text_head, 1, 256, "the text head count"));
    if (audio_state % audio_head != 0 || text_state % text_head != 0) return fail_msg("the heads do not divide the width");
    SORVIK_TRY_VOID(in_range(audio_layers, 1, 128, "the audio layer count"));
    SORVIK_TRY_VOID(in_range(text_layers, 1, 128, "the text layer count"));
    const auto wtype = weight_type(ftype);
    if (!wtype) return fail_fmt("the file type {} is not one the engine knows", ftype);

    const std::int32_t filter_mels = SORVIK_TRY(in.i32("the mel filters"));
    const std::int32_t filter_fft = SORVIK_TRY(in.i32("the mel filters"));
    SORVIK_TRY_VOID(exactly(filter_mels, n_mels, "the mel filter count"));
    SORVIK_TRY_VOID(exactly(filter_fft, 201, "the mel filter length"));
    SORVIK_TRY_VOID(in.skip(std::uint64_t(filter_mels) * std::uint64_t(filter_fft) * 4, "the mel filters"));

    const std::int32_t tokens = SORVIK_TRY(in.i32("the vocabulary"));
    SORVIK_TRY_VOID(in_range(tokens, 0, n_vocab, "the vocabulary's token count"));
    for (std::int32_t i = 0; i < tokens; ++i) {
        const auto length = static_cast<std::uint32_t>(SORVIK_TRY(in.i32("the vocabulary")));
        if (length > kMaxTokenBytes) return fail_fmt("token {} is {} bytes long", i, length);
        SORVIK_TRY_VOID(in.skip(length, "the vocabulary"));
    }
    return read_tensors(in, whisper_tensors(audio_state, audio_ctx, text_ctx, n_mels, n_vocab, audio_layers, text_layers,
                                            *wtype));
}

// The voice-activity model has one architecture, which the engine builds without looking at
// most of the header: its numbers must be exactly those.
Status read_vad(Cursor& in) {
    if (static_cast<std::uint32_t>(SORVIK_TRY(in.i32("the header"))) != kMagic) return fail_msg("it lacks the ggml magic number");
    const std::int32_t kind_length = SORVIK_TRY(in.i32("the header"));
    SORVIK_TRY_VOID(in_range(kind_length, 1, 64, "the model kind's length"));
    SORVIK_TRY_VOID(in.skip(static_cast<std::uint64_t>(kind_length), "the header"));
    for (int i = 0; i < 3; ++i) (void)SORVIK_TRY(in.i32("the version"));
    SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), 512, "the window"));
    SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), 64, "the context"));
    SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), 4, "the encoder layer count"));
    constexpr std::array<std::int32_t, 4> ins{129, 128, 64, 64}, outs{128, 64, 64, 128};
    for (std::size_t i = 0; i < 4; ++i) {
        SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), ins[i], "an encoder layer's input"));
        SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), outs[i], "an encoder layer's output"));
        SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), 3, "an encoder layer's kernel"));
    }
    for (const auto& [want, what] : {std::pair{128, "the LSTM input"}, {128, "the LSTM width"}, {128, "the final input"},
                                     {1, "the final output"}}) {
        SORVIK_TRY_VOID(exactly(SORVIK_TRY(in.i32("the header")), want, what));
    }
    TensorTable t;
    add(t, "_model.stft.forward_basis_buffer", {256, 1, 258}, GGML_TYPE_F16);
    for (std::size_t i = 0; i < 4; ++i) {
        add(t, fmt::format("_model.encoder.{}.reparam_conv.weight", i), {3, ins[i], outs[i]}, GGML_TYPE_F16);
        add(t, fmt::format("_model.encoder.{}.reparam_conv.bias", i), {outs[i]}, GGML_TYPE_F32);
    }
    add(t, "_model.decoder.rnn.weight_ih", {128, 512}, GGML_TYPE_F32);
    add(t, "_model.decoder.rnn.weight_hh", {128, 512}, GGML_TYPE_F32);
    add(t, "_model.decoder.rnn.bias_ih", {512}, GGML_TYPE_F32);
    add(t, "_model.decoder.rnn.bias_hh", {512}, GGML_TYPE_F32);
    add(t, "_model.decoder.decoder.2.weight", {128, 1}, GGML_TYPE_F16);
    add(t, "_model.decoder.decoder.2.bias", {1}, GGML_TYPE_F32);
    return read_tensors(in, t);
}

Status check_with(const fs::path& file, Status (*read)(Cursor&), std::string_view kind) {
    auto checked = [&]() -> Status {
        auto in = SORVIK_TRY(Cursor::open(file));
        return read(in);
    }();
    if (!checked) return fail(std::move(checked.error()).context(fmt::format("{} is not a usable {}", file, kind)));
    return {};
}

}  // namespace

Status check_whisper_model_file(const fs::path& file) { return check_with(file, read_whisper, "Whisper model"); }

Status check_vad_model_file(const fs::path& file) { return check_with(file, read_vad, "voice-activity model"); }

}  // namespace sorvik::transcribe::models
