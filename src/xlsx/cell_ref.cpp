/*
 * Converts between 1-based row and column numbers and references such as "B3". Column letters act
 * as a base-26 number with digits 1 to 26 and no zero, which both directions have to allow for.
 * Parsing is one template shared by the UTF-16 and Latin-1 overloads.
 */
#include "cell_ref.h"

namespace tmu::xlsx_detail {

QString column_name(int col)
{
    QString out;
    while (col > 0) {
        // Subtracting 1 makes up for the missing zero digit: 28 gives r = 1, "B", then col = 1,
        // "A", so "AB"; 26 gives "Z" and stops.
        const int r = (col - 1) % 26;
        out.prepend(QChar(u'A' + r));
        col = (col - 1) / 26;
    }
    return out;
}

QString cell_name(int row, int col)
{
    return column_name(col) + QString::number(row);
}

namespace {

    char16_t upper(QChar c)
    {
        return c.toUpper().unicode();
    }
    // No Latin-1 letter but the ASCII ones turns into A to Z.
    char16_t upper(QLatin1Char c)
    {
        const char16_t u = c.unicode();
        return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
    }

    template <class View> bool parse_ref(View ref, int *row, int *col)
    {
        qsizetype i = 0;
        const qsizetype n = ref.size();
        if (i < n && ref[i] == u'$')
            ++i;
        qint64 c = 0;
        const qsizetype col_start = i;
        while (i < n && upper(ref[i]) >= u'A' && upper(ref[i]) <= u'Z') {
            c = c * 26 + (upper(ref[i]) - u'A' + 1);
            // Testing the limit at each letter also keeps c from overflowing on a long run of
            // letters.
            if (c > max_cols)
                return false;
            ++i;
        }
        if (i == col_start)
            return false;
        if (i < n && ref[i] == u'$')
            ++i;
        qint64 r = 0;
        const qsizetype row_start = i;
        while (i < n && QChar(ref[i]) >= u'0' && QChar(ref[i]) <= u'9') {
            r = r * 10 + (QChar(ref[i]).unicode() - u'0');
            if (r > max_rows)
                return false;
            ++i;
        }
        // Rejects a missing row number, trailing characters and row 0. The outputs are written
        // only after this, so a failed parse leaves them unchanged.
        if (i == row_start || i != n || r < 1)
            return false;
        *row = int(r);
        *col = int(c);
        return true;
    }

} // namespace

bool parse_cell_ref(QStringView ref, int *row, int *col)
{
    return parse_ref(ref, row, col);
}

// Latin-1 as written in a file: the same rules, without a conversion first.
bool parse_cell_ref(QLatin1StringView ref, int *row, int *col)
{
    return parse_ref(ref, row, col);
}

} // namespace tmu::xlsx_detail
