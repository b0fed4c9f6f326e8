/*
 * Keeps the cells of a sheet sparsely and reads them back as rows. The cells lie in blocks, row
 * after row, while starts_ notes for each row with cells its block and the index of its first
 * cell. Lookups search starts_ by row, then the row's cells by column, so both must be filled in
 * ascending order. Places without a stored cell read as one shared empty value. Grids filled
 * separately can be joined with append_grid, the later rows going last.
 */
#include "xlsx_reader.h"

#include <algorithm>
#include <stdexcept>

namespace tmu {

// --- SheetRow, SheetGrid ------------------------------------------------------

namespace {
    // Shared by the lookups that find no cell, so that operator[] can return a reference that
    // outlives the call.
    const CellValue k_no_value;
}

const CellValue &SheetRow::operator[](std::size_t col) const
{
    // Finds the first stored cell at or after col; it counts only if its column is exactly col.
    // With cells in columns 0 and 3, asking for 2 stops at 3 and gives the empty value.
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), col,
        [](const SheetCell &c, std::size_t k) { return std::size_t(c.col) < k; });
    return it != cells_.end() && std::size_t(it->col) == col ? it->value : k_no_value;
}

const CellValue &SheetRow::at(std::size_t col) const
{
    if (col >= size())
        throw std::out_of_range("SheetRow::at");
    return (*this)[col];
}

SheetRow::operator std::vector<CellValue>() const
{
    // Starts with size() empty values, so the gaps between stored cells need no work.
    std::vector<CellValue> out(size());
    for (const SheetCell &c : cells_)
        if (std::size_t(c.col) < out.size())
            out[std::size_t(c.col)] = c.value;
    return out;
}

bool SheetRow::operator==(const std::vector<CellValue> &o) const
{
    if (o.size() != size())
        return false;
    for (std::size_t i = 0; i < o.size(); ++i)
        if (!((*this)[i] == o[i]))
            return false;
    return true;
}

bool SheetRow::operator==(const SheetRow &o) const
{
    // Compares only the stored cells, pairwise by column and value; the row numbers play no part.
    return size() == o.size()
        && std::equal(cells_.begin(), cells_.end(), o.cells_.begin(), o.cells_.end(),
            [](const SheetCell &a, const SheetCell &b) { return a.col == b.col && a.value == b.value; });
}

char *toString(const SheetRow &row)
{
    QStringList parts;
    for (const CellValue &c : row)
        parts << c.debug_text();
    // The copy is allocated with new[], and whoever receives it must free it with delete[].
    return qstrdup(("[" + parts.join(QStringLiteral(", ")) + "]").toUtf8().constData());
}

SheetRow SheetGrid::operator[](std::size_t row) const
{
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), row,
        [](const RowStart &s, std::size_t r) { return std::size_t(s.row) < r; });
    if (it == starts_.end() || std::size_t(it->row) != row)
        return SheetRow(int(row), {}, width_);
    return filled_row(std::size_t(it - starts_.begin()));
}

SheetRow SheetGrid::at(std::size_t row) const
{
    if (row >= size())
        throw std::out_of_range("SheetGrid::at");
    return (*this)[row];
}

SheetRow SheetGrid::filled_row(std::size_t k) const
{
    const RowStart &s = starts_[k];
    const std::vector<SheetCell> &block = blocks_[s.block];
    // A row ends where the next one starts in the same block, or at the block's end when the next
    // row lies in another. In a block of 5 cells with rows starting at 0 and 3, the first has
    // cells 0 to 2, the second 3 and 4.
    const std::size_t last
        = k + 1 < starts_.size() && starts_[k + 1].block == s.block ? starts_[k + 1].first : block.size();
    return SheetRow(s.row, std::span<const SheetCell>(block.data() + s.first, last - s.first), width_);
}

// Cells must come row by row and left to right, since nothing is sorted here and the lookups are
// binary searches.
void SheetGrid::append(int row, int col, CellValue value)
{
    if (blocks_.empty())
        blocks_.emplace_back();
    // The last row, when it goes on, has its cells in the last block (see append_grid).
    std::vector<SheetCell> &block = blocks_.back();
    if (starts_.empty() || starts_.back().row != row)
        starts_.push_back({ row, std::uint32_t(blocks_.size() - 1), block.size() });
    block.push_back({ col, std::move(value) });
    ++value_count_;
    row_count_ = std::max(row_count_, row + 1);
    width_ = std::max(width_, col + 1);
}

void SheetGrid::append_grid(SheetGrid &&later)
{
    row_count_ = std::max(row_count_, later.row_count_);
    width_ = std::max(width_, later.width_);
    if (!starts_.empty() && !later.starts_.empty() && later.starts_.front().row == starts_.back().row) {
        // A row that goes on across the joint: its cells must stay together, so they are
        // moved, one by one.
        for (std::size_t k = 0; k < later.starts_.size(); ++k) {
            const RowStart &s = later.starts_[k];
            std::vector<SheetCell> &block = later.blocks_[s.block];
            const std::size_t last = k + 1 < later.starts_.size() && later.starts_[k + 1].block == s.block
                ? later.starts_[k + 1].first
                : block.size();
            // Going through append extends the open row without a second start for it, and counts
            // the values too, which is why value_count_ is added only in the other branch.
            for (std::size_t i = s.first; i < last; ++i)
                append(s.row, block[i].col, std::move(block[i].value));
        }
    } else {
        // Blocks without cells are left behind, so the last block holds the last row.
        std::vector<std::uint32_t> moved_to(later.blocks_.size());
        for (std::size_t b = 0; b < later.blocks_.size(); ++b) {
            if (later.blocks_[b].empty())
                continue;
            moved_to[b] = std::uint32_t(blocks_.size());
            blocks_.push_back(std::move(later.blocks_[b]));
        }
        // Positions inside a block stay the same; only the block's number changes to its place in
        // this grid.
        for (const RowStart &s : later.starts_)
            starts_.push_back({ s.row, moved_to[s.block], s.first });
        value_count_ += later.value_count_;
    }
    later = SheetGrid();
}

void SheetGrid::reserve(std::size_t cells)
{
    if (blocks_.empty())
        blocks_.emplace_back();
    blocks_.back().reserve(cells);
}

void SheetGrid::set_extent(int rows, int width)
{
    row_count_ = rows;
    width_ = width;
}

void SheetGrid::push_back(const std::vector<CellValue> &row)
{
    // Taken before the loop, because append raises row_count_. A row of nothing but empty values
    // stores no cell but still counts as a row.
    const int r = row_count_;
    for (std::size_t c = 0; c < row.size(); ++c)
        if (!row[c].is_empty())
            append(r, int(c), row[c]);
    row_count_ = r + 1;
    width_ = std::max(width_, int(row.size()));
}

} // namespace tmu
