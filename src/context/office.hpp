// The office readers: Word documents, PowerPoint presentations and OpenDocument text and
// presentations to text for the analysis prompt, and the answer for office formats that are
// not read. Packages are read in memory with the bounds of package.hpp.
//
// Thread-safety: no shared state; each call opens its own package, so files may be read on
// several threads at once.
// Failures: "opening {path}" (the file cannot be opened), "{path} is not a valid
// Office/OpenDocument file (bad zip)" (not a readable archive, or over the entry limit), a
// missing main part, malformed main XML, and a package that breaches a size limit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "context/office_parts.hpp"
#include "context/package.hpp"

namespace sorvik::context::office {

// Opens `path` as a package, within `limits`.
Result<Package> open_package(const std::filesystem::path& path, const PackageLimits& limits = {});

// A part's text (decode_bytes of at most 64 MiB of it), or nothing when it is absent or cannot
// be read. A part past a package limit is a failure, not an absent part. `cut`, when given, says
// whether the part went on past what was read (its text then ends in the middle of the XML).
Result<std::optional<std::string>> read_part(Package& package, std::string_view name, bool* cut = nullptr);

// The text of one Word XML part; a malformed part fails with "bad document XML: {message}".
Result<std::string> docx_text(std::string_view xml);

// docx, docm, dotx: "word/document.xml", then the footnotes, endnotes and comments parts as
// "## Footnotes", "## Endnotes" and "## Comments" sections.
Result<std::string> word_text(const std::filesystem::path& path);

// pptx, pptm, ppsx, potx: a "## Slide N[: title]" section per slide in presentation order, its
// body lines and "Speaker notes: ". Fails with "no slides found".
Result<std::string> presentation_text(const std::filesystem::path& path);

// odt (`presentation` false) and odp (true). Fails with "content.xml missing" or
// "bad content.xml: {message}".
Result<std::string> odf_text(const std::filesystem::path& path, bool presentation);

struct Unsupported {
    std::string text;
    std::optional<std::string> remark;  // how the user can convert the file
};

// doc (converted by `textutil` when that program is found), ppt, pages, key, numbers, and any
// other extension: an empty text and a remark. Never fails.
Unsupported unsupported(const std::filesystem::path& path, std::string_view extension);

}  // namespace sorvik::context::office
