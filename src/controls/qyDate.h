#pragma once
// The date texts exchanged with the server and day numbers counted from 30 December 1899
// (day 0), the host's date value: whole days before the point, the time of day after it.
// Times are local; day numbers are computed from the calendar fields, never from clock time,
// so they do not move with time zones.
#include "qylib_export.h"
#include <QDate>
#include <QDateTime>
#include <QString>

// yyyy-MM-dd; empty for an invalid date.
QYLIB_EXPORT QString qyDateToStr(const QDate &date);
QYLIB_EXPORT QString qyDateToStr(const QDateTime &dateTime);

// Reads yyyy-MM-dd, yyyyMMdd and yyyy-MM-dd hh:mm:ss (surrounding blanks ignored);
// anything else, or a date that does not exist, gives the default.
QYLIB_EXPORT QDateTime qyStrToDateTime(const QString &text, const QDateTime &defaultValue);
// The default as a day value (0 = 30 December 1899, midnight).
QYLIB_EXPORT QDateTime qyStrToDateTime(const QString &text, double defaultDayValue = 0);

// Day 0.
QYLIB_EXPORT QDate qyDayZero();
// Whole days from 30 December 1899 (negative before); 0 for an invalid date.
QYLIB_EXPORT int dateToDayNumber(const QDate &date);
QYLIB_EXPORT QDate dayNumberToDate(int dayNumber);
// Day value: days plus the fraction of the day. Before day 0 the fraction still counts
// forward from midnight (-1.25 is 29 December 1899, 06:00), as the host's date values do.
QYLIB_EXPORT double dateTimeToDayValue(const QDateTime &dateTime);
QYLIB_EXPORT QDateTime dayValueToDateTime(double dayValue);
