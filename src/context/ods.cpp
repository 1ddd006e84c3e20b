// OpenDocument spreadsheets: every top-level table of "content.xml" is a sheet; repeated rows
// and columns are taken as blocks, never expanded one by one.
#include <charconv>

#include "base/utf8.hpp"
#include "context/detail/office_common.hpp"
#include "context/detail/sheet_cells.hpp"
#include "context/office.hpp"
#include "context/xml.hpp"

namespace sorvik::context::extract::detail {

namespace {

// Streams the content part of a spreadsheet and hands each top-level sheet to `sink` when it ends,
// so one sheet is held at a time. A cell's start captures its repeat count and typed attributes,
// its paragraphs add the displayed text, and its end turns both into one value stored as a block.
// `row` and `col` locate the next block: `col` moves on after a cell, `row` after a row element.
// Repeat counts that are missing, unreadable or zero count as 1.
std::uint64_t repeat(const xml::Event& e, std::string_view attribute) {
    const auto n = office::detail::parse_unsigned(xml::attribute(e, attribute).value_or("1"));
    return n && *n > 0 ? *n : 1;
}

// What is known of a cell between its start and its end. An end tag carries no attributes, so they
// are kept from the start. The optionals tell an absent attribute from an empty one, which decides
// whether `finish_cell` falls back to the displayed text.
struct PendingCell {
    std::uint64_t cols = 1;
    std::string type;
    std::optional<std::string> value, date, time, boolean, string;
    std::string text;
    std::size_t paragraphs = 0;
};

PendingCell start_cell(const xml::Event& e) {
    PendingCell c;
    c.cols = repeat(e, "table:number-columns-repeated");
    c.type = xml::attribute(e, "office:value-type").value_or("");
    c.value = xml::attribute(e, "office:value");
    c.date = xml::attribute(e, "office:date-value");
    c.time = xml::attribute(e, "office:time-value");
    c.boolean = xml::attribute(e, "office:boolean-value");
    c.string = xml::attribute(e, "office:string-value");
    return c;
}

// Prefers the typed attribute over the displayed text, which is formatted for reading. A type
// whose attribute is missing falls through to the text, and a cell with neither becomes empty. The
// text may be moved out, so the pending cell is to be dropped afterwards, as both callers do.
Cell finish_cell(PendingCell& c) {
    if (c.type == "float" || c.type == "percentage" || c.type == "currency") {
        if (c.value) {
            const std::string_view digits = base::trim_unicode_space(*c.value);
            double number = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // The whole value must be a number: "12.5" is taken as 12.5, but "12,5" stops at the
            // comma and leaves the cell to its displayed text.
            if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size()) return number;
        }
        return c.text.empty() ? Cell(EmptyCell{}) : Cell(TextCell{std::move(c.text)});
    }
    if (c.type == "date" && c.date) return IsoTextCell{*c.date};
    if (c.type == "time" && c.time) return IsoTextCell{*c.time};
    if (c.type == "boolean" && c.boolean) return *c.boolean == "true";
    if (c.type == "string") return TextCell{c.string ? *c.string : std::move(c.text)};
    if (!c.text.empty()) return TextCell{std::move(c.text)};
    return EmptyCell{};
}

}  // namespace

Status read_ods(const std::filesystem::path& path, const SheetSink& sink, const office::PackageLimits& limits) {
    office::Package package = SORVIK_TRY(office::open_package(path, limits));
    bool cut = false;
    auto content = SORVIK_TRY(office::read_part(package, "content.xml", &cut));
    if (!content) return fail_msg("content.xml missing");
    xml::Reader reader(*content);
    std::size_t table_depth = 0;
    std::size_t skip_depth = 0;  // a comment inside a cell, or a table inside a table
    std::string sheet_name;
    SheetCells sheet;
    std::uint64_t row = 0, col = 0, rows = 1;
    std::optional<PendingCell> cell;
    bool in_paragraph = false;
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
        if (e.kind == xml::EventKind::Error) {
            // Where a part too large to read whole was cut, the sheet being read ends there.
            if (!cut) return fail_fmt("bad content.xml: {}", e.text);
            // The sheet is delivered with the cells completed before the cut; a cell still open
            // there is left out.
            if (table_depth == 1) sink(sheet_name, std::move(sheet));
            break;
        }
        if (skip_depth > 0) {
            if (e.kind == xml::EventKind::Start) ++skip_depth;
            else if (e.kind == xml::EventKind::End) --skip_depth;
            continue;
        }
        const std::string_view name = e.name;
        const bool start = e.kind == xml::EventKind::Start, empty = e.kind == xml::EventKind::Empty;
        if (name == "table:table") {
            // A table inside a cell must not replace the sheet being built. Its start begins a
            // skip, while a self-closed one has no content to skip.
            if (table_depth == 1 && (start || empty)) {
                if (start) skip_depth = 1;
            } else if (start || empty) {
                sheet_name = xml::attribute(e, "table:name").value_or("");
                sheet = SheetCells{};
                row = 0;
                if (start) table_depth = 1;
                else sink(sheet_name, std::move(sheet));
            } else if (e.kind == xml::EventKind::End && table_depth == 1) {
                table_depth = 0;
                sink(sheet_name, std::move(sheet));
                sheet = SheetCells{};
            }
            continue;
        }
        if (table_depth == 0) continue;
        if (name == "table:table-row") {
            if (start || empty) {
                // With `row` at 5 and a repeat of 3, the cells of this element become blocks
                // covering rows 5 to 7, and its end moves `row` to 8. A self-closed row still
                // moves `row`, or the rows below it would shift up.
                rows = repeat(e, "table:number-rows-repeated");
                col = 0;
                if (empty) row += rows;
            } else {
                row += rows;
                rows = 1;
            }
        } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
            if (start || empty) {
                cell = start_cell(e);
                if (empty) {
                    // A self-closed cell may still hold a value in its attributes, so it goes
                    // through the same conversion as one with content.
                    sheet.add_block(row, col, rows, cell->cols, finish_cell(*cell));
                    col += cell->cols;
                    cell.reset();
                }
            } else if (cell) {
                sheet.add_block(row, col, rows, cell->cols, finish_cell(*cell));
                col += cell->cols;
                cell.reset();
            }
        } else if (cell) {
            if (name == "office:annotation" && start) {
                skip_depth = 1;
            } else if (name == "text:p" || name == "text:h") {
                if (start) {
                    // The line break goes before a paragraph, not after it, so the text has no
                    // trailing one. Paragraphs "a", an empty one and "b" give "a\n\nb".
                    if (cell->paragraphs++ > 0) cell->text += '\n';
                    in_paragraph = true;
                } else if (e.kind == xml::EventKind::End) {
                    in_paragraph = false;
                } else if (empty && cell->paragraphs++ > 0) {
                    cell->text += '\n';
                }
            } else if (empty && name == "text:s") {
                const std::uint64_t n = repeat(e, "text:c");
                // The cap keeps a huge count in the document from filling memory: a count of 40
                // adds 16 spaces.
                cell->text.append(static_cast<std::size_t>(std::min<std::uint64_t>(n, 16)), ' ');
            } else if (empty && name == "text:tab") {
                cell->text += '\t';
            } else if (empty && name == "text:line-break") {
                cell->text += '\n';
            } else if (in_paragraph) {
                xml::append_characters(cell->text, e);
            }
        }
    }
    return {};
}

}  // namespace sorvik::context::extract::detail
