/*
 * Gives sheets their common look and turns cell values into text for matching. The header and row
 * writers take their styles from the two style functions, which other sheets can use as a base.
 * Rows and columns are counted from 1 when written, while the lists passed in count from 0.
 */
#include "sheet_helpers.h"

#include "model/text.h"

#include <charconv>
#include <cmath>

namespace tmu {

namespace {
    constexpr double header_height = 22;
    constexpr double row_height = 18;

    // Exact decimal digits of a whole double, however large.
    QString whole_number_text(double v)
    {
        if (v == 0)
            return QStringLiteral("0"); // also for -0.0
        // The largest double has 309 digits before the point, so 400 characters hold any whole
        // value with its sign.
        char buf[400];
        // Fixed notation without decimals never turns to an exponent, so 1e20 becomes
        // "100000000000000000000".
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
        return QString::fromLatin1(buf, res.ptr - buf);
    }
} // namespace

CellStyle xl_header_style()
{
    CellStyle s;
    s.fill = QStringLiteral("0369A1");
    s.font_name = QStringLiteral("Calibri");
    s.font_size = 11;
    s.bold = true;
    s.font_color = QStringLiteral("FFFFFF");
    s.halign = HAlign::Center;
    s.valign = VAlign::Center;
    return s;
}

CellStyle xl_row_style(bool even, bool first_column)
{
    CellStyle s;
    s.fill = even ? QStringLiteral("E0F2FE") : QStringLiteral("FFFFFF");
    s.halign = first_column ? HAlign::Left : HAlign::Center;
    s.valign = VAlign::Center;
    return s;
}

void detail::xl_hdr(const XlsxSheet &ws, const QStringList &headers, const std::vector<double> &col_widths)
{
    const CellStyle style = xl_header_style();
    for (qsizetype i = 0; i < headers.size(); ++i)
        ws.write_string(1, int(i) + 1, headers[i], style);
    ws.set_row_height(1, header_height);
    for (std::size_t i = 0; i < col_widths.size(); ++i)
        ws.set_column_width(int(i) + 1, col_widths[i]);
}

void detail::xl_row(const XlsxSheet &ws, int row_idx, const std::vector<CellValue> &values, bool even)
{
    const CellStyle first = xl_row_style(even, true);
    const CellStyle other = xl_row_style(even, false);
    for (std::size_t i = 0; i < values.size(); ++i)
        ws.write(row_idx, int(i) + 1, values[i], i == 0 ? first : other);
    ws.set_row_height(row_idx, row_height);
}

// An integer 12 and a double 12.0 both give "12", so they match as keys although CellValue holds
// them unequal.
QString detail::xl_str(const CellValue &val)
{
    switch (val.kind()) {
    case CellValue::Kind::Empty:
        return QString();
    case CellValue::Kind::Text:
        return val.text().trimmed();
    case CellValue::Kind::Integer:
        return QString::number(val.integer());
    case CellValue::Kind::Double: {
        const double d = val.number();
        if (std::isnan(d))
            return QStringLiteral("nan");
        // Must come before the whole-number test: an infinity equals its own truncation and would
        // pass as whole.
        if (std::isinf(d))
            return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
        if (d == std::trunc(d))
            return whole_number_text(d);
        return py_float_repr(d);
    }
    case CellValue::Kind::Bool:
        return val.boolean() ? QStringLiteral("True") : QStringLiteral("False");
    case CellValue::Kind::DateTime:
        // Milliseconds are dropped, so two times within the same second give the same text.
        return val.date_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case CellValue::Kind::Error:
        return val.error_text().trimmed();
    }
    return QString();
}

} // namespace tmu
