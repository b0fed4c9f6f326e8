#pragma once

#include "cell_value.h"
#include "xlsx_error.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tmu {

namespace xlsx_detail {
    class StreamBook;
}

enum class HAlign { None, Left, Center, Right };
enum class VAlign { None, Top, Center, Bottom };

// The look of a cell. Colours are "RRGGBB"; an empty text or a zero size
// leaves the workbook's default in place.
struct CellStyle {
    QString fill; // solid fill
    QString font_name;
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    QString font_color;
    HAlign halign = HAlign::None;
    VAlign valign = VAlign::None;
    bool wrap = false;
    QString border_color; // thin border on all four sides when set
    QString num_format; // e.g. "yyyy-mm-dd"

    bool operator==(const CellStyle &) const = default;
    bool is_default() const { return *this == CellStyle(); }
};

size_t qHash(const CellStyle &s, size_t seed = 0);

class XlsxWorkbook;
class SideFile;

// A sheet of an open workbook; a cheap handle that the workbook outlives.
// Rows and columns count from 1, as the spreadsheet shows them (A is 1).
class XlsxSheet {
public:
    QString name() const { return name_; }

    // An empty value writes a blank cell that carries the style (or nothing
    // when the style is the default one).
    void write(int row, int col, const CellValue &value, const CellStyle &style = {}) const;
    void write_string(int row, int col, const QString &text, const CellStyle &style = {}) const;
    void write_number(int row, int col, double value, const CellStyle &style = {}) const;
    void write_blank(int row, int col, const CellStyle &style) const;

    void set_row_height(int row, double points) const;
    // Width in the spreadsheet's character units.
    void set_column_width(int col, double width) const;
    // Makes this the sheet shown when the file is opened.
    void activate() const;

private:
    friend class XlsxWorkbook;
    XlsxSheet(XlsxWorkbook *book, lxw_worksheet *ws, const QString &name, int stream_index = -1)
        : book_(book)
        , ws_(ws)
        , name_(name)
        , stream_index_(stream_index)
    {
    }
    xlsx_detail::StreamBook *stream() const;

    XlsxWorkbook *book_;
    lxw_worksheet *ws_;
    QString name_;
    int stream_index_; // the sheet in the streaming writer, or -1
};

// A workbook being built in memory; close() writes it to its file. Destroyed
// without close(), it writes nothing.
struct XlsxWriteOptions {
    // Rows go straight to disk through our own streaming writer, so memory stays
    // flat and very large sheets are written quickly; each sheet's rows must then
    // be written in order, and the cells of a row from left to right.
    bool constant_memory = false;
};

class XlsxWorkbook {
public:
    explicit XlsxWorkbook(const QString &path, const XlsxWriteOptions &options = {});
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook &) = delete;
    XlsxWorkbook &operator=(const XlsxWorkbook &) = delete;

    QString path() const { return path_; }

    // The sheet of that name, added after the existing ones on first use.
    // Throws XlsxError for a name the format does not allow.
    XlsxSheet worksheet(const QString &name);
    std::vector<XlsxSheet> sheets() const { return sheets_; }

    // One shared format per distinct style; nullptr for the default style.
    lxw_format *format(const CellStyle &style);

    // Writes the file. Throws XlsxError when it cannot be written.
    void close();

private:
    friend class XlsxSheet;
    void drop_temp();
    void rename_into_place();

    QString path_;
    std::unique_ptr<SideFile> side_; // the private file the workbook is built in
    QString temp_path_; // its path until close() renames it over path_
    QByteArray path_bytes_;
    lxw_workbook *wb_ = nullptr;
    std::vector<XlsxSheet> sheets_;
    QHash<CellStyle, lxw_format *> formats_;
    std::unique_ptr<xlsx_detail::StreamBook> stream_;
};

} // namespace tmu
