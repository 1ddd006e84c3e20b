// Spreadsheets (xlsx, xlsm, xlam, ods, xls, xla) to text: a "## Sheet: {name}" heading per
// sheet in workbook order, then its rows as comma-separated values, cut to the first 2000 rows
// and 50 columns of the used range.
//
// Sheets are read as streams into a sparse window of cells, so a huge used range or a sheet
// bomb costs at most the window, whatever the sheet claims.
//
// Thread-safety: no shared state; any thread may call these at once.
// Failures: a workbook that cannot be opened fails with "opening spreadsheet {path}" and the
// reader's message as its cause; a sheet that cannot be read stands in the text as
// "(could not read: {message})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "base/error.hpp"

namespace sorvik::context::extract {

inline constexpr std::uint64_t kSheetRowLimit = 2000;
inline constexpr std::uint64_t kSheetColumnLimit = 50;

struct EmptyCell {};
struct TextCell {
    std::string text;
};
// A serial day number as the workbook stores it, and how the workbook formats it.
struct DateTimeCell {
    double value = 0;
    bool duration = false;  // formatted as elapsed time ("[h]:mm:ss") rather than a date
    bool date1904 = false;  // the workbook counts from 1904-01-01 instead of 1900
};
// OpenDocument date and duration values, and dates that a reader already gives as text.
struct IsoTextCell {
    std::string text;
};
struct ErrorCell {
    std::string code;  // "#DIV/0!", "#N/A", ...
};
using Cell = std::variant<EmptyCell, TextCell, std::int64_t, double, bool, DateTimeCell, IsoTextCell, ErrorCell>;

// The cell as one comma-separated field: numbers in their shortest exact decimal form without
// exponent, dates as "YYYY-MM-DD[ HH:MM]" or "HH:MM:SS", durations as "H:MM:SS", quoted when it
// holds a comma, a double quote, a line feed or a carriage return.
std::string cell_text(const Cell& cell);

struct SpreadsheetText {
    std::string text;
    bool cut = false;  // some sheet has more rows or columns than the limits
};

Result<SpreadsheetText> spreadsheet_text(const std::filesystem::path& path);

}  // namespace sorvik::context::extract
