// Small types that the readers of attached files share with their callers.
//
// Thread-safety: plain values and callables; a MediaTranscriber is called on the thread of the
// extraction, one file at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"

namespace sorvik::context {

// Turns one attached audio or video file into the text of its speech, or a failure with its
// causes. Built by the processing pipeline over its transcriber; an empty function means that no
// transcriber is available, which is a normal case (example documents are read without one).
using MediaTranscriber = std::function<Result<std::string>(const std::filesystem::path& path)>;

}  // namespace sorvik::context
