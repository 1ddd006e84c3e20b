// The speaker-embedding model run by ONNX Runtime, which is loaded at run time (dlopen) so the
// program builds without it and runs where it is missing: speaker separation is then unavailable
// and says why.
//
// Where the library is found: the file named by SORVIK_ONNXRUNTIME_LIB when that holds an
// absolute path (and only there), else "libonnxruntime.so" beside the program file, where the
// build copies it from the set-up's download cache.
//
// Thread-safety: load_runtime may be called from any thread (the library is loaded once per
// process, the outcome kept). A SpeakerSession is used by one thread at a time; ONNX Runtime
// itself runs a model on up to the session's intra-op threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sorvik::transcribe::onnx {

// The file name of the library beside the program.
inline constexpr std::string_view kRuntimeFile = "libonnxruntime.so";

// The library file tried, in the order above.
std::filesystem::path runtime_library_path();

// Loads the library once and returns its outcome: "onnxruntime: cannot load {}: {}" (path and the
// loader's message) or "onnxruntime: {} has no usable API" when it is not a matching runtime.
Status load_runtime();

class SpeakerSession {
public:
    // Creates a session from the model file with `intra_op_threads` and nothing else set.
    // Errors: "onnxruntime: {}" (runtime or session options), "loading speaker model {}: {}".
    static Result<std::unique_ptr<SpeakerSession>> open(const std::filesystem::path& model, int intra_op_threads);
    ~SpeakerSession();
    SpeakerSession(const SpeakerSession&) = delete;
    SpeakerSession& operator=(const SpeakerSession&) = delete;

    // Runs the model on `frames` × 80 features (row-major) as input "feats" of shape [1, frames, 80]
    // and returns every element of output "embs" in storage order. Errors: ONNX Runtime's message
    // for the tensors, "speaker model: {}" for the run, "speaker model has no output \"embs\"".
    Result<std::vector<float>> run(std::span<const float> features, std::size_t frames);

private:
    struct Impl;
    explicit SpeakerSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sorvik::transcribe::onnx
