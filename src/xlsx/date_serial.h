#pragma once

#include <QDateTime>

namespace tmu::xlsx_detail {

// Spreadsheet day numbers. The 1900 system counts from 1899-12-30 and keeps
// the phantom 29 February 1900, so serials from 1 to below 60 are one day
// later than a plain count gives (times alone, below 1, are not shifted); the
// 1904 system counts from 1904-01-01. Results are UTC
// wall-clock values rounded to the millisecond.
QDateTime date_from_serial(double serial, bool date1904);
// A length of time in days, as a date-time that far from the system's day 0
// (1899-12-30 or 1904-01-01); no phantom day, so every length stays exact.
QDateTime duration_from_serial(double days, bool date1904);
double serial_from_date(const QDateTime &dt);

} // namespace tmu::xlsx_detail
