/*
 * Turns the raw text of one worksheet cell into a typed CellValue. cell_value picks the path from
 * the cell's type: strings, booleans and errors are settled there, "d" cells go through iso_cell,
 * and the rest are parsed as numbers. The cell's style then decides whether a number stays one or
 * becomes a date or duration. The date1904 flag, the shared strings and the style table must be
 * loaded first, because the result depends on them. Text that breaks its type is reported through
 * damaged(), whereas unreadable ISO text becomes a #VALUE! cell.
 */
#include "xlsx_reader_impl.h"

#include "cell_ref.h"
#include "date_serial.h"

#include <QTimeZone>

#include <cmath>

namespace tmu {

using xlsx_detail::cell_name;

namespace {

    // Accepts ASCII digits only; QChar::isDigit would also let through digits of other scripts.
    bool is_digit(QChar c)
    {
        return c >= u'0' && c <= u'9';
    }

    // Numbers keep the kind written in the file: only digits and a sign make an
    // integer, a point or an exponent a double. Returns false for anything else.
    bool parse_number(const QString &text, CellValue *out)
    {
        const qsizetype n = text.size();
        qsizetype i = 0;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype int_digits = 0;
        while (i < n && is_digit(text[i])) {
            ++i;
            ++int_digits;
        }
        // "12" ends here and becomes an integer, while "12.0" and "1e3" stop early and take the
        // other branch. A lone sign also goes there, to be refused for having no digits.
        if (i == n && int_digits > 0) {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            if (ok) {
                *out = CellValue(v);
                return true;
            }
            // Too long for 64 bits: keep it as a double.
        } else {
            qsizetype frac_digits = 0;
            if (i < n && text[i] == u'.') {
                ++i;
                while (i < n && is_digit(text[i])) {
                    ++i;
                    ++frac_digits;
                }
            }
            // One digit on either side of the point is enough: ".5" and "5." pass this test, "."
            // and "+" do not.
            if (int_digits + frac_digits == 0)
                return false;
            if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                ++i;
                if (i < n && (text[i] == u'+' || text[i] == u'-'))
                    ++i;
                qsizetype exp_digits = 0;
                while (i < n && is_digit(text[i])) {
                    ++i;
                    ++exp_digits;
                }
                if (exp_digits == 0)
                    return false;
            }
            if (i != n)
                return false;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        // "1e999" has a valid shape but no finite double, so it is refused too.
        if (!ok || !std::isfinite(d))
            return false;
        *out = CellValue(d);
        return true;
    }

    // A "d" cell's text: an ISO 8601 date and time, a date, a time of day or a
    // duration ("PT0H11M0.000S"), as milliseconds; false when it is none of these.
    bool parse_iso_duration(const QString &t, qint64 *ms)
    {
        qsizetype i = 0;
        bool negative = false;
        if (i < t.size() && t[i] == u'-') {
            negative = true;
            ++i;
        }
        if (i >= t.size() || t[i] != u'P')
            return false;
        ++i;
        // Set once "T" is passed. It decides which units are legal, so that "M" counts as minutes
        // after "T" and is refused as months before it.
        bool in_time = false;
        bool any = false;
        double total = 0;
        while (i < t.size()) {
            if (t[i] == u'T') {
                if (in_time)
                    return false;
                in_time = true;
                ++i;
                continue;
            }
            const qsizetype b = i;
            while (i < t.size() && (is_digit(t[i]) || t[i] == u'.'))
                ++i;
            // Each unit needs a number before it and each number a unit after it, so "PTH" and
            // "P1" both fail.
            if (i == b || i >= t.size())
                return false;
            bool ok = false;
            const double v = t.mid(b, i - b).toDouble(&ok);
            if (!ok)
                return false;
            const QChar unit = t[i++];
            // The parts add up in milliseconds: "P1DT2H" gives 86400000 + 7200000 = 93600000.
            if (!in_time && unit == u'D')
                total += v * 86400000.0;
            else if (!in_time && unit == u'W')
                total += v * 7 * 86400000.0;
            else if (in_time && unit == u'H')
                total += v * 3600000.0;
            else if (in_time && unit == u'M')
                total += v * 60000.0;
            else if (in_time && unit == u'S')
                total += v * 1000.0;
            else
                return false; // years and months have no fixed length
            any = true;
        }
        // A bare "P" or "PT" names no amount and is refused. The cap of three million days, about
        // 2.6e14 ms, keeps the rounding below well inside qint64.
        if (!any || !std::isfinite(total) || total > 3.0e6 * 86400000.0)
            return false;
        *ms = qint64(std::llround(negative ? -total : total));
        return true;
    }

} // namespace

// Durations and lone times have no date of their own, so they are counted from serial 0 of the
// workbook's date system; 660000 ms becomes eleven minutes past that base.
QDateTime XlsxReader::Impl::from_ms_at_base(qint64 ms) const
{
    const QDateTime base = xlsx_detail::date_from_serial(0, date1904);
    return base.addMSecs(ms);
}

// The value of a "d" cell; an error value when its text is no date or time.
CellValue XlsxReader::Impl::iso_cell(const QString &text) const
{
    const QString t = text.trimmed();
    qint64 ms = 0;
    // Durations can be tried first without claiming a date or a time, since they must start with
    // "P" or "-P".
    if (parse_iso_duration(t, &ms))
        return CellValue(from_ms_at_base(ms));
    // The third character tells "08:30" from "2024-05-01", which has a digit there. An invalid
    // time such as "25:00" falls through and fails as a date.
    if (t.size() >= 5 && t[2] == u':') {
        // A time of day alone, as a time-only number cell reads.
        const QTime time = QTime::fromString(t, Qt::ISODateWithMs);
        if (time.isValid())
            return CellValue(from_ms_at_base(time.msecsSinceStartOfDay()));
    }
    // A date, with a time after "T" (a zone at the end is dropped: spreadsheets
    // keep wall-clock times).
    const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
    if (!date.isValid())
        return CellValue::error(QStringLiteral("#VALUE!"));
    QTime time(0, 0);
    // Exactly ten characters are a date alone, which keeps the midnight set above.
    if (t.size() > 10) {
        if (t[10] != u'T')
            return CellValue::error(QStringLiteral("#VALUE!"));
        QString clock = t.mid(11);
        // For "10:30:00+02:00" the sign stands six from the end, so chopping six leaves
        // "10:30:00". The size test keeps that index in range.
        if (clock.endsWith(u'Z'))
            clock.chop(1);
        else if (clock.size() > 6 && (clock[clock.size() - 6] == u'+' || clock[clock.size() - 6] == u'-'))
            clock.chop(6);
        time = QTime::fromString(clock, Qt::ISODateWithMs);
        if (!time.isValid())
            return CellValue::error(QStringLiteral("#VALUE!"));
    }
    // UTC has no daylight saving gaps, so every clock time in the file exists and stays as
    // written.
    const QDateTime dt(date, time, QTimeZone::utc());
    return CellValue(dt);
}

// Decodes one cell. An empty value means the cell holds nothing usable, such as blank text in a
// number cell; row, col and part serve only the damage messages.
CellValue XlsxReader::Impl::cell_value(const QString &part, int row, int col, const QString &type, int style,
    bool has_v, const QString &v, bool has_inline, const QString &inline_text) const
{
    // The code after each call carries on as if the value were good, so it relies on damaged() not
    // returning.
    const auto bad = [&](const QString &what) {
        damaged(part, QStringLiteral("cell %1 holds \"%2\", %3").arg(cell_name(row, col), v, what));
    };
    // Handled before the has_v test because this text comes from the inline element; the plain
    // value is only a fallback.
    if (type == u"inlineStr")
        return has_inline ? CellValue(inline_text)
                          : (has_v ? CellValue(unescaped_cell_text(v)) : CellValue());
    if (!has_v)
        return CellValue(); // e.g. a formula whose result was never saved
    if (type == u"s") {
        const QString t = v.trimmed();
        if (t.isEmpty())
            return CellValue();
        bool ok = false;
        const int idx = t.toInt(&ok);
        // The index must lie below shared_count(), since shared_string(idx) is called with it
        // right after.
        if (!ok || idx < 0 || idx >= shared_count())
            bad(QStringLiteral("which is not a valid shared string index"));
        return CellValue(shared_string(idx));
    }
    if (type == u"str")
        return CellValue(unescaped_cell_text(v));
    if (type == u"b") {
        const QString t = v.trimmed();
        if (t == u"1" || t == u"true")
            return CellValue(true);
        if (t == u"0" || t == u"false")
            return CellValue(false);
        bad(QStringLiteral("which is not a boolean"));
    }
    if (type == u"e")
        return CellValue::error(v.trimmed());
    if (type == u"d")
        return v.trimmed().isEmpty() ? CellValue() : iso_cell(v);
    if (!type.isEmpty() && type != u"n")
        damaged(part, QStringLiteral("cell %1 has the unknown type \"%2\"").arg(cell_name(row, col), type));
    const QString t = v.trimmed();
    if (t.isEmpty())
        return CellValue();
    CellValue num;
    if (!parse_number(t, &num))
        bad(QStringLiteral("which is not a number"));
    // A missing style (-1) or one beyond the table shows as a plain number.
    const Shown shown
        = style >= 0 && style < int(xf_shown.size()) ? xf_shown[std::size_t(style)] : Shown::Number;
    if (shown == Shown::Date) {
        const QDateTime dt = xlsx_detail::date_from_serial(num.number(), date1904);
        // A serial that gives no valid date keeps its number instead of being lost.
        if (dt.isValid())
            return CellValue(dt);
    } else if (shown == Shown::Duration) {
        const QDateTime dt = xlsx_detail::duration_from_serial(num.number(), date1904);
        if (dt.isValid())
            return CellValue(dt);
    }
    return num;
}

} // namespace tmu
