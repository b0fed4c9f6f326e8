/*
 * Gathers the values of a sheet and hands them over as SheetRows. While cells come in order they
 * stay in a grid, whose rows count from 0 at first_row and whose columns count from 0. Once order
 * breaks they move to a loose list with sheet positions counted from 1, which finish() sorts.
 * take() joins the cells of pieces read apart, in file order.
 */
#include "xlsx_reader_impl.h"

#include <iterator>

namespace tmu {

// Keeps both pointers, so the reader and the name must outlive this object. A part of 4,800,000
// bytes reserves room for 100,000 values, unless max_cells is lower.
XlsxReader::Impl::Cells::Cells(const Impl *i, const QString *name, int first, qint64 part_bytes)
    : impl(i)
    , sheet_name(name)
    , first_row(first)
{
    // Room for about as many values as this many bytes hold when every cell has one,
    // so that the grid is not copied as it grows; pages never written cost nothing.
    grid.reserve(std::size_t(std::min<qint64>(part_bytes / 48, i->limits.max_cells)));
}

[[noreturn]] void XlsxReader::Impl::Cells::too_many() const
{
    // split_scan also calls this, when pieces that each kept to the cap exceed it together.
    throw XlsxError(QStringLiteral("The sheet \"%1\" is too large to read: it holds more than %2 values.")
                        .arg(*sheet_name)
                        .arg(impl->limits.max_cells));
}

void XlsxReader::Impl::Cells::make_loose()
{
    if (!in_order)
        return;
    in_order = false;
    // With first_row 2, the grid's row 0, column 0 becomes row 2, column 1.
    for (const SheetRow r : grid.filled_rows())
        for (const SheetCell &c : r.cells())
            loose.push_back({ r.index() + first_row, c.col + 1, c.value });
    grid = SheetGrid();
}

void XlsxReader::Impl::Cells::take(Cells &&later)
{
    // Counts and bounds are merged before the early return, so a piece without values still widens
    // the extent.
    stored += later.stored;
    max_row = std::max(max_row, later.max_row);
    max_col = std::max(max_col, later.max_col);
    if (later.stored == 0)
        return;
    if (in_order && later.in_order) {
        const SheetRow head = *later.grid.filled_rows().begin();
        const int row = head.index() + first_row;
        const int col = head.cells().front().col + 1;
        // After row 10, column 3, a piece starting at row 10, column 4 can be appended; one
        // starting at column 3 again cannot, and goes through the sort.
        if (row > last_row || (row == last_row && col > last_col)) {
            grid.append_grid(std::move(later.grid));
            last_row = later.last_row;
            last_col = later.last_col;
            return;
        }
    }
    make_loose();
    later.make_loose();
    // The later cells must go last: finish() relies on file order to settle duplicates.
    loose.insert(loose.end(), std::make_move_iterator(later.loose.begin()),
        std::make_move_iterator(later.loose.end()));
}

SheetRows XlsxReader::Impl::Cells::finish() &&
{
    SheetRows out;
    out.sheet_name = *sheet_name;
    out.first_row = first_row;
    out.column_count = max_col;
    if (max_row < first_row) {
        out.rows.set_extent(0, max_col);
        return out;
    }
    if (in_order) {
        out.rows = std::move(grid);
    } else {
        // A later cell of the same place wins.
        const auto before = [](const RawCell &a, const RawCell &b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        };
        // The sort must be stable: of two values for row 5, column 2, the one read last stays
        // last, and the loop below skips the other.
        std::stable_sort(loose.begin(), loose.end(), before);
        out.rows.reserve(loose.size());
        for (std::size_t i = 0; i < loose.size(); ++i) {
            if (i + 1 < loose.size() && loose[i + 1].row == loose[i].row && loose[i + 1].col == loose[i].col)
                continue;
            out.rows.append(loose[i].row - first_row, loose[i].col - 1, std::move(loose[i].value));
        }
    }
    // Rows 2 to 10 make an extent of 9, empty rows between them included.
    out.rows.set_extent(max_row - first_row + 1, max_col);
    return out;
}

} // namespace tmu
