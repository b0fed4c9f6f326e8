/*
 * Converts between spreadsheet day numbers and date-times, working in whole milliseconds when
 * reading a serial so that the day and time split exactly.
 */
#include "date_serial.h"

#include <QTimeZone>

#include <cmath>

namespace tmu::xlsx_detail {

namespace {
    constexpr qint64 ms_per_day = 86400000;
}

QDateTime date_from_serial(double serial, bool date1904)
{
    // Far outside what any spreadsheet shows: not a date at all.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6)
        return QDateTime();
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    qint64 total_ms = std::llround(serial * double(ms_per_day));
    // Serial 59 counts to 1900-02-27 from the base; the extra day makes it 1900-02-28.
    if (!date1904 && serial >= 1 && serial < 60)
        total_ms += ms_per_day;
    qint64 days = total_ms / ms_per_day;
    qint64 rest = total_ms % ms_per_day;
    // Division truncates toward zero, so negative serials need a borrow: -0.25 becomes day -1 at
    // 18:00.
    if (rest < 0) {
        rest += ms_per_day;
        --days;
    }
    return QDateTime(base.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)), QTimeZone::utc());
}

QDateTime duration_from_serial(double days, bool date1904)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QDateTime();
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    return QDateTime(base, QTime(0, 0), QTimeZone::utc()).addMSecs(std::llround(days * double(ms_per_day)));
}

double serial_from_date(const QDateTime &dt)
{
    // Counts in the 1900 system only, and takes the date and time as dt shows them, without
    // converting the time zone.
    const qint64 days = QDate(1899, 12, 30).daysTo(dt.date());
    double serial = double(days) + double(dt.time().msecsSinceStartOfDay()) / double(ms_per_day);
    // Dates before the phantom day sit one serial lower than the plain count.
    if (dt.date() < QDate(1900, 3, 1) && dt.date() >= QDate(1900, 1, 1))
        serial -= 1;
    return serial;
}

} // namespace tmu::xlsx_detail
