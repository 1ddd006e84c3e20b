// Legacy binary workbooks (xls, xla) through FreeXL. FreeXL reads the whole workbook when it
// opens it; cells are then taken one by one into the sparse window.
#include <freexl.h>

#include <memory>

#include "context/detail/sheet_cells.hpp"

namespace sorvik::context::extract::detail {

namespace {

// Lets unique_ptr release a FreeXL handle; unique_ptr does not call it for a null pointer.
struct FreexlClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using Handle = std::unique_ptr<const void, FreexlClose>;

std::string freexl_message(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
        case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory to read the workbook";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR: return "not a legacy Excel workbook, or a damaged one";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
        case FREEXL_CRAFTED_FILE: return "the workbook is damaged or crafted";
        default: return fmt::format("the workbook is damaged (FreeXL error {})", code);
    }
}

// FreeXL gives dates as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS"; a date and time is
// shown to the minute, and without the time at midnight, like the other workbook formats.
Cell date_cell(int type, std::string text) {
    // 19 is the length of the full date and time form. "2024-03-05 14:30:45" is cut to 16
    // characters, "2024-03-05 14:30", and a midnight value to the 10 of its date.
    if (type == FREEXL_CELL_DATETIME && text.size() == 19) {
        if (text.ends_with("00:00:00")) text.resize(10);
        else text.resize(16);
    }
    return IsoTextCell{std::move(text)};
}

}  // namespace

// Problems with the workbook itself return a failure, while problems with one sheet go to the sink
// under that sheet's name and the loop moves on.
Status read_xls(const std::filesystem::path& path, const SheetSink& sink) {
    const void* raw = nullptr;
    const int opened = freexl_open(path.c_str(), &raw);
    Handle handle(raw);  // closed on every path, also after a failed open
    if (opened != FREEXL_OK) return fail_msg(freexl_message(opened));
    unsigned int count = 0;
    if (const int rc = freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) return fail_msg(freexl_message(rc));
    // FreeXL takes sheet numbers as unsigned short. Without the second test, index 65536 would be
    // cast to 0 and read the first sheet again.
    for (unsigned int index = 0; index < count && index <= 0xFFFF; ++index) {
        const auto sheet_index = static_cast<unsigned short>(index);
        const char* name = nullptr;
        const int named = freexl_get_worksheet_name(raw, sheet_index, &name);
        // An unreadable name becomes an empty one, so the sheet's cells are still read.
        const std::string sheet_name = named == FREEXL_OK && name ? name : "";
        // Must come before the dimension and cell calls, which work on the sheet selected here.
        if (const int rc = freexl_select_active_worksheet(raw, sheet_index); rc != FREEXL_OK) {
            sink(sheet_name, fail_msg(freexl_message(rc)));
            continue;
        }
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (const int rc = freexl_worksheet_dimensions(raw, &rows, &cols); rc != FREEXL_OK) {
            sink(sheet_name, fail_msg(freexl_message(rc)));
            continue;
        }
        SheetCells cells;
        // The whole declared area is visited, since the first used row and column are not known
        // beforehand; the grid decides which values to keep.
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue value;
                // One unreadable cell is left out without giving up the sheet.
                if (freexl_get_cell_value(raw, r, c, &value) != FREEXL_OK) continue;
                switch (value.type) {
                    case FREEXL_CELL_INT: cells.add(r, c, std::int64_t{value.value.int_value}); break;
                    case FREEXL_CELL_DOUBLE: cells.add(r, c, value.value.double_value); break;
                    case FREEXL_CELL_TEXT:
                    // A null text pointer becomes empty text, because building a string from null
                    // is undefined.
                    case FREEXL_CELL_SST_TEXT: cells.add(r, c, TextCell{value.value.text_value ? value.value.text_value : ""}); break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        cells.add(r, c, date_cell(value.type, value.value.text_value ? value.value.text_value : ""));
                        break;
                    // Other types, null cells among them, add nothing and so do not widen the used
                    // range.
                    default: break;
                }
            }
        }
        // The grid is handed over by move; the next round starts with a fresh one.
        sink(sheet_name, std::move(cells));
    }
    return {};
}

}  // namespace sorvik::context::extract::detail
