/*
 * Converts between calendar dates and day numbers counted from one epoch, giving nothing for
 * values outside kFirstDay to kLastDay. The double conversions handle the time of day themselves
 * and pass the whole day through toDate or fromDate, which enforce the range.
 */
#include "DayNumber.h"
#include <cmath>

namespace DayNumber {

QDate epoch()
{
    return QDate(1899, 12, 30);
}

std::optional<QDate> toDate(qint64 day)
{
    if (day < kFirstDay || day > kLastDay)
        return std::nullopt;
    return epoch().addDays(day);
}

std::optional<QDateTime> toDateTime(double value)
{
    // Also refuses NaN, for which every comparison is false.
    if (!(value > double(kFirstDay - 1) && value < double(kLastDay + 1)))
        return std::nullopt;
    const double whole = std::trunc(value);
    qint64 day = qint64(whole);
    // The size of the fraction counts forward from midnight even for negative values: -1.25 gives
    // day -1 and 21600000 ms, which is 06:00.
    qint64 ms = std::llround(std::fabs(value - whole) * double(kMsPerDay));
    if (ms >= kMsPerDay) {   // rounded up to the next midnight
        ms -= kMsPerDay;
        ++day;
    }
    // The carry above can push kLastDay one past the range, so the day is checked again.
    const std::optional<QDate> date = toDate(day);
    if (!date)
        return std::nullopt;
    return QDateTime(*date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

std::optional<qint64> fromDate(const QDate &date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 day = epoch().daysTo(date);
    if (day < kFirstDay || day > kLastDay)
        return std::nullopt;
    return day;
}

std::optional<double> fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    const std::optional<qint64> day = fromDate(dateTime.date());
    if (!day)
        return std::nullopt;
    const double fraction = dateTime.time().msecsSinceStartOfDay() / double(kMsPerDay);
    // Before day 0 the time is subtracted: 06:00 on day -1 becomes -1.25, which toDateTime reads
    // back.
    return *day >= 0 ? double(*day) + fraction : double(*day) - fraction;
}

std::optional<QDateTime> fromJulianDay(qint64 julianDay, qint64 msOfDay)
{
    if (msOfDay < 0 || msOfDay >= kMsPerDay)
        return std::nullopt;
    const std::optional<QDate> date = toDate(julianDay - epoch().toJulianDay());
    if (!date)
        return std::nullopt;
    return QDateTime(*date, QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
}

} // namespace DayNumber
