#pragma once

#include "cell_value.h"
#include "xlsx_error.h"

#include "model/progress.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

class QIODevice;

namespace tmu {

// Guards against hostile files: the size of the file, the unpacked size of any
// one part, the number of parts, the number of cells holding a value, and the
// shared strings (texts and their characters).
struct XlsxReadLimits {
    qint64 max_file_bytes = qint64(1024) * 1024 * 1024;
    qint64 max_part_bytes = qint64(256) * 1024 * 1024;
    qint64 max_parts = 100'000;
    qint64 max_cells = 20'000'000;
    qint64 max_shared_strings = 5'000'000;
    qint64 max_shared_chars = 100'000'000;
};

// How a workbook is read. Every choice gives the same rows and refuses the same sheets; tests,
// benchmarks and the fuzzer hold the ways against each other.
struct XlsxReadOptions {
    // Worksheets go through a quick scanner first, and through the full XML reader
    // when it meets something it does not handle; off reads everything the full way.
    bool fast_sheet_scan = true;
    // A sheet part of at least this size is scanned in pieces on several threads, cut at
    // rows, and the pieces joined as one pass would have read them; anything the pieces
    // cannot vouch for is read again in one pass.
    qint64 split_scan_bytes = qint64(8) * 1024 * 1024;
    // How many pieces at most; 0 takes up to four as the machine's cores allow.
    int split_scan_pieces = 0;
    // For tests: where to cut, as byte offsets into the sheet's part (each cut moves on
    // to the next row). Empty cuts the part evenly.
    std::vector<qint64> split_scan_cuts;
};

// A cell that holds a value: its column (0 for A) and the value.
struct SheetCell {
    int col;
    CellValue value;
};

// One row of a sheet as a view into its SheetGrid: size() columns from A on,
// the missing ones empty. cells() lists only the cells holding a value.
class SheetRow {
public:
    SheetRow(int index, std::span<const SheetCell> cells, int width)
        : index_(index)
        , cells_(cells)
        , width_(width)
    {
    }

    // Position in the grid: 0 for the grid's first row.
    int index() const { return index_; }
    std::size_t size() const { return std::size_t(width_); }
    bool empty() const { return width_ == 0; }
    // Empty for a column without a value, also beyond size().
    const CellValue &operator[](std::size_t col) const;
    // As operator[], but throws std::out_of_range beyond size().
    const CellValue &at(std::size_t col) const;
    std::span<const SheetCell> cells() const { return cells_; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellValue;
        using difference_type = std::ptrdiff_t;
        using pointer = const CellValue *;
        using reference = const CellValue &;
        const_iterator() = default;
        const_iterator(const SheetRow *row, std::size_t col)
            : row_(row)
            , col_(col)
        {
        }
        reference operator*() const { return (*row_)[col_]; }
        pointer operator->() const { return &(*row_)[col_]; }
        const_iterator &operator++()
        {
            ++col_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator t = *this;
            ++col_;
            return t;
        }
        bool operator==(const const_iterator &o) const { return col_ == o.col_; }

    private:
        const SheetRow *row_ = nullptr;
        std::size_t col_ = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    operator std::vector<CellValue>() const;
    bool operator==(const std::vector<CellValue> &o) const;
    bool operator==(const SheetRow &o) const;

private:
    int index_;
    std::span<const SheetCell> cells_;
    int width_;
};

// Rows of a sheet, stored sparsely: only the cells that hold a value take memory,
// however far apart they lie. Indexing and iteration give every row, empty ones
// included; filled_rows() passes over the empty ones.
class SheetGrid {
public:
    std::size_t size() const { return std::size_t(row_count_); }
    bool empty() const { return row_count_ == 0; }
    int width() const { return width_; }
    SheetRow operator[](std::size_t row) const;
    SheetRow at(std::size_t row) const; // throws std::out_of_range
    SheetRow front() const { return at(0); }
    SheetRow back() const { return at(size() - 1); }
    // Number of cells holding a value.
    std::size_t value_count() const { return value_count_; }

    template <bool Filled> class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SheetRow;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SheetRow;
        basic_iterator() = default;
        basic_iterator(const SheetGrid *grid, std::size_t pos)
            : grid_(grid)
            , pos_(pos)
        {
        }
        SheetRow operator*() const { return Filled ? grid_->filled_row(pos_) : (*grid_)[pos_]; }
        basic_iterator &operator++()
        {
            ++pos_;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator t = *this;
            ++pos_;
            return t;
        }
        bool operator==(const basic_iterator &o) const { return pos_ == o.pos_; }

    private:
        const SheetGrid *grid_ = nullptr;
        std::size_t pos_ = 0;
    };
    using const_iterator = basic_iterator<false>;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    struct FilledRange {
        const SheetGrid *grid;
        basic_iterator<true> begin() const { return basic_iterator<true>(grid, 0); }
        basic_iterator<true> end() const { return basic_iterator<true>(grid, grid->starts_.size()); }
        std::size_t size() const { return grid->starts_.size(); }
    };
    // The rows holding at least one value, in order.
    FilledRange filled_rows() const { return FilledRange { this }; }

    // Appends a row after the last one (for rows built by hand).
    void push_back(const std::vector<CellValue> &row);
    // Builds the grid from cells in row order, each row's cells left to right.
    void append(int row, int col, CellValue value);
    // Takes the cells of a grid built the same way after this one's, whose first cell
    // comes after this one's last; its cells stay where they are.
    void append_grid(SheetGrid &&later);
    void set_extent(int rows, int width);
    void reserve(std::size_t cells);

private:
    struct RowStart {
        int row;
        std::uint32_t block; // the block holding the row's cells
        std::size_t first;
    };
    SheetRow filled_row(std::size_t k) const;
    // The cells in row order: one block as a scan fills it, several end to end once grids
    // filled apart are joined. A row's cells lie in one block.
    std::vector<std::vector<SheetCell>> blocks_;
    std::vector<RowStart> starts_;
    std::size_t value_count_ = 0;
    int row_count_ = 0;
    int width_ = 0;
};

// Rows of one sheet, each holding the cells from column A to the sheet's last
// column with a value (the same count for every row), missing cells as empty
// values. Cells without a value, styled or not, do not widen or lengthen it.
struct SheetRows {
    QString sheet_name;
    int first_row = 2; // spreadsheet row number of rows[0]
    int column_count = 0;
    SheetGrid rows;
    // A text of the workbook held a lone surrogate escape (_xD800_), which reads as U+FFFD: in
    // this sheet, or among the shared texts (which may belong to another sheet).
    bool replaced_characters = false;
};

// Reads stored cell values of an .xlsx workbook: for formula cells the value
// last saved with the file, dates through the cells' number formats.
// Every failure throws XlsxError with a text for the user. progress, when given, follows the
// reading of the shared texts, the styles and the active sheet (in bytes) and may stop it
// (Cancelled).
class XlsxReader {
public:
    explicit XlsxReader(const QString &path, const XlsxReadLimits &limits = {}, Progress progress = {},
        const XlsxReadOptions &options = {});
    // A workbook held by an open, seekable device that outlives the reader.
    explicit XlsxReader(QIODevice *device, const XlsxReadLimits &limits = {}, Progress progress = {},
        const XlsxReadOptions &options = {});
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    QStringList sheet_names() const;
    // Index of the sheet shown when the file opens.
    int active_sheet() const;
    bool uses_1904_dates() const;

    // Rows first_row .. last row with a value of the sheet at index (0-based).
    SheetRows read_sheet(int index, int first_row = 2) const;
    // For tests and benchmarks: how many pieces the quick scan of the last read_sheet was
    // joined from (1: one pass, 0: read by the full XML reader).
    int scan_pieces() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The active sheet's rows from row 2 on (row 1 is a header).
SheetRows read_active_sheet(const QString &path, const Progress &progress = {});

// Lets QCOMPARE print rows.
char *toString(const SheetRow &row);

} // namespace tmu
