// Reading a text-like attached file into text, converted by its extension.
//
// Thread-safety: any thread may call it; it keeps no state.
// Failures: "opening {path}" or "reading {path}" with the system's error as the cause.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sorvik::context::text {

// Bytes past this are not read: 32 MiB.
inline constexpr std::size_t kReadLimitBytes = std::size_t{32} << 20;

// The file's first kReadLimitBytes decoded with decode_bytes; `extension` (lower case, no dot)
// "rtf" goes through rtf_to_text, "htm", "html" and "xhtml" through html_to_text, anything
// else comes back as decoded (the caller tidies it).
Result<std::string> read_text(const std::filesystem::path& path, std::string_view extension);

}  // namespace sorvik::context::text
