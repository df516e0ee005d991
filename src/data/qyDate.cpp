/*
 * Converts between dates, their text forms and day numbers. The two text readers differ:
 * qyStrToDateTime takes a few fixed-width forms and falls back to a default, while parseDateText
 * accepts more date forms and returns an invalid date on failure. The day number functions
 * delegate to DayNumber and replace its empty results with neutral values.
 */
#include "qyDate.h"
#include "DayNumber.h"

QString qyDateToStr(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString qyDateToStr(const QDateTime &dateTime)
{
    return qyDateToStr(dateTime.date());
}

QDateTime qyStrToDateTime(const QString &text, const QDateTime &defaultValue)
{
    const QString t = text.trimmed();
    // Fixed widths only: QDate::fromString alone would take a one-digit month for "M".
    auto digitsAt = [&t](qsizetype from, qsizetype count) {
        // Checks the bounds itself, so callers may ask past the end. The comparison with '9'
        // rejects digits of other scripts, which isDigit accepts.
        for (qsizetype i = from; i < from + count; ++i)
            if (i >= t.size() || !t.at(i).isDigit() || t.at(i).unicode() > '9')
                return false;
        return true;
    };
    auto num = [&t](qsizetype from, qsizetype count) { return t.mid(from, count).toInt(); };

    if (t.size() == 8 && digitsAt(0, 8)) {
        const QDate d(num(0, 4), num(4, 2), num(6, 2));
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : defaultValue;
    }
    const bool datePart = t.size() >= 10 && digitsAt(0, 4) && t.at(4) == u'-' && digitsAt(5, 2)
                          && t.at(7) == u'-' && digitsAt(8, 2);
    if (!datePart)
        return defaultValue;
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    if (!d.isValid())
        return defaultValue;
    if (t.size() == 10)
        return QDateTime(d, QTime(0, 0));
    // A bad time rejects the whole text: "2024-01-05 24:00:00" gives the default, not midnight of
    // that day.
    if (t.size() == 19 && t.at(10) == u' ' && digitsAt(11, 2) && t.at(13) == u':'
        && digitsAt(14, 2) && t.at(16) == u':' && digitsAt(17, 2)) {
        const QTime tm(num(11, 2), num(14, 2), num(17, 2));
        if (tm.isValid())
            return QDateTime(d, tm);
    }
    return defaultValue;
}

QDateTime qyStrToDateTime(const QString &text, double defaultDayValue)
{
    // With the default argument, unreadable text yields day 0, which looks like a real date.
    // Passing NaN makes it yield an invalid date-time.
    return qyStrToDateTime(text, dayValueToDateTime(defaultDayValue));
}

QDate parseDateText(QStringView text)
{
    // Years 1 to 9999 only: the stored date text has four digits, and nothing before year 1
    // is a business date.
    const auto inRange = [](const QDate &d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999 ? d : QDate(); };
    const QString t = text.trimmed().toString();
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return QDate();
    // The first format that gives a valid date decides, even when inRange then rejects its year.
    for (const char *fmt : {"yyyy-MM-dd", "yyyyMMdd", "yyyy/M/d", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t, QLatin1String(fmt));
        if (d.isValid())
            return inRange(d);
    }
    const QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The time must be valid for the text to be accepted, but it is then dropped.
    return dt.isValid() ? inRange(dt.date()) : QDate();
}

QDate qyDayZero()
{
    return DayNumber::epoch();
}

int dateToDayNumber(const QDate &date)
{
    // Day 0 is also a genuine result, so a caller that must tell it from a bad date has to check
    // the date first.
    return int(DayNumber::fromDate(date).value_or(0));
}

QDate dayNumberToDate(int dayNumber)
{
    return DayNumber::toDate(dayNumber).value_or(QDate());
}

double dateTimeToDayValue(const QDateTime &dateTime)
{
    return DayNumber::fromDateTime(dateTime).value_or(0);
}

QDateTime dayValueToDateTime(double dayValue)
{
    return DayNumber::toDateTime(dayValue).value_or(QDateTime());
}
