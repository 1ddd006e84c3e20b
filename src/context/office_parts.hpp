// The XML walks of the office readers, one per kind of part, and the package-path helpers of
// presentations. Each takes a part's decoded text and returns plain data.
//
// Thread-safety: pure functions; any thread may call them at once.
// Failures: the Word and OpenDocument walks return the parser's message beside what they
// gathered; the slide and relationship walks keep what came before an error. Free of Result so
// the fuzz build can take them; office.hpp wraps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvik::context::office {

struct Walk {
    std::string text;
    std::optional<std::string> error;  // the parser's message when the XML is malformed
};

// One Word XML part (document, footnotes, endnotes, comments): headings as "#" lines, list
// items as "- " lines, tables as "| a | b |" rows.
Walk walk_word_part(std::string_view xml);

// OpenDocument "content.xml": paragraphs as lines, headings by outline level, cells followed by
// "| "; with `presentation`, a "## Slide N" heading per page and "Speaker notes: ".
Walk walk_odf_content(std::string_view xml, bool presentation);

struct SlideText {
    std::string title;
    std::string body;
};

// A slide or notes page: the title placeholders' text, and every other paragraph as a body
// line (date, footer, header, number and slide-image placeholders left out). Never fails.
SlideText slide_text(std::string_view xml);

struct Relationship {
    std::string kind;    // the part of its type after the last "/", such as "notesSlide"
    std::string target;  // as written
};
using Relationships = std::unordered_map<std::string, Relationship>;

// Every "Relationship" with an Id and a Target; a later id replaces an earlier one. Never fails.
Relationships read_relationships(std::string_view xml);

// `target` against `base` (a folder inside the package): "/x" is absolute, "." and empty
// segments are skipped, ".." drops the last segment when there is one.
std::string resolve_target(std::string_view base, std::string_view target);

// N of an entry whose file name is "slide{N}.xml" (N a decimal that fits 32 bits, "+" allowed).
std::optional<std::uint32_t> slide_number(std::string_view entry_name);

// The entries under "ppt/slides/" (not in "/_rels/") that have a slide number, with it, in
// archive order.
std::vector<std::pair<std::uint32_t, std::string>> pptx_slide_entries(const std::vector<std::string>& names);

}  // namespace sorvik::context::office
