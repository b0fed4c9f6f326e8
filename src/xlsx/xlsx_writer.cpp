/*
 * Writes workbooks through one of two writers, chosen when the workbook is constructed: StreamBook
 * for constant_memory, otherwise libxlsxwriter. XlsxSheet is a small handle that takes rows and
 * columns counted from 1, checks them and passes the call to the writer in use. XlsxWorkbook owns
 * the writer, the list of sheets and the formats made so far. The package goes to a private file
 * where one could be made, and close() moves that over the target. Sheets must not be used after
 * close(), which ends the writer they point into.
 */
#include "xlsx_writer.h"

#include "cell_ref.h"
#include "date_serial.h"
#include "xlsx_stream.h"
#include "xstring.h"

#include "model/atomic_write.h"
#include "model/text.h"

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>

namespace tmu {

using xlsx_detail::cell_name;

// Equal styles must hash alike, so only fields that take part in the equality of CellStyle may be
// hashed here. StreamBook keys its style numbers by this hash.
size_t qHash(const CellStyle &s, size_t seed)
{
    return qHashMulti(seed, s.fill, s.font_name, s.font_size, s.bold, s.italic, s.font_color, int(s.halign),
        int(s.valign), s.wrap, s.border_color, s.num_format);
}

namespace {

    // Takes six hex digits in either case, without a leading "#": "FF8000" gives 0xFF8000.
    lxw_color_t parse_color(const QString &rgb)
    {
        const auto is_hex = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c.toUpper() >= u'A' && c.toUpper() <= u'F');
        };
        // Checked first because toUInt() returns 0 for text it cannot read, which would pass for
        // black.
        if (rgb.size() != 6 || !std::all_of(rgb.begin(), rgb.end(), is_hex))
            throw XlsxError(QStringLiteral("\"%1\" is not a colour of the form RRGGBB.").arg(rgb));
        return lxw_color_t(rgb.toUInt(nullptr, 16));
    }

    // Must run before a column is cast to lxw_col_t, which has 16 bits: column 65537 would
    // otherwise wrap to 0 and land in the first column.
    void check_cell(int row, int col)
    {
        if (row < 1 || row > xlsx_detail::max_rows || col < 1 || col > xlsx_detail::max_cols)
            throw XlsxError(QStringLiteral("Row %1, column %2 lies outside a worksheet.").arg(row).arg(col));
    }

    // libxlsxwriter reports failure by return value; this turns it into an exception. Row and
    // column are given here counted from 1, unlike in the call being checked.
    void check_write(lxw_error err, int row, int col)
    {
        if (err != LXW_NO_ERROR)
            throw XlsxError(QStringLiteral("Could not write cell %1: %2")
                                .arg(cell_name(row, col), QString::fromUtf8(lxw_strerror(err))));
    }

} // namespace

// --- XlsxSheet -------------------------------------------------------------

void XlsxSheet::write(int row, int col, const CellValue &value, const CellStyle &style) const
{
    // Texts, numbers and blanks go on to the typed methods, which check the position themselves.
    // Bool has no such method, so its case makes the check and picks the writer here.
    switch (value.kind()) {
    case CellValue::Kind::Empty:
        write_blank(row, col, style);
        return;
    case CellValue::Kind::Text:
        write_string(row, col, value.text(), style);
        return;
    case CellValue::Kind::Integer:
    case CellValue::Kind::Double:
        write_number(row, col, value.number(), style);
        return;
    case CellValue::Kind::Bool:
        check_cell(row, col);
        if (xlsx_detail::StreamBook *sb = stream()) {
            sb->write_bool(stream_index_, row, col, value.boolean(), style);
            return;
        }
        check_write(
            worksheet_write_boolean(ws_, row - 1, lxw_col_t(col - 1), value.boolean(), book_->format(style)),
            row, col);
        return;
    case CellValue::Kind::DateTime: {
        // An invalid date has no serial number to store; a blank keeps at least the cell's style.
        if (!value.date_time().isValid()) {
            write_blank(row, col, style);
            return;
        }
        // A date needs a number format to show as a date.
        CellStyle dated = style;
        // A format chosen by the caller is kept, even one that does not show a date.
        if (dated.num_format.isEmpty())
            dated.num_format = QStringLiteral("yyyy-mm-dd hh:mm:ss");
        write_number(row, col, xlsx_detail::serial_from_date(value.date_time()), dated);
        return;
    }
    case CellValue::Kind::Error:
        // The writer cannot store error cells; keep their text.
        write_string(row, col, value.error_text(), style);
        return;
    }
}

// Null when libxlsxwriter is in use, which is how each method here picks its writer. It goes
// through book_, so a sheet must not outlive its workbook.
xlsx_detail::StreamBook *XlsxSheet::stream() const
{
    return book_->stream_.get();
}

void XlsxSheet::write_string(int row, int col, const QString &text, const CellStyle &style) const
{
    check_cell(row, col);
    // StreamBook takes row and column as given, from 1; libxlsxwriter counts from 0, hence the
    // subtraction below.
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->write_string(stream_index_, row, col, text, style);
        return;
    }
    // The reader decodes _xHHHH_ escapes: a literal one must come back as written.
    const QByteArray utf8 = xlsx_detail::escape_literal_xescapes(text).toUtf8();
    check_write(
        worksheet_write_string(ws_, row - 1, lxw_col_t(col - 1), utf8.constData(), book_->format(style)), row,
        col);
}

void XlsxSheet::write_number(int row, int col, double value, const CellStyle &style) const
{
    check_cell(row, col);
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->write_number(stream_index_, row, col, value, style);
        return;
    }
    check_write(
        worksheet_write_number(ws_, row - 1, lxw_col_t(col - 1), value, book_->format(style)), row, col);
}

void XlsxSheet::write_blank(int row, int col, const CellStyle &style) const
{
    check_cell(row, col);
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->write_blank(stream_index_, row, col, style);
        return;
    }
    // For a default style format() gives null, and libxlsxwriter then writes no cell at all: a
    // blank counts only for its style.
    check_write(worksheet_write_blank(ws_, row - 1, lxw_col_t(col - 1), book_->format(style)), row, col);
}

void XlsxSheet::set_row_height(int row, double points) const
{
    check_cell(row, 1);
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->set_row_height(stream_index_, row, points);
        return;
    }
    check_write(worksheet_set_row(ws_, row - 1, points, nullptr), row, 1);
}

void XlsxSheet::set_column_width(int col, double width) const
{
    check_cell(1, col);
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->set_column_width(stream_index_, col, width);
        return;
    }
    // First and last column are the same, so the width applies to this one column; the null leaves
    // its format alone.
    check_write(worksheet_set_column(ws_, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr), 1, col);
}

void XlsxSheet::activate() const
{
    // With either writer the last sheet activated wins.
    if (xlsx_detail::StreamBook *sb = stream()) {
        sb->activate(stream_index_);
        return;
    }
    worksheet_activate(ws_);
}

// --- XlsxWorkbook ----------------------------------------------------------

XlsxWorkbook::XlsxWorkbook(const QString &path, const XlsxWriteOptions &options)
    : path_(path)
{
    // Built in a private file beside the target and renamed over it on close(), so a
    // failed save never leaves a half-written workbook where the user's file was.
    const QFileInfo info(write_target(path));
    // When the folder is missing or no private file can be made, temp_path_ stays empty. Nothing
    // is thrown yet: close() deals with it.
    if (info.absoluteDir().exists()) {
        SystemError err;
        side_ = SideFile::create(info.absolutePath(), QStringLiteral(".xlsx"), err);
        if (side_) {
            // The workbook is written by path, so the private file must not stay open here.
            side_->close();
            temp_path_ = side_->path();
        }
    }
    // Without a private file libxlsxwriter is given the target path itself, and close() then has
    // nothing to rename.
    path_bytes_ = QFile::encodeName(temp_path_.isEmpty() ? path : temp_path_);
    // From here on exactly one of stream_ and wb_ is set, until close() empties it; the other
    // methods tell the writer in use by that. The stream needs no path before save().
    if (options.constant_memory) {
        stream_ = std::make_unique<xlsx_detail::StreamBook>();
        return;
    }
    wb_ = workbook_new(path_bytes_.constData());
    if (!wb_) {
        drop_temp();
        throw XlsxError(QStringLiteral("Could not start the workbook \"%1\".").arg(shown_path(path)));
    }
}

// The last step of a save: finishes the private file, then puts it in place of the target. Needs
// side_ to be set. Whatever the outcome, side_ and temp_path_ are empty afterwards, so the
// destructor finds nothing left to remove.
void XlsxWorkbook::rename_into_place()
{
    // A pipe, a device or a folder at the path is not the user's workbook: it is left alone.
    const QFileInfo target(write_target(path_));
    if (target.exists() && !target.isFile()) {
        drop_temp();
        throw XlsxError(
            QStringLiteral("Could not save \"%1\": it is a folder, a device or a pipe, not a file.")
                .arg(QDir::toNativeSeparators(path_)));
    }
    const QString into = target.absoluteFilePath();
    const SystemError written = side_->finish(into);
    if (written.failed()) {
        drop_temp();
        throw XlsxError(
            QStringLiteral("Could not save \"%1\": %2").arg(QDir::toNativeSeparators(path_), written.text));
    }
    const SystemError moved = side_->replace(into);
    // Tested before failed() because this outcome has a message of its own; the one at the end
    // would say that the workbook could not be saved.
    if (moved.in_place) {
        side_.reset();
        temp_path_.clear();
        throw XlsxError(not_flushed_text(into, moved));
    }
    if (!moved.failed()) {
        side_.reset();
        temp_path_.clear();
        return;
    }
    drop_temp();
    throw XlsxError(
        QStringLiteral("Could not save \"%1\": %2 The file may be open in another program or read-only.")
            .arg(QDir::toNativeSeparators(path_), moved.text));
}

void XlsxWorkbook::drop_temp()
{
    side_.reset(); // removes the private file
    temp_path_.clear();
}

XlsxWorkbook::~XlsxWorkbook()
{
    // Still set only when close() was never reached. The workbook is then freed without being
    // written, and the file at the target stays as it was.
    if (wb_)
        lxw_workbook_free(wb_);
    drop_temp();
}

XlsxSheet XlsxWorkbook::worksheet(const QString &name)
{
    // Both are null only after close().
    if (!wb_ && !stream_)
        throw std::logic_error("XlsxWorkbook used after close()");
    // Asking again for a name returns the same sheet. The match is exact, so "data" after "Data"
    // is not found here and is refused below as taken.
    for (const XlsxSheet &s : sheets_) {
        if (s.name_ == name)
            return s;
    }
    if (stream_) {
        // The rules of sheet names, as the other writer applies them.
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        const bool bad_char
            = std::any_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); });
        // The length counts UTF-16 units, so a character outside the basic plane takes two of the
        // 31.
        if (name.isEmpty() || name.size() > 31 || bad_char || name.startsWith(u'\'') || name.endsWith(u'\''))
            throw XlsxError(QStringLiteral("\"%1\" cannot be a sheet name.").arg(name));
        for (const XlsxSheet &s : sheets_)
            if (s.name_.compare(name, Qt::CaseInsensitive) == 0)
                throw XlsxError(QStringLiteral("\"%1\" cannot be a sheet name: it is taken.").arg(name));
        // A streamed sheet is known by the index add_sheet() returns and has no lxw_worksheet.
        sheets_.push_back(XlsxSheet(this, nullptr, name, stream_->add_sheet(name)));
        return sheets_.back();
    }
    const QByteArray utf8 = name.toUtf8();
    const lxw_error err = workbook_validate_sheet_name(wb_, utf8.constData());
    if (err != LXW_NO_ERROR)
        throw XlsxError(QStringLiteral("\"%1\" cannot be a sheet name: %2")
                            .arg(name, QString::fromUtf8(lxw_strerror(err))));
    lxw_worksheet *ws = workbook_add_worksheet(wb_, utf8.constData());
    if (!ws)
        throw XlsxError(QStringLiteral("Could not add the sheet \"%1\".").arg(name));
    sheets_.push_back(XlsxSheet(this, ws, name));
    // The caller gets a copy, so growth of sheets_ does not disturb handles given out before.
    return sheets_.back();
}

// Gives the libxlsxwriter format for a style, made once and then found in formats_, so that cells
// styled alike share one. Null stands for the default style. The workbook owns the formats, and
// close() forgets them along with it.
lxw_format *XlsxWorkbook::format(const CellStyle &s)
{
    if (s.is_default())
        return nullptr;
    if (lxw_format *f = formats_.value(s))
        return f;
    // Also reached by a sheet used after close(), since the cache is empty by then. Sheets of a
    // streamed workbook return before they ask for a format.
    if (!wb_)
        throw std::logic_error("XlsxWorkbook used after close()");

    lxw_format *f = workbook_add_format(wb_);
    if (!f)
        throw XlsxError(QStringLiteral("Out of memory while styling the workbook."));
    if (!s.fill.isEmpty()) {
        // With a solid pattern and no foreground colour, libxlsxwriter paints the cell in the
        // background colour.
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, parse_color(s.fill));
    }
    // The UTF-8 bytes live only until the end of this statement, which is enough because
    // libxlsxwriter copies the name into the format.
    if (!s.font_name.isEmpty())
        format_set_font_name(f, s.font_name.toUtf8().constData());
    // A size of 0 or less means not set and keeps the writer's default.
    if (s.font_size > 0)
        format_set_font_size(f, s.font_size);
    if (s.bold)
        format_set_bold(f);
    if (s.italic)
        format_set_italic(f);
    if (!s.font_color.isEmpty())
        format_set_font_color(f, parse_color(s.font_color));
    switch (s.halign) {
    case HAlign::None:
        break;
    case HAlign::Left:
        format_set_align(f, LXW_ALIGN_LEFT);
        break;
    case HAlign::Center:
        format_set_align(f, LXW_ALIGN_CENTER);
        break;
    case HAlign::Right:
        format_set_align(f, LXW_ALIGN_RIGHT);
        break;
    }
    // format_set_align() keeps horizontal and vertical alignment apart, so this call does not undo
    // the one above.
    switch (s.valign) {
    case VAlign::None:
        break;
    case VAlign::Top:
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        break;
    case VAlign::Center:
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        break;
    case VAlign::Bottom:
        format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
        break;
    }
    if (s.wrap)
        format_set_text_wrap(f);
    if (!s.border_color.isEmpty()) {
        // Sets all four sides at once.
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, parse_color(s.border_color));
    }
    if (!s.num_format.isEmpty())
        format_set_num_format(f, s.num_format.toUtf8().constData());
    // Stored only once complete: if parse_color() throws above, the same style fails again next
    // time instead of returning a half-made format.
    formats_.insert(s, f);
    return f;
}

// Writes the workbook and ends it, whether or not that succeeds; a second call throws logic_error.
// Until this returns, the target must not be taken as saved.
void XlsxWorkbook::close()
{
    if (stream_) {
        // Taken out of the member first, so the workbook counts as closed even when saving throws.
        std::unique_ptr<xlsx_detail::StreamBook> book = std::move(stream_);
        sheets_.clear();
        const QFileInfo info(path_);
        if (temp_path_.isEmpty()) {
            drop_temp();
            throw XlsxError(
                QStringLiteral("Could not save \"%1\": The folder \"%2\" does not exist.")
                    .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(info.absolutePath())));
        }
        // The stream knows only the private file, so its error is thrown again with the path the
        // user gave.
        try {
            book->save(temp_path_);
        } catch (const XlsxError &e) {
            drop_temp();
            throw XlsxError(
                QStringLiteral("Could not save \"%1\": %2").arg(QDir::toNativeSeparators(path_), e.text()));
        }
        rename_into_place();
        return;
    }
    if (!wb_)
        throw std::logic_error("XlsxWorkbook closed twice");
    // workbook_close frees the workbook whatever the outcome.
    const lxw_error err = workbook_close(wb_);
    // Without this the destructor would free the workbook a second time. The formats and sheets
    // cleared next point into the freed workbook.
    wb_ = nullptr;
    formats_.clear();
    sheets_.clear();
    // No private file was used, so libxlsxwriter has already written to the target path.
    if (err == LXW_NO_ERROR && temp_path_.isEmpty())
        return;
    if (err == LXW_NO_ERROR) {
        rename_into_place();
        return;
    }
    // The private file may be half written; it goes before the error text is put together.
    drop_temp();

    QString text = QStringLiteral("Could not save \"%1\": %2")
                       .arg(QDir::toNativeSeparators(path_), QString::fromUtf8(lxw_strerror(err)));
    const QFileInfo info(path_);
    const QDir folder = info.absoluteDir();
    // A missing folder explains the failure by itself, so the hint about another program is given
    // only when the folder is there and the file exists.
    if (!folder.exists())
        text += QStringLiteral(" The folder \"%1\" does not exist.")
                    .arg(QDir::toNativeSeparators(folder.path()));
    else if (info.exists())
        text += QStringLiteral(" The file may be open in another program or read-only.");
    throw XlsxError(text);
}

} // namespace tmu
