#include "transcribe/onnx.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <onnxruntime_cxx_api.h>

#include "winsys/folders.hpp"
#include "winsys/process.hpp"

namespace sorvik::transcribe::onnx {
namespace {

namespace fs = std::filesystem;

constexpr int kMelBins = 80;

struct Runtime {
    std::optional<ErrorChain> failure;
    Ort::Env* env = nullptr;  // lives as long as the process, like the library
};

Runtime& runtime() {
    // Loaded once and never unloaded: ONNX Runtime keeps threads and globals of its own.
    static Runtime r = [] {
        Runtime out;
        const fs::path lib = runtime_library_path();
        void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            out.failure = ErrorChain::msg(fmt::format("onnxruntime: cannot load {}: {}", lib, why ? why : "unknown error"));
            return out;
        }
        using GetApiBase = const OrtApiBase* (*)();
        auto get_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
        const OrtApiBase* base = get_base ? get_base() : nullptr;
        const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
        if (api == nullptr) {
            out.failure = ErrorChain::msg(fmt::format("onnxruntime: {} has no usable API", lib));
            return out;
        }
        Ort::InitApi(api);
        try {
            out.env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "sorvik");
        } catch (const std::exception& e) {
            out.failure = ErrorChain::msg(fmt::format("onnxruntime: {}", e.what()));
        }
        return out;
    }();
    return r;
}

}  // namespace

fs::path runtime_library_path() {
    // An explicit choice of whoever started the program (a test, a packager who keeps the runtime
    // elsewhere), like LD_LIBRARY_PATH; only a full path, never one found from the current folder.
    if (const auto named = winsys::absolute_env("SORVIK_ONNXRUNTIME_LIB")) return *named;
    // The build puts the library beside the program, so the program finds its own copy whatever
    // the account, the current folder or the state of the set-up's download cache.
    if (auto self = winsys::own_program_file()) return self->parent_path() / std::string(kRuntimeFile);
    return fs::path(kRuntimeFile);
}

Status load_runtime() {
    const Runtime& r = runtime();
    if (r.failure) return fail(*r.failure);
    return {};
}

struct SpeakerSession::Impl {
    Ort::Session session{nullptr};
    Ort::MemoryInfo memory{nullptr};
    bool has_embs = false;
};

SpeakerSession::SpeakerSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SpeakerSession::~SpeakerSession() = default;

Result<std::unique_ptr<SpeakerSession>> SpeakerSession::open(const fs::path& model, int intra_op_threads) {
    SORVIK_TRY_VOID(load_runtime());
    auto impl = std::make_unique<Impl>();
    Ort::SessionOptions options{nullptr};
    try {
        options = Ort::SessionOptions();
        options.SetIntraOpNumThreads(intra_op_threads);
        impl->memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    } catch (const std::exception& e) {
        return fail_fmt("onnxruntime: {}", e.what());
    }
    try {
        impl->session = Ort::Session(*runtime().env, model.c_str(), options);
        for (const auto& name : impl->session.GetOutputNames()) impl->has_embs = impl->has_embs || name == "embs";
    } catch (const std::exception& e) {
        return fail_fmt("loading speaker model {}: {}", model, e.what());
    }
    return std::unique_ptr<SpeakerSession>(new SpeakerSession(std::move(impl)));
}

Result<std::vector<float>> SpeakerSession::run(std::span<const float> features, std::size_t frames) {
    const std::array<int64_t, 3> shape{1, static_cast<int64_t>(frames), kMelBins};
    Ort::Value input{nullptr};
    try {
        // The runtime only reads the input; its C interface takes a non-const pointer.
        input = Ort::Value::CreateTensor<float>(impl_->memory, const_cast<float*>(features.data()),
                                                features.size(), shape.data(), shape.size());
    } catch (const std::exception& e) {
        return fail_msg(e.what());
    }
    const char* input_names[] = {"feats"};
    const char* output_names[] = {"embs"};
    // Asking for an output the model lacks would fail inside the run with a less plain message.
    if (!impl_->has_embs) return fail_msg("speaker model has no output \"embs\"");
    std::vector<Ort::Value> outputs;
    try {
        outputs = impl_->session.Run(Ort::RunOptions{nullptr}, input_names, &input, 1, output_names, 1);
    } catch (const std::exception& e) {
        return fail_fmt("speaker model: {}", e.what());
    }
    try {
        const auto info = outputs.at(0).GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            return fail_msg("speaker model output \"embs\" is not 32-bit float");
        }
        const std::size_t count = info.GetElementCount();
        const float* data = outputs[0].GetTensorData<float>();
        return std::vector<float>(data, data + count);
    } catch (const std::exception& e) {
        return fail_msg(e.what());
    }
}

}  // namespace sorvik::transcribe::onnx
