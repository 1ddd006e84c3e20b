// Office Open XML workbooks (xlsx, xlsm, xlam): the workbook part for sheet names and the date
// system, shared strings, number formats for dates, and each sheet's cells as a stream.
#include <charconv>
#include <unordered_map>
#include <vector>

#include "base/utf8.hpp"
#include "context/detail/office_common.hpp"
#include "context/detail/sheet_cells.hpp"
#include "context/office.hpp"
#include "context/text.hpp"
#include "context/xml.hpp"

namespace sorvik::context::extract::detail {

namespace {

using office::Package;
using office::read_part;

// Decides how a numeric cell is shown: Plain stays a number, the other two turn it into a serial
// day value.
enum class NumberKind { Plain, Date, Duration };

// Whether a number format code shows a date or time, or elapsed time ("[h]:mm").
NumberKind format_kind(std::string_view code) {
    // Looks for date letters outside quotes, escapes and brackets. "yyyy-mm-dd" is Date, while
    // "0.00" and a format whose only d stands inside quotes are Plain. An unclosed quote or
    // bracket ends the scan with what was found so far.
    bool date = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal, or padding
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // Brackets holding nothing but h, m or s mean elapsed time and settle the result at
            // once. Others, such as "[Red]", are skipped so that the d in the colour name does not
            // count as a day.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return NumberKind::Duration;
            i = close;
        } else if (c == ';') {
            break;  // the first section decides
        } else {
            switch (c) {
                case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y': case 'h': case 'H': case 's': case 'S':
                    date = true;
                    break;
                default:
                    break;
            }
        }
    }
    return date ? NumberKind::Date : NumberKind::Plain;
}

NumberKind builtin_kind(std::uint64_t id) {
    // Has to come first, because 46 also lies in the range 45 to 47 tested below.
    if (id == 46) return NumberKind::Duration;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) return NumberKind::Date;
    return NumberKind::Plain;
}

// The sheets stay in the order the workbook lists them, which is the order they are passed on.
struct Workbook {
    struct Sheet {
        std::string name;
        // Empty when the sheet's relationship could not be found; read_xlsx then reports that
        // sheet as failed.
        std::optional<std::string> part;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

// An absent attribute counts as false.
bool is_true(const std::optional<std::string>& v) { return v && (*v == "1" || *v == "true"); }

Result<Workbook> read_workbook(Package& package) {
    // Two outcomes are kept apart: a read that fails returns its own error, while an empty
    // optional means the package has no such part.
    auto xml = SORVIK_TRY(read_part(package, "xl/workbook.xml"));
    if (!xml) return fail_msg("xl/workbook.xml missing");
    office::Relationships rels;
    // Without this part no sheet gets a target, yet the workbook still opens and each sheet is
    // reported by name.
    if (auto rels_xml = SORVIK_TRY(read_part(package, "xl/_rels/workbook.xml.rels"))) rels = office::read_relationships(*rels_xml);
    Workbook book;
    xml::Reader reader(*xml);
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
        if (e.kind == xml::EventKind::Error) return fail_fmt("bad xl/workbook.xml: {}", e.text);
        if (e.kind != xml::EventKind::Start && e.kind != xml::EventKind::Empty) continue;
        const std::string_view name = xml::local_name(e.name);
        if (name == "workbookPr") {
            book.date1904 = is_true(xml::attribute(e, "date1904"));
        } else if (name == "sheet") {
            Workbook::Sheet sheet{xml::attribute(e, "name").value_or(""), std::nullopt};
            for (const auto& a : xml::attributes(e.attributes)) {
                // The prefix bound to the relationships namespace can differ between files, so
                // another prefix before ":id" is accepted too. "sheetId" has no colon and does not
                // match.
                if (a.key != "r:id" && !a.key.ends_with(":id")) continue;
                // The attribute is still raw here, so its entity references are decoded before the
                // lookup.
                const auto rel = rels.find(text::normalize(a.raw_value));
                // Targets are relative to the folder of the workbook part, hence "xl".
                if (rel != rels.end()) sheet.part = office::resolve_target("xl", rel->second.target);
                break;
            }
            // Added even without a part, so that the sheet is not silently lost from the output.
            book.sheets.push_back(std::move(sheet));
        }
    }
    return book;
}

// Cells refer to these strings by position, so each item must add exactly one entry, in the order
// of the part.
Result<std::vector<std::string>> read_shared_strings(Package& package) {
    std::vector<std::string> strings;
    auto xml = SORVIK_TRY(read_part(package, "xl/sharedStrings.xml"));
    // A workbook without shared strings is normal and gives an empty list.
    if (!xml) return strings;
    xml::Reader reader(*xml);
    bool in_item = false, in_text = false;
    std::size_t phonetic = 0;  // inside <rPh>: reading aids, not the cell's text
    std::string current;
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
        if (e.kind == xml::EventKind::Error) return fail_fmt("bad xl/sharedStrings.xml: {}", e.text);
        const std::string_view name = xml::local_name(e.name);
        if (e.kind == xml::EventKind::Start) {
            if (name == "si") {
                in_item = true;
                // Cleared per item and not per text element, so the runs of a rich text join into
                // one string.
                current.clear();
            } else if (name == "rPh") {
                ++phonetic;
            } else if (name == "t") {
                in_text = true;
            }
        } else if (e.kind == xml::EventKind::Empty && name == "si") {
            // A self-closed item still takes up a number; skipping it would shift every later
            // string by one.
            strings.emplace_back();
        } else if (e.kind == xml::EventKind::End) {
            if (name == "si") {
                strings.push_back(std::move(current));
                current.clear();
                in_item = false;
            } else if (name == "rPh" && phonetic > 0) {
                --phonetic;
            } else if (name == "t") {
                in_text = false;
            }
        } else if (in_item && in_text && phonetic == 0) {
            // Text counts only inside a text element of an item and outside phonetic runs, which
            // keeps indentation between elements out.
            xml::append_characters(current, e);
        }
    }
    return strings;
}

// The number kind of every cell style, by its index in <cellXfs>.
Result<std::vector<NumberKind>> read_styles(Package& package) {
    std::vector<NumberKind> kinds;
    auto xml = SORVIK_TRY(read_part(package, "xl/styles.xml"));
    if (!xml) return kinds;
    // Formats are looked up as each style is met, so the numFmt entries have to come before
    // cellXfs, as the format's schema orders them.
    std::unordered_map<std::uint64_t, NumberKind> custom;
    // The xf element also occurs under cellStyleXfs, which cells do not index; counting those
    // would shift the style numbers.
    bool in_cell_xfs = false;
    xml::Reader reader(*xml);
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
        if (e.kind == xml::EventKind::Error) return fail_fmt("bad xl/styles.xml: {}", e.text);
        const std::string_view name = xml::local_name(e.name);
        if (e.kind == xml::EventKind::End && name == "cellXfs") in_cell_xfs = false;
        if (e.kind != xml::EventKind::Start && e.kind != xml::EventKind::Empty) continue;
        if (name == "numFmt") {
            const auto id = office::detail::parse_unsigned(xml::attribute(e, "numFmtId").value_or(""));
            if (id) custom[*id] = format_kind(xml::attribute(e, "formatCode").value_or(""));
        } else if (name == "cellXfs" && e.kind == xml::EventKind::Start) {
            in_cell_xfs = true;
        } else if (name == "xf" && in_cell_xfs) {
            // A missing or unreadable format number counts as 0, which is Plain unless the file
            // defines a format 0 itself.
            const std::uint64_t id = office::detail::parse_unsigned(xml::attribute(e, "numFmtId").value_or("0")).value_or(0);
            const auto it = custom.find(id);
            // A format defined in the file wins over the built-in meaning of the same number.
            kinds.push_back(it != custom.end() ? it->second : builtin_kind(id));
        }
    }
    return kinds;
}

// "AB12" to zero-based (row, column); nothing for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_reference(std::string_view ref) {
    // Columns are counted in base 26 with A as 1, and the one is taken off at the end. "AB12"
    // gives 1 * 26 + 2 = 28, so column 27 and row 11.
    std::uint64_t col = 0;
    std::size_t i = 0;
    // At most four letters are taken as the column, which also keeps the sum small.
    for (; i < ref.size() && i < 4; ++i) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    }
    if (i == 0) return std::nullopt;
    const auto row = office::detail::parse_unsigned(ref.substr(i));
    // Row 0 does not exist and would wrap round when one is subtracted; a plus sign before the row
    // is refused here as well.
    if (!row || *row == 0 || ref[i] == '+') return std::nullopt;
    return std::pair{*row - 1, col - 1};
}

// Holds references, so the strings and styles must outlive it; read_xlsx keeps both until its last
// sheet is done.
struct SheetContext {
    const std::vector<std::string>& strings;
    const std::vector<NumberKind>& styles;
    bool date1904;
};

Cell make_cell(const SheetContext& ctx, std::string_view type, std::optional<std::uint64_t> style, std::string value,
               bool has_value) {
    // A cell with formatting alone becomes empty, and the grid ignores it when working out the
    // used range.
    if (!has_value) return EmptyCell{};
    if (type == "s") {
        const auto index = office::detail::parse_unsigned(base::trim_unicode_space(value));
        // An index outside the list leaves the cell empty rather than failing the sheet.
        if (!index || *index >= ctx.strings.size()) return EmptyCell{};
        return TextCell{ctx.strings[*index]};
    }
    if (type == "str" || type == "inlineStr") return TextCell{std::move(value)};
    if (type == "b") {
        if (value == "1" || value == "true") return true;
        if (value == "0" || value == "false") return false;
        // Text that is neither form of a boolean is kept as written.
        return TextCell{std::move(value)};
    }
    if (type == "e") return ErrorCell{std::move(value)};
    if (type == "d") return IsoTextCell{std::move(value)};
    const std::string_view digits = base::trim_unicode_space(value);
    double number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole value has to be a number: "12abc" parses as far as 12 and is then kept as text.
    // Since digits is a view into value, it must not be used after this move.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return TextCell{std::move(value)};
    // A missing or out-of-range style number counts as Plain.
    const NumberKind kind = style && *style < ctx.styles.size() ? ctx.styles[*style] : NumberKind::Plain;
    // The serial number is kept as it is and formatted later: 45000 with a date style shows as
    // 2023-03-15.
    if (kind != NumberKind::Plain) return DateTimeCell{number, kind == NumberKind::Duration, ctx.date1904};
    return number;
}

// `cut`: the text stops where the part's read stopped, so the XML error there is its end, and
// the rows before it are the sheet as far as it is read.
Result<SheetCells> read_sheet(std::string_view xml_text, const SheetContext& ctx, bool cut) {
    // One pass over the events with flags for where the reader stands. A cell's start fixes its
    // position, type and style, the events inside collect its value, and its end tag stores it.
    SheetCells cells;
    xml::Reader reader(xml_text);
    std::uint64_t row = 0, col = 0;
    bool row_seen = false, col_seen = false;
    bool in_cell = false, in_value = false, in_inline = false, in_text = false, has_value = false;
    std::size_t phonetic = 0;
    std::string type, value;
    std::optional<std::uint64_t> style;
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
        if (e.kind == xml::EventKind::Error) {
            // The cells stored so far are returned; on the other path the whole sheet fails and
            // they are dropped.
            if (cut) break;
            return fail_msg(std::string(e.text));
        }
        const std::string_view name = xml::local_name(e.name);
        if (e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty) {
            if (name == "row") {
                const auto r = office::detail::parse_unsigned(xml::attribute(e, "r").value_or(""));
                // File rows count from 1, so r="5" becomes 4. A row without a usable number
                // follows the one before, or is the first.
                row = r && *r > 0 ? *r - 1 : (row_seen ? row + 1 : 0);
                row_seen = true;
                col_seen = false;
            } else if (name == "c") {
                const auto ref = parse_reference(xml::attribute(e, "r").value_or(""));
                if (ref) {
                    // The cell's own reference overrides the position counted from the row
                    // element.
                    row = ref->first;
                    col = ref->second;
                } else {
                    // A cell without a reference stands right of the one before it: after C1 comes
                    // column 3, counted from 0. The first of a row stands in column 0.
                    col = col_seen ? col + 1 : 0;
                }
                col_seen = true;
                type = xml::attribute(e, "t").value_or("n");
                style = office::detail::parse_unsigned(xml::attribute(e, "s").value_or(""));
                value.clear();
                has_value = false;
                // A self-closed cell gets no end tag to finish it, so it is not entered and stores
                // nothing.
                in_cell = e.kind == xml::EventKind::Start;
            } else if (in_cell && e.kind == xml::EventKind::Start) {
                if (name == "v") {
                    in_value = true;
                    // Set by the element and not by its text, so an empty value element still
                    // gives a cell, with empty text. A formula's own text is not collected, only
                    // the result stored beside it.
                    has_value = true;
                } else if (name == "is") {
                    in_inline = true;
                    has_value = true;
                } else if (name == "rPh") {
                    ++phonetic;
                } else if (name == "t" && in_inline) {
                    // Text elements count only within an inline string.
                    in_text = true;
                }
            }
        } else if (e.kind == xml::EventKind::End) {
            if (name == "c" && in_cell) {
                // Stored at the end tag, when the value is complete; rich inline text may have
                // arrived in several runs.
                cells.add(row, col, make_cell(ctx, type, style, std::move(value), has_value));
                value.clear();
                // Reset together, so that nothing left open in this cell can collect text for the
                // next one.
                in_cell = in_value = in_inline = in_text = false;
                phonetic = 0;
            } else if (name == "v") {
                in_value = false;
            } else if (name == "is") {
                in_inline = false;
            } else if (name == "rPh" && phonetic > 0) {
                --phonetic;
            } else if (name == "t") {
                in_text = false;
            }
        } else if (in_value || (in_text && phonetic == 0)) {
            xml::append_characters(value, e);
        }
    }
    return cells;
}

}  // namespace

// Strings, styles and the date system are read before the sheets, because cells are resolved
// against them as they stream by. A failure in one of those parts ends the whole read, whereas
// from the loop on a failure belongs to one sheet and goes to the sink.
Status read_xlsx(const std::filesystem::path& path, const SheetSink& sink, const office::PackageLimits& limits) {
    Package package = SORVIK_TRY(office::open_package(path, limits));
    const Workbook book = SORVIK_TRY(read_workbook(package));
    const std::vector<std::string> strings = SORVIK_TRY(read_shared_strings(package));
    const std::vector<NumberKind> styles = SORVIK_TRY(read_styles(package));
    const SheetContext ctx{strings, styles, book.date1904};
    for (const auto& sheet : book.sheets) {
        if (!sheet.part) {
            sink(sheet.name, fail_msg("the workbook names no part for this sheet"));
            continue;
        }
        bool cut = false;
        // The failure is not returned here, so that the sheets after this one are still read. The
        // flag has to start as false for each sheet, and it tells read_sheet to accept an abrupt
        // end.
        auto xml = read_part(package, *sheet.part, &cut);
        if (!xml) {
            sink(sheet.name, fail(std::move(xml.error())));
        } else if (!*xml) {
            sink(sheet.name, fail_fmt("{} missing", *sheet.part));
        } else {
            sink(sheet.name, read_sheet(**xml, ctx, cut));
        }
    }
    return {};
}

}  // namespace sorvik::context::extract::detail
