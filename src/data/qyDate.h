#pragma once
// The date texts exchanged with the server and day numbers counted from 30 December 1899
// (day 0), the host's date value: whole days before the point, the time of day after it.
// Times are local; day numbers are computed from the calendar fields, never from clock time,
// so they do not move with time zones.
#include "qydata_export.h"
#include <QDate>
#include <QDateTime>
#include <QString>

// yyyy-MM-dd; empty for an invalid date.
QYDATA_EXPORT QString qyDateToStr(const QDate &date);
QYDATA_EXPORT QString qyDateToStr(const QDateTime &dateTime);

// Reads yyyy-MM-dd, yyyyMMdd and yyyy-MM-dd hh:mm:ss (surrounding blanks ignored);
// anything else, or a date that does not exist, gives the default.
QYDATA_EXPORT QDateTime qyStrToDateTime(const QString &text, const QDateTime &defaultValue);
// The default as a day value (0 = 30 December 1899, midnight).
QYDATA_EXPORT QDateTime qyStrToDateTime(const QString &text, double defaultDayValue = 0);

// The date texts of service parameters: yyyy-MM-dd, yyyyMMdd, yyyy/M/d, yyyy-M-d and
// yyyy-MM-dd hh:mm:ss (blanks around ignored), years 1 to 9999; an invalid QDate otherwise.
QYDATA_EXPORT QDate parseDateText(QStringView text);

// Day 0.
QYDATA_EXPORT QDate qyDayZero();
// The conversions of DayNumber.h with the host's neutral results.
// Whole days from 30 December 1899 (negative before); 0 for an invalid or out-of-range date.
QYDATA_EXPORT int dateToDayNumber(const QDate &date);
// An invalid date out of range.
QYDATA_EXPORT QDate dayNumberToDate(int dayNumber);
// Day value: days plus the fraction of the day. Before day 0 the fraction still counts
// forward from midnight (-1.25 is 29 December 1899, 06:00). 0 for an invalid or
// out-of-range date-time.
QYDATA_EXPORT double dateTimeToDayValue(const QDateTime &dateTime);
// An invalid date-time for NaN, infinity or a value out of range.
QYDATA_EXPORT QDateTime dayValueToDateTime(double dayValue);
