// What the workbook readers hand to the renderer: one sheet's cells, kept sparse and only
// within the rows and columns that can be shown, with the bounds of the whole used range.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "context/package.hpp"
#include "context/sheet.hpp"

namespace sorvik::context::extract::detail {

class SheetCells {
public:
    // A cell with a value at a zero-based position; empty cells are ignored.
    void add(std::uint64_t row, std::uint64_t col, Cell value);
    // The same value in a block of `rows` x `cols` cells (repeated rows and columns of
    // OpenDocument); costs at most the visible part of the block.
    void add_block(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols, const Cell& value);

    bool empty() const { return !bounds_; }
    std::uint64_t row_count() const { return bounds_ ? bounds_->last_row - bounds_->first_row + 1 : 0; }
    std::uint64_t column_count() const { return bounds_ ? bounds_->last_col - bounds_->first_col + 1 : 0; }
    // The cell at a position counted from the first used row and column.
    const Cell* at(std::uint64_t row_offset, std::uint64_t col_offset) const;

private:
    struct Bounds {
        std::uint64_t first_row, last_row, first_col, last_col;
    };
    void extend(std::uint64_t row, std::uint64_t col, std::uint64_t last_row, std::uint64_t last_col);
    bool visible(std::uint64_t row, std::uint64_t col) const;

    std::optional<Bounds> bounds_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Cell> cells_;  // only the visible window
};

// One sheet in workbook order: its cells, or why it could not be read.
using SheetSink = std::function<void(const std::string& name, Result<SheetCells> sheet)>;

// Each reader opens the workbook (a failure is the reader's message, without the path) and
// hands every sheet to `sink` in workbook order. A sheet part cut at the package's part limit
// ends at the cut: the rows before it are the sheet (the XML error there is no failure).
Status read_xlsx(const std::filesystem::path& path, const SheetSink& sink, const office::PackageLimits& limits = {});
Status read_ods(const std::filesystem::path& path, const SheetSink& sink, const office::PackageLimits& limits = {});
Status read_xls(const std::filesystem::path& path, const SheetSink& sink);

}  // namespace sorvik::context::extract::detail
