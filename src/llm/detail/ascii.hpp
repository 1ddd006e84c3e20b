// ASCII-only case mapping for the command-line back-end's comparisons: file extensions, phrases
// of tool output and environment names are compared by their ASCII letters alone.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::llm::cli::detail {

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace sorvik::llm::cli::detail
