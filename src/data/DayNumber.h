#pragma once
// Day numbers, the host's date values, in one place for every library. The whole part counts
// days from 30 December 1899 (day 0, negative before); the fraction is the time of that day
// whatever the sign, so -1.25 is 29 December 1899, 06:00 and -0.5 is 30 December 1899, 12:00.
// Valid from 1 January 100 to 31 December 9999, to the millisecond (a time within half a
// millisecond of midnight is the next midnight). NaN, infinity and anything outside the range
// are refused: the conversions give an empty optional. Computed from calendar fields, never
// from clock time, so values do not move with time zones.
#include "qydata_export.h"
#include <QDate>
#include <QDateTime>
#include <optional>

namespace DayNumber {

inline constexpr qint64 kFirstDay = -657434;   // 1 January 100
inline constexpr qint64 kLastDay = 2958465;    // 31 December 9999
inline constexpr qint64 kMsPerDay = 86400000;

// Whole days and the milliseconds into the day of a time counted in milliseconds from day 0
// (floor division: a time is always forward from its day's midnight, also before day 0).
constexpr void splitMsecs(qint64 ms, qint64 &day, qint64 &msOfDay)
{
    day = ms / kMsPerDay;
    msOfDay = ms % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --day;
    }
}

// Day 0.
QYDATA_EXPORT QDate epoch();

QYDATA_EXPORT std::optional<QDateTime> toDateTime(double value);
QYDATA_EXPORT std::optional<QDate> toDate(qint64 day);
// An invalid date-time or date, or one outside the range, is refused.
QYDATA_EXPORT std::optional<double> fromDateTime(const QDateTime &dateTime);
QYDATA_EXPORT std::optional<qint64> fromDate(const QDate &date);

// A Julian day number and the milliseconds into that day, as dBASE tables store date-times;
// refused outside the range or with a time that is not within one day.
QYDATA_EXPORT std::optional<QDateTime> fromJulianDay(qint64 julianDay, qint64 msOfDay);

} // namespace DayNumber
