// Word XML parts to text.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/utf8.hpp"
#include "context/office_parts.hpp"
#include "context/xml.hpp"
#include "context/detail/office_common.hpp"

namespace sorvik::context::office {

namespace {

// A table being built, filled from the inside out: paragraphs append to `cell`, the end of a cell
// moves it into `row`, and the end of a row moves that into `rows`. Nested tables each get their
// own instance.
struct Table {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
};

// Works on the style name in ASCII lower case, so "Heading2" and "heading 2" both give "## ".
// `prefix` is what the paragraph has gathered so far and comes back unchanged when the style says
// nothing about it.
std::string heading_or_list_prefix(std::string style, const std::string& prefix) {
    for (char& c : style) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (style == "title") return "# ";
    if (style.starts_with("heading")) {
        if (const auto n = detail::parse_unsigned(base::trim_unicode_space(std::string_view(style).substr(7)))) {
            // Levels are held to the range 1 to 6: "heading9" gives six signs and "heading0" gives
            // one. A heading style without a readable number falls through to the list test.
            const std::uint64_t level = std::clamp<std::uint64_t>(*n, 1, 6);
            return std::string(level, '#') + " ";
        }
    }
    // A list style only fills an empty prefix, so it cannot replace one that is already set.
    if (prefix.empty() && style.find("list") != std::string::npos) return "- ";
    return prefix;
}

std::string render_table(const Table& table) {
    std::string out;
    for (const auto& row : table.rows) {
        bool any = false;
        for (const auto& cell : row) any = any || !cell.empty();
        // Rows whose cells are all empty are dropped. In other rows an empty cell keeps its place,
        // so the columns stay aligned: "a" and "" give "| a |  |".
        if (!any) continue;
        out += "| ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += " | ";
            out += row[i];
        }
        out += " |\n";
    }
    return out;
}

}  // namespace

// Reads the part as one stream of events. A paragraph collects in `paragraph` and `prefix` and is
// placed when its end tag arrives, either in the output or in the innermost open table.
Walk walk_word_part(std::string_view xml) {
    Walk result;
    std::string& out = result.text;
    std::string paragraph;
    std::string prefix;
    bool in_text = false;
    std::size_t run_depth = 0;
    // Open tables, innermost last. Table text reaches `out` only when the outermost table closes.
    std::vector<Table> tables;
    xml::Reader reader(xml);
    while (true) {
        const xml::Event e = reader.next();
        if (e.kind == xml::EventKind::Eof) break;
        if (e.kind == xml::EventKind::Error) {
            // Text already written to `out` stays in the result beside the error.
            result.error = std::string(e.text);
            break;
        }
        const std::string_view name = xml::local_name(e.name);
        switch (e.kind) {
            case xml::EventKind::Start:
                if (name == "p") {
                    paragraph.clear();
                    prefix.clear();
                } else if (name == "r") {
                    ++run_depth;
                } else if (name == "t") {
                    in_text = true;
                } else if (name == "tbl") {
                    tables.emplace_back();
                } else if (name == "tr" && !tables.empty()) {
                    tables.back().row.clear();
                } else if (name == "tc" && !tables.empty()) {
                    tables.back().cell.clear();
                }
                break;
            case xml::EventKind::Empty:
                // Word also uses a "tab" element for tab stops in paragraph properties. These lie
                // outside a run, so the depth test keeps them out of the text.
                if (name == "tab" && run_depth > 0) {
                    paragraph += '\t';
                } else if ((name == "br" || name == "cr") && run_depth > 0) {
                    paragraph += '\n';
                } else if (name == "pStyle") {
                    if (auto val = xml::attribute(e, "val")) prefix = heading_or_list_prefix(std::move(*val), prefix);
                } else if ((name == "numPr" || name == "numId" || name == "ilvl") && prefix.empty()) {
                    // Numbering marks a list item only while no prefix is set, so a numbered
                    // heading stays a heading.
                    prefix = "- ";
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::EntityRef:
                if (in_text) xml::append_characters(paragraph, e);
                break;
            case xml::EventKind::End:
                if (name == "r") {
                    if (run_depth > 0) --run_depth;
                } else if (name == "t") {
                    in_text = false;
                } else if (name == "p") {
                    const std::string line = prefix + paragraph;
                    if (!tables.empty()) {
                        const std::string_view trimmed = base::trim_unicode_space(line);
                        std::string& cell = tables.back().cell;
                        // Paragraphs of one cell are joined by a space, and blank ones add
                        // nothing.
                        if (!cell.empty() && !trimmed.empty()) cell += ' ';
                        cell += trimmed;
                    } else {
                        out += line;
                        out += '\n';
                        // List items follow each other line by line; any other paragraph is
                        // followed by a blank line.
                        if (!prefix.starts_with('-')) out += '\n';
                    }
                    paragraph.clear();
                    prefix.clear();
                } else if (name == "tc" && !tables.empty()) {
                    Table& t = tables.back();
                    std::string cell;
                    // A row must stay on one line and "|" separates cells, so line breaks become
                    // spaces and bars are escaped.
                    for (char c : t.cell) {
                        if (c == '\n') cell += ' ';
                        else if (c == '|') cell += "\\|";
                        else cell += c;
                    }
                    t.row.emplace_back(base::trim_unicode_space(cell));
                    t.cell.clear();
                } else if (name == "tr" && !tables.empty()) {
                    Table& t = tables.back();
                    t.rows.push_back(std::move(t.row));
                    // A moved-from vector has no guaranteed content, so it is cleared before the
                    // next row.
                    t.row.clear();
                } else if (name == "tbl" && !tables.empty()) {
                    std::string rendered = render_table(tables.back());
                    // The inner table is removed first, so that `back()` below is the enclosing
                    // one.
                    tables.pop_back();
                    if (!tables.empty()) {
                        // A nested table becomes part of the outer cell's text, flattened to one
                        // line. Its bars are escaped when that cell ends, so "| x |" shows up as
                        // "\| x \|".
                        for (char& c : rendered) {
                            if (c == '\n') c = ' ';
                        }
                        tables.back().cell += rendered;
                    } else {
                        out += rendered;
                        out += '\n';
                    }
                }
                break;
            default:
                break;
        }
    }
    return result;
}

}  // namespace sorvik::context::office
