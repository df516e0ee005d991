/*
 * Stores rows of typed cells column by column, with a null flag for each cell and the texts of a
 * column in a shared pool. Values come in as variants through appendRow and setValue, which
 * convert them to the field's type first, or already typed through a RowWriter. Both ways of
 * appending end in finishAppend, which counts the row, indexes it and signals it. A row id is a
 * position in the columns and a deletion only marks the row, so ids stay put. findRows builds an
 * index on first use, and later changes keep it in step with the cells.
 */
#include "RecordSet.h"
#include "DayNumber.h"
#include "qyUtils.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

bool parseDouble(QStringView s, double &out)
{
    // A character outside Latin-1 becomes a question mark here, which from_chars does not read, so
    // the text is refused.
    const QByteArray b = s.trimmed().toLatin1();
    if (b.isEmpty())
        return false;
    const char *first = b.constData();
    const char *last = first + b.size();
    // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
    if (*first == '+')
        ++first;
    auto r = std::from_chars(first, last, out);
    // The whole text must be used up, so "12a" fails. from_chars also reads "inf" and "nan", which
    // the last test keeps out.
    return r.ec == std::errc() && r.ptr == last && std::isfinite(out);
}

// Fixed-width digits, as the yyyy, MM, dd, HH, mm, ss and zzz formats read them.
bool digitsAt(QStringView s, qsizetype at, int count, int &out)
{
    if (at + count > s.size())
        return false;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c - u'0');
    }
    out = n;
    return true;
}

// "HH:mm", "HH:mm:ss" or "HH:mm:ss.zzz" (as allowed) filling the whole of s.
bool parseTimeText(QStringView s, bool minutesOnly, QTime &out)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    // The order of the tests matters: the length is known to be at least 5 before s[2] and the
    // minutes are read.
    if (!digitsAt(s, 0, 2, h) || s.size() < 5 || s[2] != u':' || !digitsAt(s, 3, 2, m))
        return false;
    if (s.size() == 5) {
        // A time without seconds passes only where the caller allows it: after a blank, as in
        // "2024-01-02 09:30", but not after a "T" and not for a time standing alone.
        if (!minutesOnly)
            return false;
    } else if (s.size() == 8 || s.size() == 12) {
        if (s[5] != u':' || !digitsAt(s, 6, 2, sec))
            return false;
        if (s.size() == 12 && (s[8] != u'.' || !digitsAt(s, 9, 3, ms)))
            return false;
    } else {
        return false;
    }
    if (!QTime::isValid(h, m, sec, ms))
        return false;
    out = QTime(h, m, sec, ms);
    return true;
}

// The date-time forms a text may take: "yyyy-MM-dd" with "THH:mm:ss[.zzz]" or " HH:mm[:ss[.zzz]]"
// after it, or "yyyyMMdd". Calendar fields only: no time zone is consulted.
bool parseDateTimeText(QStringView text, QDate &date, QTime &time)
{
    const QStringView s = text.trimmed();
    int y = 0, mo = 0, d = 0;
    // Midnight stands for a text with no time part. The time may already be written when a later
    // test fails, so a caller must discard both outputs on false.
    time = QTime(0, 0);
    if (s.size() == 8) {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, mo) || !digitsAt(s, 6, 2, d))
            return false;
    } else {
        if (!digitsAt(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !digitsAt(s, 5, 2, mo) || s[7] != u'-'
            || !digitsAt(s, 8, 2, d))
            return false;
        if (s.size() > 10) {
            const QChar sep = s[10];
            if (sep != u'T' && sep != u' ')
                return false;
            if (!parseTimeText(s.mid(11), sep == u' ', time))
                return false;
        }
    }
    // The digits alone do not make a date: "20240230" gets this far and is refused here.
    if (!QDate::isValid(y, mo, d))
        return false;
    date = QDate(y, mo, d);
    return true;
}

using DayNumber::kMsPerDay;
using DayNumber::splitMsecs;

qint64 epochJulianDay()
{
    static const qint64 jd = DayNumber::epoch().toJulianDay();
    return jd;
}

// The number that Date and DateTime cells hold: milliseconds since the epoch day, by calendar
// fields with no time zone. The second day after the epoch at 01:00 is 2 * 86,400,000 + 3,600,000
// = 176,400,000. An invalid time counts as midnight, which is how a plain date is passed in by
// compareValues.
qint64 msecsOf(const QDate &d, const QTime &t)
{
    return (d.toJulianDay() - epochJulianDay()) * kMsPerDay + (t.isValid() ? t.msecsSinceStartOfDay() : 0);
}

QString shortestDouble(double d)
{
    char buf[64];
    std::to_chars_result r;
    const double a = std::fabs(d);
    // In this range the digits are written out without an exponent. Left to choose the shorter
    // form, to_chars would write 100000 as "1e+05", which would neither read well nor match the
    // text of the same whole number in a key.
    if (a == 0 || (a >= 1e-6 && a < 1e17))
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

} // namespace

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::BigInt: return QStringLiteral("BigInt");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::BCD: return QStringLiteral("BCD");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::String: return QStringLiteral("String");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    }
    return {};
}

// One text per value, used for messages, for String fields and for index keys, so changing a
// format here changes which keys match. Null gives an empty text, and keyPart therefore marks null
// itself.
QString valueToText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    const int id = v.metaType().id();
    if (id == qMetaTypeId<Decimal>())
        return v.value<Decimal>().toShortString();
    switch (id) {
    case QMetaType::Double:
    case QMetaType::Float:
        return shortestDouble(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return v.toString();
    }
}

namespace {

// A value about to be converted, looked at once for every converter.
struct Incoming
{
    explicit Incoming(const QVariant &value)
        : v(value), type(value.metaType().id()), isText(type == QMetaType::QString || type == QMetaType::QByteArray),
          isDecimal(type == qMetaTypeId<Decimal>()), text(isText ? value.toString() : QString())
    {
    }
    // The members are initialised in the order they are declared: isText is worked out from type,
    // and text from isText, so they must not be reordered. v is a reference, so an Incoming must
    // not outlive the variant it was made from.
    const QVariant &v;
    const int type;
    const bool isText;
    const bool isDecimal;
    const QString text;
};

// The whole number a value stands for: digits only for a text, no fraction for a decimal or
// a double, and within 64 bits.
bool wholeNumberOf(const Incoming &in, qint64 &n)
{
    if (in.isText)
        return parseInteger(in.text, n);
    if (in.isDecimal) {
        const Decimal d = in.v.value<Decimal>();
        auto whole = d.rescaled(0);
        // Rescaling to no decimals may change the value. Comparing with the original finds that
        // out: 12.00 passes as 12, while 12.5 is refused instead of being rounded.
        if (!whole || whole->compare(d) != 0)
            return false;
        n = whole->units();
        return true;
    }
    if (in.type == QMetaType::Bool) {
        n = in.v.toBool() ? 1 : 0;
        return true;
    }
    if (isIntegerType(in.type)) {
        // An unsigned value above the signed 64-bit maximum is refused here, as toLongLong could
        // not hold it.
        if (in.type == QMetaType::ULongLong && in.v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        n = in.v.toLongLong();
        return true;
    }
    if (isNumberType(in.type)) {
        const double d = in.v.toDouble();
        // The bound lies a little below 2^63 (about 9.22e18), so the cast that follows stays
        // within 64 bits.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
            return false;
        n = qint64(d);
        return true;
    }
    return false;
}

bool toInteger(const Incoming &in, FieldType type, QVariant &out)
{
    qint64 n = 0;
    if (!wholeNumberOf(in, n))
        return false;
    // The range belongs to the field and not to the incoming value: 40000 fits an Integer field
    // but is refused for a SmallInt, whose cells would have room for it.
    switch (type) {
    case FieldType::SmallInt:
        if (n < -32768 || n > 32767)
            return false;
        out = int(n);
        return true;
    case FieldType::Integer:
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;
        out = int(n);
        return true;
    default:
        out = qlonglong(n);
        return true;
    }
}

bool toFloat(const Incoming &in, QVariant &out)
{
    double d = 0;
    if (in.isText) {
        if (!parseDouble(in.text, d))
            return false;
    } else if (in.isDecimal) {
        d = in.v.value<Decimal>().toDouble();
    } else if (isNumberType(in.type) || in.type == QMetaType::Bool) {
        d = in.v.toDouble();
        if (!std::isfinite(d))
            return false;
    } else if (in.type == QMetaType::QDate || in.type == QMetaType::QDateTime) {
        // A date as its day number, the time of day as the fraction.
        const bool dateOnly = in.type == QMetaType::QDate;
        const QDateTime dt = dateOnly ? QDateTime() : in.v.toDateTime();
        const std::optional<qint64> day = DayNumber::fromDate(dateOnly ? in.v.toDate() : dt.date());
        if (!day)
            return false;
        const double fraction = dateOnly ? 0.0 : dt.time().msecsSinceStartOfDay() / double(kMsPerDay);
        // Before the epoch the time of day is taken away from the day number, so the fraction's
        // size still tells the time: 06:00 on day 2 is 2.25, and 06:00 on day -2 is -2.25.
        // dayNumber follows the same rule for stored cells.
        d = *day >= 0 ? double(*day) + fraction : double(*day) - fraction;
    } else {
        return false;
    }
    out = d;
    return true;
}

// Turns a value into a decimal and then fits it to the field. A declared scale or precision brings
// the value to the field's scale, and failure to do so refuses it. Without either, the value keeps
// its own scale, so the cells of one column may differ in scale.
bool toBcd(const Incoming &in, const FieldDef &f, QVariant &out)
{
    std::optional<Decimal> d;
    if (in.isText)
        d = Decimal::parse(in.text);
    else if (in.isDecimal)
        d = in.v.value<Decimal>();
    else if (isIntegerType(in.type) || in.type == QMetaType::Bool)
        d = Decimal::fromInt(in.v.toLongLong());
    else if (isNumberType(in.type))
        d = Decimal::fromDouble(in.v.toDouble(), f.scale > 0 ? f.scale : 10);
    if (!d)
        return false;
    const bool declared = f.scale > 0 || f.precision > 0;
    if (declared) {
        d = d->rescaled(f.scale);
        if (!d)
            return false;
    } else if (isNumberType(in.type) && !isIntegerType(in.type)) {
        // Shortest form of a double with no declared scale.
        d = Decimal::parse(shortestDouble(in.v.toDouble()));
        if (!d)
            return false;
    }
    out = QVariant::fromValue(*d);
    return true;
}

// The calendar date and the time of day a value names; either stays invalid when it names
// none. A text that is no date may still be a time of day when a time is wanted.
struct CalendarFields
{
    QDate date;
    QTime time;
};

CalendarFields calendarFieldsOf(const Incoming &in, bool timeWanted)
{
    CalendarFields at;
    if (in.type == QMetaType::QDateTime) {
        const QDateTime dt = in.v.toDateTime();
        // The fields are taken as the date-time shows them in its own zone; nothing is moved to
        // UTC.
        if (dt.isValid())
            at = {dt.date(), dt.time()};
    } else if (in.type == QMetaType::QDate) {
        at = {in.v.toDate(), QTime(0, 0)};
    } else if (in.type == QMetaType::QTime) {
        at.time = in.v.toTime();
    } else if (in.isText) {
        if (!parseDateTimeText(in.text, at.date, at.time)) {
            // The failed parse may have left midnight or a part of the time in at. Without this
            // reset a Time field would accept a text that names no time.
            at = {};
            if (timeWanted && !parseTimeText(QStringView(in.text).trimmed(), false, at.time))
                at.time = QTime();
        }
    } else if (isNumberType(in.type)) {
        // A number is read as a day number with the time of day in its fraction, the reverse of
        // what toFloat makes from a date.
        if (const auto dt = DayNumber::toDateTime(in.v.toDouble()))
            at = {dt->date(), dt->time()};
    }
    return at;
}

// Years 1 to 9999 only: the rowset format writes four digits, and what it cannot read back
// must not get in.
bool inWrittenYears(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// Date, Time and DateTime: the part of the calendar fields the type keeps.
bool toCalendar(const Incoming &in, FieldType type, QVariant &out)
{
    const CalendarFields at = calendarFieldsOf(in, type == FieldType::Time);
    if (type == FieldType::Time) {
        if (!at.time.isValid())
            return false;
        out = at.time;
        return true;
    }
    if (!inWrittenYears(at.date))
        return false;
    if (type == FieldType::Date)
        out = at.date;
    else
        out = QDateTime(at.date, at.time.isValid() ? at.time : QTime(0, 0), Qt::UTC);
    return true;
}

// Texts are matched against a fixed list, while numbers count as true when they are not zero. The
// number 2 is therefore true, but the text "2" is refused.
bool toBoolean(const Incoming &in, QVariant &out)
{
    if (in.type == QMetaType::Bool) {
        out = in.v.toBool();
        return true;
    }
    if (in.isText) {
        const QString s = in.text.trimmed().toLower();
        if (s == u"true" || s == u"1" || s == u"-1" || s == u"yes") {
            out = true;
            return true;
        }
        if (s == u"false" || s == u"0" || s == u"no") {
            out = false;
            return true;
        }
        return false;
    }
    if (in.isDecimal) {
        out = !in.v.value<Decimal>().isZero();
        return true;
    }
    if (isNumberType(in.type)) {
        out = in.v.toDouble() != 0;
        return true;
    }
    return false;
}

} // namespace

// Turns any variant into the one type the field's cells are stored from. True with a null out
// means the value is null, false means it cannot be stored, and out is null then as well. The
// converters write to out only when they succeed, which keeps that so.
bool convertToFieldType(const QVariant &v, const FieldDef &f, QVariant &out)
{
    out = QVariant();
    if (!v.isValid() || v.isNull())
        return true;
    const Incoming in(v);
    if (in.isText && f.type != FieldType::String && in.text.trimmed().isEmpty())
        return true;   // an empty text is null for every typed field
    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: return toInteger(in, f.type, out);
    case FieldType::Float: return toFloat(in, out);
    case FieldType::BCD: return toBcd(in, f, out);
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return toCalendar(in, f.type, out);
    case FieldType::String:
        // A String field keeps an empty text as a text; the rule above that reads blanks as null
        // leaves it out.
        out = in.isText ? in.text : valueToText(v);
        return true;
    case FieldType::Boolean: return toBoolean(in, out);
    }
    return false;
}

// Orders two values that need not have the same type, giving -1, 0 or 1. Nulls come first and
// equal one another. Values of the same kind are compared by value and the rest by their texts, so
// the number 5 against the text "10" is greater, because "5" sorts after "10".
int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ia = a.metaType().id();
    const int ib = b.metaType().id();
    const int dec = qMetaTypeId<Decimal>();
    const bool numA = isNumberType(ia) || ia == dec || ia == QMetaType::Bool;
    const bool numB = isNumberType(ib) || ib == dec || ib == QMetaType::Bool;
    if (numA && numB) {
        // Whole numbers are compared as integers, because a double cannot tell 9007199254740993
        // from 9007199254740992.
        if (isIntegerType(ia) && isIntegerType(ib)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // With no floating-point value on either side the comparison stays in decimals; a double
        // is used only when one side already is one.
        if ((ia == dec || isIntegerType(ia) || ia == QMetaType::Bool)
            && (ib == dec || isIntegerType(ib) || ib == QMetaType::Bool)) {
            const Decimal x = ia == dec ? a.value<Decimal>() : Decimal::fromInt(a.toLongLong());
            const Decimal y = ib == dec ? b.value<Decimal>() : Decimal::fromInt(b.toLongLong());
            return x.compare(y);
        }
        const double x = ia == dec ? a.value<Decimal>().toDouble() : a.toDouble();
        const double y = ib == dec ? b.value<Decimal>().toDouble() : b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const bool dtA = ia == QMetaType::QDate || ia == QMetaType::QDateTime;
    const bool dtB = ib == QMetaType::QDate || ib == QMetaType::QDateTime;
    if (dtA && dtB) {
        const QDateTime x = ia == QMetaType::QDateTime ? a.toDateTime() : QDateTime();
        const QDateTime y = ib == QMetaType::QDateTime ? b.toDateTime() : QDateTime();
        // A plain date has no time and counts as midnight, so it equals the date-time of that day
        // at 00:00:00.
        const qint64 mx = msecsOf(ia == QMetaType::QDate ? a.toDate() : x.date(), x.time());
        const qint64 my = msecsOf(ib == QMetaType::QDate ? b.toDate() : y.date(), y.time());
        return mx < my ? -1 : (mx > my ? 1 : 0);
    }
    if (ia == QMetaType::QTime && ib == QMetaType::QTime) {
        const QTime x = a.toTime(), y = b.toTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const QString x = ia == QMetaType::QString ? a.toString() : valueToText(a);
    const QString y = ib == QMetaType::QString ? b.toString() : valueToText(b);
    const int c = x.compare(y, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------

quint32 RecordSet::TextPool::intern(QStringView text)
{
    const size_t count = starts.size() - 1;
    // A run of equal cells in a column ends here, without hashing.
    if (count > 0 && at(last) == text)
        return last;
    // Tested at every 4096th look-up: at the first test, more than 3072 stored texts end the
    // look-ups for good. Repeats of the last text return earlier and are not counted.
    if (lookUp && ++calls % 4096 == 0 && count * 4 > size_t(calls) * 3) {
        // Three texts in four are new: the look-ups cost more than the copies they save.
        lookUp = false;
        std::vector<quint64>().swap(table);
    }
    if (!lookUp) {
        // starts holds 32-bit offsets, so the pool is refused more characters than such an offset
        // can reach.
        if (chars.size() + size_t(text.size()) > std::numeric_limits<quint32>::max())
            throw std::length_error("记录集的文本超过容量");
        chars.insert(chars.end(), text.utf16(), text.utf16() + text.size());
        starts.push_back(quint32(chars.size()));
        return last = quint32(count);
    }
    // With 16 places, the ninth text makes (8 + 1) * 2 = 18 and the table grows to 32. The size
    // stays a power of two, which the masks below need, and free places remain, which ends the
    // probing loops.
    if (table.size() < (count + 1) * 2) {
        // Grown to keep the table at most half full; entries move with their stored hashes.
        std::vector<quint64> grown(std::max<size_t>(16, table.size() * 2), 0);
        const size_t mask = grown.size() - 1;
        for (quint64 e : table) {
            if (!e)
                continue;
            // The place comes from the stored 32-bit hash, the same bits the look-up below masks.
            // Using the full hash in one of the two would lose entries after growth.
            size_t h = size_t(e >> 32) & mask;
            while (grown[h])
                h = (h + 1) & mask;
            grown[h] = e;
        }
        table.swap(grown);
    }
    const quint32 hash = quint32(qHash(text));
    const size_t mask = table.size() - 1;
    size_t h = hash & mask;
    // An entry has the hash in its upper half and the id plus one in its lower half. The added one
    // keeps the entry for id 0 from being zero, the mark of a free place.
    while (const quint64 e = table[h]) {
        if (quint32(e >> 32) == hash) {
            const quint32 id = quint32(e) - 1;
            // Equal hashes do not prove equal texts, so the characters decide; on a mismatch the
            // probing goes on.
            if (at(id) == text)
                return last = id;
        }
        h = (h + 1) & mask;
    }
    if (chars.size() + size_t(text.size()) > std::numeric_limits<quint32>::max())
        throw std::length_error("记录集的文本超过容量");
    chars.insert(chars.end(), text.utf16(), text.utf16() + text.size());
    starts.push_back(quint32(chars.size()));
    table[h] = (quint64(hash) << 32) | (quint64(count) + 1);
    return last = quint32(count);
}

// The rows found under each key for one list of columns. Each row list is in ascending order and
// holds live rows only; insertSorted and eraseValue rely on that order. A key whose list becomes
// empty is removed.
struct RecordSet::Index
{
    QVector<int> cols;
    bool ci = false;
    // One whole-number column is keyed by its value (no text per look-up); its nulls apart.
    bool integral = false;
    QHash<QString, std::vector<int>> map;
    QHash<qint64, std::vector<int>> ints;
    std::vector<int> nulls;
};

namespace {
QString keyPart(const QVariant &v, bool ci)
{
    // Null gets a mark of its own so that it is not found under the empty text.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("\x01");
    QString s = valueToText(v);
    return ci ? s.toCaseFolded() : s;
}

// Joins the cells of a row into the key text of an index. findRows builds the same form from the
// values it is given, so the null mark, the case folding and the separators must change in both
// places together.
QString makeKey(const RecordSet &rs, int row, const QVector<int> &cols, bool ci)
{
    QString k;
    for (int c : cols) {
        const FieldDef &f = rs.field(c);
        if (f.type == FieldType::String) {
            if (rs.isNull(row, c))
                k += QChar(0x01);
            else if (ci)
                k += rs.textValue(row, c).toString().toCaseFolded();
            else
                k += rs.textValue(row, c);
        } else {
            k += keyPart(rs.value(row, c), false);
        }
        // The separator ends each part, so the cells "ab" and "c" do not give the same key as "a"
        // and "bc".
        k += QChar(0x1F);
    }
    return k;
}

void insertSorted(std::vector<int> &v, int row)
{
    v.insert(std::lower_bound(v.begin(), v.end(), row), row);
}

void eraseValue(std::vector<int> &v, int row)
{
    auto it = std::lower_bound(v.begin(), v.end(), row);
    if (it != v.end() && *it == row)
        v.erase(it);
}

bool isWholeNumberType(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::BigInt;
}

// The whole number a key stands for in a whole-number column: the one whose text equals the
// key's text, as the text index compares. False when there is none.
bool wholeNumberKey(const QVariant &key, qint64 &out)
{
    switch (key.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
        out = key.toLongLong();
        return true;
    default:
        break;
    }
    const QString text = valueToText(key);
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    // The number must give back the same text: "7" finds 7, but "007" does not, just as it would
    // not in an index of texts. A double 7.0 is written "7" and so finds it.
    if (!ok || QString::number(n) != text)
        return false;
    out = n;
    return true;
}

template <typename T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

// The cells of the row must already hold the values to be indexed, as the key is read from them.
void RecordSet::indexInsert(Index &ix, int row) const
{
    if (ix.integral) {
        const int c = ix.cols.front();
        insertSorted(isNull(row, c) ? ix.nulls : ix.ints[intValue(row, c)], row);
        return;
    }
    insertSorted(ix.map[makeKey(*this, row, ix.cols, ix.ci)], row);
}

// Finds the row by the key its cells give now, so it has to run before a cell is overwritten.
// Afterwards the key would lead to another list and the row would stay under its old one.
void RecordSet::indexErase(Index &ix, int row) const
{
    if (ix.integral) {
        const int c = ix.cols.front();
        if (isNull(row, c)) {
            eraseValue(ix.nulls, row);
            return;
        }
        auto it = ix.ints.find(intValue(row, c));
        if (it != ix.ints.end()) {
            eraseValue(it.value(), row);
            if (it.value().empty())
                ix.ints.erase(it);
        }
        return;
    }
    auto it = ix.map.find(makeKey(*this, row, ix.cols, ix.ci));
    if (it != ix.map.end()) {
        eraseValue(it.value(), row);
        if (it.value().empty())
            ix.map.erase(it);
    }
}

RecordSet::RecordSet(QVector<FieldDef> fields)
    : m_fields(std::move(fields)), m_notifier(std::make_unique<RecordSetNotifier>())
{
    m_cols.resize(size_t(m_fields.size()));
    for (int i = 0; i < m_fields.size(); ++i)
        m_cols[size_t(i)].type = m_fields[i].type;
}

RecordSet::~RecordSet() = default;

RecordSet::Ptr RecordSet::create(QVector<FieldDef> fields)
{
    return Ptr(new RecordSet(std::move(fields)));
}

// Case is ignored. If two fields share a name the first one is found, and -1 means there is none.
int RecordSet::fieldIndex(QStringView name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The reserved rows are made null in every column at once: appending one then touches only
// the deleted flags (a reader appends row by row, and pushing fourteen cells for each row cost
// more than reading most of them).
void RecordSet::reserve(int rows)
{
    // The count is the total number of rows, not an addition to those present.
    const size_t n = size_t(std::max(rows, 0));
    m_deleted.reserve(n);
    for (Column &c : m_cols) {
        if (c.nulls.size() >= n)
            continue;
        c.nulls.resize(n, true);
        switch (c.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::String:
        case FieldType::Boolean: c.i32.resize(n, 0); break;
        // A decimal takes two arrays, the units in i64 and the scale in scales, hence the fall
        // through.
        case FieldType::BCD: c.scales.resize(n, 0); [[fallthrough]];
        case FieldType::BigInt:
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: c.i64.resize(n, 0); break;
        case FieldType::Float: c.f64.resize(n, 0); break;
        }
    }
}

// Columns may hold null rows past the last row (made by reserve, dropped by truncateRows),
// all of them alike.
void RecordSet::pushNullRow()
{
    const size_t row = m_deleted.size();
    // Looking at the first column is enough, because the columns have the same length. If the row
    // was reserved, it is already null in each of them.
    if (m_cols.empty() || m_cols.front().nulls.size() <= row) {
        for (Column &c : m_cols) {
            c.nulls.push_back(true);
            switch (c.type) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::String:
            case FieldType::Boolean: c.i32.push_back(0); break;
            case FieldType::BCD: c.scales.push_back(0); [[fallthrough]];
            case FieldType::BigInt:
            case FieldType::Date:
            case FieldType::Time:
            case FieldType::DateTime: c.i64.push_back(0); break;
            case FieldType::Float: c.f64.push_back(0); break;
            }
        }
    }
    m_deleted.push_back(false);
}

// Cuts the null rows made by reserve along with the dropped ones, so pushNullRow adds cells one by
// one again until the next reserve. Texts already interned stay in their pools.
void RecordSet::truncateRows(size_t rows)
{
    for (Column &c : m_cols) {
        c.nulls.resize(std::min(c.nulls.size(), rows));
        if (c.i32.size() > rows) c.i32.resize(rows);
        if (c.i64.size() > rows) c.i64.resize(rows);
        if (c.f64.size() > rows) c.f64.resize(rows);
        if (c.scales.size() > rows) c.scales.resize(rows);
    }
    if (m_deleted.size() > rows)
        m_deleted.resize(rows);
}

// Stores a value convertToFieldType made for the column.
void RecordSet::storeConverted(size_t row, int col, const QVariant &v)
{
    Column &c = m_cols[size_t(col)];
    const bool null = !v.isValid() || v.isNull();
    c.nulls[row] = null;
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer: c.i32[row] = null ? 0 : v.toInt(); break;
    case FieldType::BigInt: c.i64[row] = null ? 0 : v.toLongLong(); break;
    case FieldType::Float: c.f64[row] = null ? 0 : v.toDouble(); break;
    case FieldType::BCD: {
        const Decimal d = null ? Decimal() : v.value<Decimal>();
        c.i64[row] = d.units();
        c.scales[row] = qint8(d.scale());
        break;
    }
    case FieldType::Date: c.i64[row] = null ? 0 : msecsOf(v.toDate(), QTime(0, 0)); break;
    case FieldType::Time: c.i64[row] = null ? 0 : v.toTime().msecsSinceStartOfDay(); break;
    case FieldType::DateTime: {
        const QDateTime dt = null ? QDateTime() : v.toDateTime();
        c.i64[row] = null ? 0 : msecsOf(dt.date(), dt.time());
        break;
    }
    case FieldType::String: c.i32[row] = null ? 0 : qint32(c.pool.intern(v.toString())); break;
    case FieldType::Boolean: c.i32[row] = null ? 0 : (v.toBool() ? 1 : 0); break;
    }
}

// Runs after the cells are filled, since the index keys are read from them. The signal comes last,
// so whoever receives it already finds the row through the indexes.
void RecordSet::finishAppend(int id)
{
    ++m_live;
    ++m_generation;
    for (auto &ix : m_indexes)
        indexInsert(*ix, id);
    emit m_notifier->rowAppended(id);
}

int RecordSet::appendRow(const QVariantList &values)
{
    QVariantList conv;
    // Values beyond the last field are ignored, and fields beyond the last value stay null: three
    // values for five fields leave two nulls.
    const int n = int(std::min<qsizetype>(values.size(), m_fields.size()));
    conv.reserve(n);
    // All values are converted before the row is made, so one that does not fit throws with no row
    // added.
    for (int i = 0; i < n; ++i) {
        QVariant out;
        if (!convertToFieldType(values[i], m_fields[i], out))
            throw std::invalid_argument(QStringLiteral("值“%1”不能存入字段“%2”(%3)")
                                            .arg(valueToText(values[i]), m_fields[i].name,
                                                 fieldTypeName(m_fields[i].type))
                                            .toStdString());
        conv << out;
    }
    const size_t id = m_deleted.size();
    pushNullRow();
    for (int i = 0; i < n; ++i)
        storeConverted(id, i, conv[i]);
    finishAppend(int(id));
    return int(id);
}

// Builds a variant from the stored form of a cell. The cells of a deleted row are kept, so it can
// still be read by its id. rowId and col must be in range.
QVariant RecordSet::value(int rowId, int col) const
{
    const Column &c = m_cols[size_t(col)];
    const size_t r = size_t(rowId);
    if (c.nulls[r])
        return QVariant();
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer: return QVariant(int(c.i32[r]));
    case FieldType::BigInt: return QVariant(qlonglong(c.i64[r]));
    case FieldType::Float: return QVariant(c.f64[r]);
    // The scale is kept for each cell, so a column without a declared scale gives every value back
    // with its own.
    case FieldType::BCD: return QVariant::fromValue(Decimal(c.i64[r], c.scales[r]));
    case FieldType::Date: {
        qint64 day = 0, ms = 0;
        splitMsecs(c.i64[r], day, ms);
        return QVariant(QDate::fromJulianDay(epochJulianDay() + day));
    }
    case FieldType::Time: return QVariant(QTime::fromMSecsSinceStartOfDay(int(c.i64[r])));
    case FieldType::DateTime: {
        qint64 day = 0, ms = 0;
        splitMsecs(c.i64[r], day, ms);
        return QVariant(QDateTime(QDate::fromJulianDay(epochJulianDay() + day),
                                  QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC));
    }
    case FieldType::String: return QVariant(c.pool.at(quint32(c.i32[r])).toString());
    case FieldType::Boolean: return QVariant(c.i32[r] != 0);
    }
    return QVariant();
}

// This and the typed readers below skip the variant and do not look at the null flag. A caller
// asks isNull first, as a null cell would otherwise read as a plain value such as 0.
qint64 RecordSet::intValue(int rowId, int col) const
{
    const Column &c = m_cols[size_t(col)];
    Q_ASSERT(isWholeNumberType(c.type));
    return c.type == FieldType::BigInt ? c.i64[size_t(rowId)] : c.i32[size_t(rowId)];
}

double RecordSet::doubleValue(int rowId, int col) const
{
    Q_ASSERT(m_cols[size_t(col)].type == FieldType::Float);
    return m_cols[size_t(col)].f64[size_t(rowId)];
}

Decimal RecordSet::decimalValue(int rowId, int col) const
{
    const Column &c = m_cols[size_t(col)];
    Q_ASSERT(c.type == FieldType::BCD);
    return Decimal(c.i64[size_t(rowId)], c.scales[size_t(rowId)]);
}

qint64 RecordSet::msecsValue(int rowId, int col) const
{
    Q_ASSERT(m_cols[size_t(col)].type == FieldType::Date || m_cols[size_t(col)].type == FieldType::DateTime
             || m_cols[size_t(col)].type == FieldType::Time);
    return m_cols[size_t(col)].i64[size_t(rowId)];
}

// The day number with the time of day as its fraction, taken away instead of added before the
// epoch, as toFloat does. A Time cell counts from midnight, so 06:00 gives 0.25.
double RecordSet::dayNumber(int rowId, int col) const
{
    qint64 day = 0, ms = 0;
    splitMsecs(msecsValue(rowId, col), day, ms);
    const double fraction = double(ms) / double(kMsPerDay);
    return day >= 0 ? double(day) + fraction : double(day) - fraction;
}

QStringView RecordSet::textValue(int rowId, int col) const
{
    const Column &c = m_cols[size_t(col)];
    Q_ASSERT(c.type == FieldType::String);
    // A null cell holds id 0, which stands for the first text in the pool or for none yet, so null
    // has to be ruled out before this is called. The view points into the pool, whose characters
    // may move when another text is added.
    return c.pool.at(quint32(c.i32[size_t(rowId)]));
}

bool RecordSet::boolValue(int rowId, int col) const
{
    Q_ASSERT(m_cols[size_t(col)].type == FieldType::Boolean);
    return m_cols[size_t(col)].i32[size_t(rowId)] != 0;
}

// Gives the order compareValues would give for two cells of one column, nulls first, but works on
// the stored numbers and views without making variants.
int RecordSet::compareCells(int rowA, int rowB, int col, bool caseInsensitive) const
{
    const Column &c = m_cols[size_t(col)];
    const size_t a = size_t(rowA), b = size_t(rowB);
    const bool an = c.nulls[a], bn = c.nulls[b];
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean: return threeWay(c.i32[a], c.i32[b]);
    case FieldType::BigInt:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return threeWay(c.i64[a], c.i64[b]);
    case FieldType::Float: return threeWay(c.f64[a], c.f64[b]);
    // The units alone say nothing about the order: 15 units at scale 1 are 1.5, more than 20 units
    // at scale 2, which are 0.20.
    case FieldType::BCD: return Decimal(c.i64[a], c.scales[a]).compare(Decimal(c.i64[b], c.scales[b]));
    case FieldType::String: {
        const int r = c.pool.at(quint32(c.i32[a]))
                          .compare(c.pool.at(quint32(c.i32[b])), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    }
    return 0;
}

void RecordSet::setValue(int rowId, int col, const QVariant &v)
{
    QVariant conv;
    // Converted before anything changes, so a refused value leaves both the cell and the indexes
    // as they were.
    if (!convertToFieldType(v, m_fields.at(col), conv))
        throw std::invalid_argument(QStringLiteral("值“%1”不能存入字段“%2”(%3)")
                                        .arg(valueToText(v), m_fields[col].name, fieldTypeName(m_fields[col].type))
                                        .toStdString());
    // A deleted row is in no index. Putting it back into one here would make findRows return it.
    const bool live = !m_deleted[size_t(rowId)];
    if (live)
        for (auto &ix : m_indexes)
            if (ix->cols.contains(col))
                indexErase(*ix, rowId);
    // Has to stand between the two loops: the erasing reads the old cell for its key, and the
    // inserting reads the new one.
    storeConverted(size_t(rowId), col, conv);
    ++m_generation;
    if (live)
        for (auto &ix : m_indexes)
            if (ix->cols.contains(col))
                indexInsert(*ix, rowId);
    emit m_notifier->rowChanged(rowId);
}

// Opens a null row at the end to be filled cell by cell. It is not yet counted, indexed or
// signalled; commit does that. Until then no other row may be appended, because an abandoned
// writer cuts the columns back to where its own row began.
RecordSet::RowWriter::RowWriter(RecordSet &rs) : m_rs(rs), m_row(rs.m_deleted.size())
{
    m_rs.pushNullRow();
}

RecordSet::RowWriter::~RowWriter()
{
    if (!m_done)
        m_rs.truncateRows(m_row);
}

// Stores the value as given, with no conversion or range check, so it must fit the column's type.
// Columns that are not set stay null.
void RecordSet::RowWriter::setInt(int col, qint64 v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    if (c.type == FieldType::BigInt)
        c.i64[m_row] = v;
    else
        c.i32[m_row] = qint32(v);
    c.nulls[m_row] = false;
}

void RecordSet::RowWriter::setDouble(int col, double v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    c.f64[m_row] = v;
    c.nulls[m_row] = false;
}

// Keeps the scale of the given decimal. Unlike toBcd it does not bring the value to the field's
// declared scale, so the caller does that first.
void RecordSet::RowWriter::setDecimal(int col, const Decimal &v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    c.i64[m_row] = v.units();
    c.scales[m_row] = qint8(v.scale());
    c.nulls[m_row] = false;
}

// Date and DateTime columns take milliseconds since the epoch, as msecsOf counts them, and Time
// columns milliseconds since midnight. A Date needs whole days, since compareCells compares the
// full number.
void RecordSet::RowWriter::setMsecs(int col, qint64 v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    c.i64[m_row] = v;
    c.nulls[m_row] = false;
}

void RecordSet::RowWriter::setText(int col, QStringView v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    c.i32[m_row] = qint32(c.pool.intern(v));
    c.nulls[m_row] = false;
}

// Repeats the text this column interned last, without hashing or comparing it. At least one text
// must have been interned before, and it counts even if the row it was meant for was abandoned.
void RecordSet::RowWriter::setLastText(int col)
{
    Column &c = m_rs.m_cols[size_t(col)];
    Q_ASSERT(c.type == FieldType::String && c.pool.starts.size() > 1);
    c.i32[m_row] = qint32(c.pool.last);
    c.nulls[m_row] = false;
}

void RecordSet::RowWriter::setBool(int col, bool v)
{
    Column &c = m_rs.m_cols[size_t(col)];
    c.i32[m_row] = v ? 1 : 0;
    c.nulls[m_row] = false;
}

int RecordSet::RowWriter::commit()
{
    if (!m_done) {
        // Set before the row is finished, so the destructor leaves it in place even if something
        // throws on the way. A second commit only returns the id again.
        m_done = true;
        m_rs.finishAppend(int(m_row));
    }
    return int(m_row);
}

// Ids out of range and rows already deleted are ignored, so the live count falls once per row. The
// cells stay in place, and other rows keep their ids.
void RecordSet::deleteRow(int rowId)
{
    if (rowId < 0 || rowId >= rowCapacity() || m_deleted[size_t(rowId)])
        return;
    for (auto &ix : m_indexes)
        indexErase(*ix, rowId);
    m_deleted[size_t(rowId)] = true;
    --m_live;
    ++m_generation;
    emit m_notifier->rowDeleted(rowId);
}

void RecordSet::deleteRows(const std::vector<int> &rowIds)
{
    int marked = 0;
    // The mark set here also catches an id given twice: 3, 3 and 7 count as two rows.
    for (int rowId : rowIds) {
        if (rowId < 0 || rowId >= rowCapacity() || m_deleted[size_t(rowId)])
            continue;
        m_deleted[size_t(rowId)] = true;
        ++marked;
    }
    if (marked == 0)
        return;
    m_live -= marked;
    ++m_generation;
    // Each index sheds its deleted rows in one sweep: erasing them one by one would move the
    // rest of a large bucket once per row.
    auto sweep = [this](std::vector<int> &rows) {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return m_deleted[size_t(r)]; }),
                   rows.end());
    };
    // The rows must be marked before this, as the sweep goes by the marks. Removing in place keeps
    // the remaining ids in ascending order.
    for (auto &ix : m_indexes) {
        for (auto it = ix->map.begin(); it != ix->map.end();) {
            sweep(it.value());
            it = it.value().empty() ? ix->map.erase(it) : std::next(it);
        }
        for (auto it = ix->ints.begin(); it != ix->ints.end();) {
            sweep(it.value());
            it = it.value().empty() ? ix->ints.erase(it) : std::next(it);
        }
        sweep(ix->nulls);
    }
    // One signal stands for the whole batch and carries no ids, unlike the one from deleteRow.
    emit m_notifier->rowsDeleted();
}

// Returns the index for these columns, building it from the live rows the first time. The order of
// the columns is part of the match, so {1, 2} and {2, 1} get an index each. The reference stays
// good when more indexes are added, since each lives in its own allocation.
RecordSet::Index &RecordSet::indexFor(const QVector<int> &cols, bool ci) const
{
    bool anyText = false;
    for (int c : cols)
        anyText = anyText || m_fields.at(c).type == FieldType::String;
    if (!anyText)
        ci = false;   // case does not matter for other types: share one index
    for (auto &ix : m_indexes)
        if (ix->cols == cols && ix->ci == ci)
            return *ix;
    auto ix = std::make_unique<Index>();
    ix->cols = cols;
    ix->ci = ci;
    ix->integral = cols.size() == 1 && isWholeNumberType(m_fields.at(cols.front()).type);
    if (ix->integral)
        ix->ints.reserve(m_live);
    else
        ix->map.reserve(m_live);
    // Going up through the ids lets each list be filled by appending and still come out sorted.
    for (int r = 0; r < rowCapacity(); ++r) {
        if (m_deleted[size_t(r)])
            continue;
        if (ix->integral) {
            const int c = cols.front();
            (isNull(r, c) ? ix->nulls : ix->ints[intValue(r, c)]).push_back(r);
        } else {
            ix->map[makeKey(*this, r, cols, ci)].push_back(r);
        }
    }
    m_indexes.push_back(std::move(ix));
    return *m_indexes.back();
}

// The ids of the live rows whose cells equal the key, ascending. The list belongs to the index: a
// later change to the rows may alter or remove it, so a caller that changes rows while walking the
// list needs a copy. A key with the wrong number of values finds nothing.
const std::vector<int> &RecordSet::findRows(const QVector<int> &cols, const QVariantList &key,
                                            bool caseInsensitive) const
{
    static const std::vector<int> none;
    if (cols.isEmpty() || key.size() != cols.size())
        return none;
    Index &ix = indexFor(cols, caseInsensitive);
    if (ix.integral) {
        // Null finds the rows whose cell is null, as it also does in the text index through the
        // null mark.
        if (!key[0].isValid() || key[0].isNull())
            return ix.nulls;
        qint64 n = 0;
        if (!wholeNumberKey(key[0], n))
            return none;
        auto it = ix.ints.constFind(n);
        return it == ix.ints.constEnd() ? none : it.value();
    }
    QString k;
    for (int i = 0; i < cols.size(); ++i) {
        // A key part is compared by its text, so a Date column is found by a date or by the text
        // "2024-01-02" alike. Case is folded for String columns only, as makeKey does.
        k += keyPart(key[i], ix.ci && m_fields.at(cols[i]).type == FieldType::String);
        k += QChar(0x1F);
    }
    auto it = ix.map.constFind(k);
    return it == ix.map.constEnd() ? none : it.value();
}
