/*
 * Turns a workbook into plain text, one comma-separated block per sheet. The entry point picks a
 * reader by the lower-cased extension and hands it a callback; the reader passes each sheet to
 * that callback as a sparse grid or a failure, and the callback appends it to the result. Cells
 * enter a grid one at a time or as repeated blocks; the grid keeps values inside a window anchored
 * at the first used row and column, while its bounds go on recording the full extent. Rendering
 * walks that window by offset and turns each stored value into a quoted field.
 */
#include "context/sheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "context/detail/sheet_cells.hpp"

namespace sorvik::context::extract {

namespace detail {

// Widens the used range to take in a rectangle whose ends are inclusive. The bounds also count
// cells outside the window, so the extent stays the full one even where values are dropped.
void SheetCells::extend(std::uint64_t row, std::uint64_t col, std::uint64_t last_row, std::uint64_t last_col) {
    if (!bounds_) {
        bounds_ = Bounds{row, last_row, col, last_col};
        return;
    }
    // Taken before the bounds change. The window moves only when a first row or column gets
    // smaller, so growth at the far end needs no sweep over the cells.
    const bool moved = row < bounds_->first_row || col < bounds_->first_col;
    bounds_->first_row = std::min(bounds_->first_row, row);
    bounds_->last_row = std::max(bounds_->last_row, last_row);
    bounds_->first_col = std::min(bounds_->first_col, col);
    bounds_->last_col = std::max(bounds_->last_col, last_col);
    // The window follows the first used row and column; what falls out of it can never return.
    if (moved) std::erase_if(cells_, [&](const auto& entry) { return !visible(entry.first.first, entry.first.second); });
}

bool SheetCells::visible(std::uint64_t row, std::uint64_t col) const {
    // Unsigned subtraction lets one comparison test both sides: row 0 against a first row of 5
    // wraps to a huge number and fails. With a first row of 5, rows 5 to 2004 are visible.
    return bounds_ && row - bounds_->first_row < kSheetRowLimit && col - bounds_->first_col < kSheetColumnLimit;
}

void SheetCells::add(std::uint64_t row, std::uint64_t col, Cell value) {
    // An empty cell neither widens the range nor clears a value stored earlier at the same place.
    if (std::holds_alternative<EmptyCell>(value)) return;
    extend(row, col, row, col);
    if (visible(row, col)) cells_.insert_or_assign({row, col}, std::move(value));
}

void SheetCells::add_block(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols, const Cell& value) {
    if (std::holds_alternative<EmptyCell>(value) || rows == 0 || cols == 0) return;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The last index is clamped where the sum would overflow; otherwise row 10 with 3 rows ends at
    // 12.
    const std::uint64_t last_row = rows - 1 > kMax - row ? kMax : row + rows - 1;
    const std::uint64_t last_col = cols - 1 > kMax - col ? kMax : col + cols - 1;
    extend(row, col, last_row, last_col);
    // Needs the bounds that extend has just set. The loops then cover at most 2000 by 50 cells,
    // however large the claimed repeat is.
    const std::uint64_t row_end = std::min(last_row, bounds_->first_row + kSheetRowLimit - 1);
    const std::uint64_t col_end = std::min(last_col, bounds_->first_col + kSheetColumnLimit - 1);
    for (std::uint64_t r = row; r <= row_end; ++r) {
        for (std::uint64_t c = col; c <= col_end; ++c) cells_.insert_or_assign({r, c}, value);
    }
}

const Cell* SheetCells::at(std::uint64_t row_offset, std::uint64_t col_offset) const {
    if (!bounds_) return nullptr;
    // Offsets count from the first used row and column, so (0, 0) is the window's corner and need
    // not hold a cell. The pointer refers to the stored value and is good only while that entry
    // stays in the grid.
    const auto it = cells_.find({bounds_->first_row + row_offset, bounds_->first_col + col_offset});
    return it == cells_.end() ? nullptr : &it->second;
}

}  // namespace detail

namespace {

// The shortest digits that read back to `v`, laid out without an exponent.
std::string shortest_decimal(double v) {
    // NaN and infinity have no exponent to split off, so they leave before the parsing below.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so the plus of "e+03" is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // digits = d1 d2 d3 ..., value = d1.d2d3... x 10^exponent
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        // 0.001 arrives as "1e-03": point is -2, giving "0.", two zeros and "1".
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1e20 has one digit and point 21, so twenty zeros are appended.
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 1234.5 arrives as "1.2345e+03": point is 4 and splits "12345" into "1234" and "5".
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civil_from_days(std::int64_t z) {
    // Moves the origin to 0000-03-01, so that a leap day falls at the end of its year. Day 0
    // becomes 719468: era 4, year 369 of the era, day 306 of a year starting in March, and so
    // 1970-01-01.
    z += 719468;
    // An era is 400 years or 146097 days; the correction makes the division round down for
    // negative days too.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added one.
    return {y + (m <= 2), m, d};
}

// llround gives no usable result outside the 64-bit range, so values at or past 2^63 in size are
// clamped, and NaN counts as zero.
std::int64_t saturating_round(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(v);
}

std::string duration_text(double days) {
    // Hours are not folded into days: 1.5 days is 129600 seconds and prints as "36:00:00".
    const std::int64_t total = saturating_round(days * 86400.0);
    const std::uint64_t magnitude = total < 0 ? 0 - static_cast<std::uint64_t>(total) : static_cast<std::uint64_t>(total);
    return fmt::format("{}:{:02}:{:02}", total / 3600, (magnitude % 3600) / 60, magnitude % 60);
}

std::string date_time_text(const DateTimeCell& cell) {
    // Day 0 of the 1900 system is 1899-12-31, but the system counts a 29 February 1900 that
    // never was, so from day 60 on the days are counted from 1899-12-30.
    constexpr std::int64_t k18991230 = -25569;  // days from 1970-01-01
    constexpr std::int64_t k19040101 = -24107;
    const std::int64_t total = saturating_round(cell.value * 86400.0);
    // Rounds down, so that the seconds left over are not negative: -1 second is day -1 and second
    // 86399.
    const std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    const std::int64_t seconds = total - days * 86400;
    std::int64_t epoch = cell.date1904 ? k19040101 : k18991230;
    // Serials 59 and 60 both come out as 1900-02-28, and 61 as 1900-03-01.
    if (!cell.date1904 && cell.value < 60) epoch += 1;
    const CivilDate date = civil_from_days(epoch + days);
    const std::int64_t hour = seconds / 3600, minute = seconds % 3600 / 60, second = seconds % 60;
    // A value under 1 is shown as a time alone; 0.5 gives "12:00:00".
    if (cell.value < 1) return fmt::format("{:02}:{:02}:{:02}", hour, minute, second);
    if (seconds == 0) return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", date.year, date.month, date.day, hour, minute);
}

std::string display_text(const Cell& cell) {
    // Each alternative has an overload of its exact type, so a bool is not taken for a number.
    struct Visitor {
        std::string operator()(const EmptyCell&) const { return {}; }
        std::string operator()(const TextCell& c) const { return c.text; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return shortest_decimal(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const DateTimeCell& c) const { return c.duration ? duration_text(c.value) : date_time_text(c); }
        std::string operator()(const IsoTextCell& c) const { return c.text; }
        std::string operator()(const ErrorCell& c) const { return c.code; }
    };
    return std::visit(Visitor{}, cell);
}

void append_sheet(std::string& out, bool& cut, const detail::SheetCells& sheet) {
    const std::uint64_t rows = sheet.row_count();
    const std::uint64_t cols = sheet.column_count();
    // Set here but not cleared, since the flag gathers over all sheets.
    if (rows > kSheetRowLimit || cols > kSheetColumnLimit) cut = true;
    std::vector<std::string> lines;
    for (std::uint64_t r = 0; r < std::min(rows, kSheetRowLimit); ++r) {
        std::vector<std::string> fields;
        for (std::uint64_t c = 0; c < std::min(cols, kSheetColumnLimit); ++c) {
            const Cell* cell = sheet.at(r, c);
            fields.push_back(cell ? cell_text(*cell) : std::string());
        }
        while (!fields.empty() && fields.back().empty()) fields.pop_back();
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Inner empty fields keep their commas, so values in the first and third columns give
            // "a,,c".
            if (i) line += ',';
            line += fields[i];
        }
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Reached with no cells, and also when every stored value in the window prints as nothing,
    // such as empty text.
    if (lines.empty()) out += "(empty)\n";
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    // The count comes from the full extent: 2500 used rows report 500 more.
    if (rows > kSheetRowLimit) out += fmt::format("[... {} more rows not shown]\n", rows - kSheetRowLimit);
    if (cols > kSheetColumnLimit) out += fmt::format("[... {} more columns not shown]\n", cols - kSheetColumnLimit);
    out += '\n';
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

}  // namespace

std::string cell_text(const Cell& cell) {
    std::string text = display_text(cell);
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

Result<SpreadsheetText> spreadsheet_text(const std::filesystem::path& path) {
    SpreadsheetText result;
    // Writes into the local result by reference, so a reader must not call it after returning. A
    // sheet that failed leaves a note in the text, and the sheets after it can still be added.
    const detail::SheetSink sink = [&](const std::string& name, Result<detail::SheetCells> sheet) {
        result.text += fmt::format("## Sheet: {}\n", name);
        if (!sheet) {
            result.text += fmt::format("(could not read: {})\n\n", sheet.error().full());
            return;
        }
        append_sheet(result.text, result.cut, *sheet);
    };
    const std::string ext = lower_extension(path);
    // Stands as the outcome for extensions that match no branch below.
    Status read = fail_msg("unsupported spreadsheet format");
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") read = detail::read_xlsx(path, sink);
    else if (ext == "ods") read = detail::read_ods(path, sink);
    else if (ext == "xls" || ext == "xla") read = detail::read_xls(path, sink);
    else if (ext == "xlsb") read = fail_msg("binary .xlsb workbooks cannot be read: save it as .xlsx");
    // A failed reader discards the text of any sheets already gathered.
    if (!read) return fail(std::move(read.error()).context(fmt::format("opening spreadsheet {}", base::display(path))));
    return result;
}

}  // namespace sorvik::context::extract
