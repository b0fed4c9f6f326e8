#pragma once

#include "cell_value.h"
#include "xlsx_error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tmu {

// Guards against hostile files: the unpacked size of any one part, and the
// number of cells of the rectangle handed back.
struct XlsxReadLimits {
    qint64 max_part_bytes = qint64(256) * 1024 * 1024;
    qint64 max_cells = 20'000'000;
    // Worksheets go through a quick scanner first, and through the full XML reader
    // when it meets something it does not handle; off reads everything the full way.
    bool fast_sheet_scan = true;
};

// Rows of one sheet, each holding the cells from column A to the sheet's last
// used column (the same count for every row), missing cells as empty values.
struct SheetRows {
    QString sheet_name;
    int first_row = 2; // spreadsheet row number of rows[0]
    int column_count = 0;
    std::vector<std::vector<CellValue>> rows;
};

// Reads stored cell values of an .xlsx workbook: for formula cells the value
// last saved with the file, dates through the cells' number formats.
// Every failure throws XlsxError with a text for the user.
class XlsxReader {
public:
    explicit XlsxReader(const QString &path, const XlsxReadLimits &limits = {});
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    QStringList sheet_names() const;
    // Index of the sheet shown when the file opens.
    int active_sheet() const;
    bool uses_1904_dates() const;

    // Rows first_row .. last used row of the sheet at index (0-based).
    SheetRows read_sheet(int index, int first_row = 2) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The active sheet's rows from row 2 on (row 1 is a header).
SheetRows read_active_sheet(const QString &path);

} // namespace tmu
