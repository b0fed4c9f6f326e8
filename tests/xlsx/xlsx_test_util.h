#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace xlsx_test {

using Parts = QList<std::pair<QString, QByteArray>>;

// A zip archive holding the parts, as bytes.
QByteArray zip_bytes(const Parts &parts);
// One part of an archive on disk; a null array when it is missing.
QByteArray unzip_part(const QString &path, const QString &part);

// A workbook put together by hand, for cases our writer never produces.
struct Book {
    QList<std::pair<QString, QByteArray>> sheets; // name, content of <sheetData>
    int active = -1; // no bookViews when negative
    bool date1904 = false;
    QByteArray shared_strings; // content of <sst>, none when null
    QByteArray styles; // whole styles part, none when null
    QByteArray workbook_tail; // more of <workbook> after <sheets>
    QByteArray whole_first_sheet; // the first sheet's whole part, when not null
    bool shared_strings_part_missing = false; // named in the relationships only
};
Parts book_parts(const Book &book);
QByteArray book_bytes(const Book &book);
// Writes the workbook to path and answers path.
QString save_book(const QString &path, const Book &book);

// Styles part with one extra cell format (index 1) using numFmtId, plus a
// custom format code when one is given (it gets id 164 and numFmtId is ignored).
QByteArray styles_with_format(int num_fmt_id, const QString &custom_code = QString());

// What a written cell looks like, as a second reader sees it.
struct Look {
    bool present = false;
    QString fill; // fgColor rgb of a solid fill, empty when none
    QString font_name;
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    QString font_color;
    QString halign;
    QString valign;
    QString border; // style of the left border, empty when none
    QString border_color;
};
Look look_of(const QString &xlsx, const QString &sheet_part, const QString &cell);
int cell_format_count(const QString &xlsx);
// Attribute of the first element with that name and attribute match, e.g. the
// width of <col min="2">: element_attr(xml, "col", "min", "2", "width").
QString element_attr(const QByteArray &xml, const QString &element, const QString &key,
    const QString &key_value, const QString &attr);

} // namespace xlsx_test
