// Exports of a meeting's texts to other formats: the Word (Office Open XML) package built from
// Markdown, with the pieces of WordprocessingML it is made of.
//
// The namespace carries a trailing underscore because `export` is a C++ keyword.
//
// Thread-safety: pure functions apart from write_docx, which writes only its output file; any
// thread may call them at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "markdown/markdown.hpp"

namespace sorvik::export_ {

// Writes a .docx package of `markdown` titled `title` to `output` (replaced atomically).
// Failures: "creating {}" with the output path, caused by the operating system's or the zip
// writer's error.
Status write_docx(std::string_view markdown, std::string_view title, const std::filesystem::path& output);

// The six parts of the package in their order, the document part built from `markdown` and the
// core properties from `title` and `created_utc` ("%Y-%m-%dT%H:%M:%SZ").
struct PackagePart {
    std::string name;
    std::string content;
};
std::vector<PackagePart> docx_parts(std::string_view markdown, std::string_view title, std::string_view created_utc);

// Appends the WordprocessingML of `blocks`, nested `depth` levels (lists, quotes).
void docx_body(std::span<const markdown::Block> blocks, std::uint32_t depth, std::string& out);
// One w:p: optional style id, left indentation in twentieths of a point (0 for none, else with
// a 300 hanging indent), an unstyled prefix run (list markers), then the spans' runs.
std::string docx_paragraph(const std::optional<std::string_view>& style, std::uint32_t indent, std::string_view prefix,
                           std::span<const markdown::Span> spans);
// The runs of `spans`; `bold` makes every run bold. A line feed becomes a break run.
std::string docx_runs(std::span<const markdown::Span> spans, bool bold);
// Appends one w:tr of `columns` cells, padding a short row with empty cells.
void docx_table_row(std::size_t columns, std::span<const markdown::Cell> cells, bool header, std::string& out);

// Text for XML content and attribute values: & < > " escaped; characters XML 1.0 cannot hold
// (most control characters, U+FFFE, U+FFFF) dropped, ill-formed UTF-8 written as U+FFFD.
std::string xml_escape(std::string_view text);

}  // namespace sorvik::export_
