#pragma once

#include "xlsx_writer.h"

#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <string>
#include <vector>

namespace tmu::xlsx_detail {

// Our own streaming writer for very large sheets: rows are compressed on a thread of
// their own as they come, into a private file, and the package is put together at close. It knows
// only what the program writes: texts, numbers, blanks, the cell styles of
// CellStyle, row heights, column widths, several sheets and the active one. Rows
// must come in order, and the cells of a row from left to right.
class StreamBook {
public:
    StreamBook();
    ~StreamBook();

    int add_sheet(const QString &name);
    int sheet_count() const { return int(sheets_.size()); }

    void write_string(int sheet, int row, int col, const QString &text, const CellStyle &style);
    void write_number(int sheet, int row, int col, double value, const CellStyle &style);
    void write_blank(int sheet, int row, int col, const CellStyle &style);
    void write_bool(int sheet, int row, int col, bool value, const CellStyle &style);
    void set_row_height(int sheet, int row, double points);
    void set_column_width(int sheet, int col, double width);
    void activate(int sheet) { active_ = sheet; }

    // Writes the package to path; throws XlsxError.
    void save(const QString &path);

private:
    class Packer;
    struct Sheet {
        QString name;
        std::vector<std::pair<int, double>> widths; // column, width as given
        std::unique_ptr<QTemporaryFile> rows; // <row> elements, in order, compressed
        std::unique_ptr<Packer> packer; // compresses them into rows
        std::string pending; // rows not yet flushed to the file
        std::string open_cells; // cells of the row still open
        int open_row = 0;
        double open_height = -1;
        int last_col = 0;
    };

    Sheet &sheet(int index);
    void cell_start(Sheet &s, int row, int col, const CellStyle &style, const char *type);
    void close_row(Sheet &s);
    void flush(Sheet &s, bool all);
    int style_index(const CellStyle &style);
    void remember_style(const CellStyle &style, int id);
    std::string styles_xml() const;

    std::vector<Sheet> sheets_;
    std::vector<CellStyle> styles_; // index 0 is the default
    QHash<CellStyle, int> style_ids_;
    std::vector<std::pair<CellStyle, int>> recent_styles_;
    std::size_t next_recent_ = 0;
    int active_ = 0;
};

} // namespace tmu::xlsx_detail
