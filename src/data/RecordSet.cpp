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
    const QByteArray b = s.trimmed().toLatin1();
    if (b.isEmpty())
        return false;
    const char *first = b.constData();
    const char *last = first + b.size();
    if (*first == '+')
        ++first;
    auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(out);
}

QDateTime parseDateTimeText(QStringView text)
{
    const QString s = text.trimmed().toString();
    static const char *const formats[] = {
        "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
        "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyyMMdd",
    };
    for (const char *f : formats) {
        const QString fs = QString::fromLatin1(f);
        if (fs.size() != s.size() && !fs.contains(u'z'))
            continue;
        QDateTime dt = QDateTime::fromString(s, fs);
        if (dt.isValid())
            return dt;
        if (!fs.contains(u'H')) {
            const QDate d = QDate::fromString(s, fs);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
    }
    return {};
}

QString shortestDouble(double d)
{
    char buf[64];
    std::to_chars_result r;
    const double a = std::fabs(d);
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

bool convertToFieldType(const QVariant &v, const FieldDef &f, QVariant &out)
{
    out = QVariant();
    if (!v.isValid() || v.isNull())
        return true;
    const int id = v.metaType().id();
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray;
    const QString text = isText ? v.toString() : QString();
    if (isText && f.type != FieldType::String && text.trimmed().isEmpty())
        return true;   // an empty text is null for every typed field
    const bool isDec = id == qMetaTypeId<Decimal>();

    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        qint64 n = 0;
        if (isText) {
            if (!parseInteger(text, n))
                return false;
        } else if (isDec) {
            const Decimal d = v.value<Decimal>();
            auto r = d.rescaled(0);
            if (!r || r->compare(d) != 0)
                return false;
            n = r->units();
        } else if (id == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
        } else if (isIntegerType(id)) {
            if (id == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return false;
            n = v.toLongLong();
        } else if (isNumberType(id)) {
            const double d = v.toDouble();
            if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
                return false;
            n = qint64(d);
        } else {
            return false;
        }
        if (f.type == FieldType::SmallInt) {
            if (n < -32768 || n > 32767)
                return false;
            out = int(n);
        } else if (f.type == FieldType::Integer) {
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                return false;
            out = int(n);
        } else {
            out = qlonglong(n);
        }
        return true;
    }
    case FieldType::Float: {
        double d = 0;
        if (isText) {
            if (!parseDouble(text, d))
                return false;
        } else if (isDec) {
            d = v.value<Decimal>().toDouble();
        } else if (isNumberType(id) || id == QMetaType::Bool) {
            d = v.toDouble();
            if (!std::isfinite(d))
                return false;
        } else if (id == QMetaType::QDate || id == QMetaType::QDateTime) {
            const std::optional<double> day = DayNumber::fromDateTime(
                id == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime());
            if (!day)
                return false;
            d = *day;
        } else {
            return false;
        }
        out = d;
        return true;
    }
    case FieldType::BCD: {
        std::optional<Decimal> d;
        if (isText)
            d = Decimal::parse(text);
        else if (isDec)
            d = v.value<Decimal>();
        else if (isIntegerType(id) || id == QMetaType::Bool)
            d = Decimal::fromInt(v.toLongLong());
        else if (isNumberType(id))
            d = Decimal::fromDouble(v.toDouble(), f.scale > 0 ? f.scale : 10);
        if (!d)
            return false;
        if (f.scale > 0 || f.precision > 0) {
            d = d->rescaled(f.scale);
            if (!d)
                return false;
        }
        if (!isText && !isDec && isNumberType(id) && !isIntegerType(id) && f.scale == 0 && f.precision == 0) {
            // Shortest form of a double with no declared scale.
            d = Decimal::parse(shortestDouble(v.toDouble()));
            if (!d)
                return false;
        }
        out = QVariant::fromValue(*d);
        return true;
    }
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Time: {
        QDateTime dt;
        QTime t;
        if (id == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (id == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (id == QMetaType::QTime)
            t = v.toTime();
        else if (isText) {
            dt = parseDateTimeText(text);
            if (!dt.isValid() && f.type == FieldType::Time) {
                t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
                if (!t.isValid())
                    t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss.zzz"));
            }
        } else if (isNumberType(id)) {
            dt = DayNumber::toDateTime(v.toDouble()).value_or(QDateTime());
        }
        if (f.type == FieldType::Time) {
            if (!t.isValid() && dt.isValid())
                t = dt.time();
            if (!t.isValid())
                return false;
            out = t;
            return true;
        }
        if (!dt.isValid())
            return false;
        if (f.type == FieldType::Date)
            out = dt.date();
        else
            out = dt;
        return true;
    }
    case FieldType::String:
        out = isText ? text : valueToText(v);
        return true;
    case FieldType::Boolean: {
        if (id == QMetaType::Bool) {
            out = v.toBool();
            return true;
        }
        if (isText) {
            const QString s = text.trimmed().toLower();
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
        if (isNumberType(id) || isDec) {
            out = isDec ? !v.value<Decimal>().isZero() : v.toDouble() != 0;
            return true;
        }
        return false;
    }
    }
    return false;
}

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
        if (isIntegerType(ia) && isIntegerType(ib)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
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
        const QDateTime x = ia == QMetaType::QDate ? QDateTime(a.toDate(), QTime(0, 0)) : a.toDateTime();
        const QDateTime y = ib == QMetaType::QDate ? QDateTime(b.toDate(), QTime(0, 0)) : b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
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
    if (!v.isValid() || v.isNull())
        return QStringLiteral("\x01");
    QString s = valueToText(v);
    return ci ? s.toCaseFolded() : s;
}

QString makeKey(const RecordSet &rs, int row, const QVector<int> &cols, bool ci)
{
    QString k;
    for (int c : cols) {
        const FieldDef &f = rs.field(c);
        k += keyPart(rs.value(row, c), ci && f.type == FieldType::String);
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
    if (!ok || QString::number(n) != text)
        return false;
    out = n;
    return true;
}
} // namespace

void RecordSet::indexInsert(Index &ix, int row) const
{
    if (ix.integral) {
        const QVariant &v = value(row, ix.cols.front());
        insertSorted(v.isNull() ? ix.nulls : ix.ints[v.toLongLong()], row);
        return;
    }
    insertSorted(ix.map[makeKey(*this, row, ix.cols, ix.ci)], row);
}

void RecordSet::indexErase(Index &ix, int row) const
{
    if (ix.integral) {
        const QVariant &v = value(row, ix.cols.front());
        if (v.isNull()) {
            eraseValue(ix.nulls, row);
            return;
        }
        auto it = ix.ints.find(v.toLongLong());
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
}

RecordSet::~RecordSet() = default;

RecordSet::Ptr RecordSet::create(QVector<FieldDef> fields)
{
    return Ptr(new RecordSet(std::move(fields)));
}

int RecordSet::fieldIndex(QStringView name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int RecordSet::appendRow(const QVariantList &values)
{
    std::vector<QVariant> row(size_t(m_fields.size()));
    for (int i = 0; i < values.size() && i < m_fields.size(); ++i) {
        if (!convertToFieldType(values[i], m_fields[i], row[size_t(i)]))
            throw std::invalid_argument(QStringLiteral("值“%1”不能存入字段“%2”(%3)")
                                            .arg(valueToText(values[i]), m_fields[i].name,
                                                 fieldTypeName(m_fields[i].type))
                                            .toStdString());
    }
    const int id = int(m_rows.size());
    m_rows.push_back(std::move(row));
    m_deleted.push_back(false);
    ++m_live;
    ++m_generation;
    for (auto &ix : m_indexes)
        indexInsert(*ix, id);
    emit m_notifier->rowAppended(id);
    return id;
}

void RecordSet::setValue(int rowId, int col, const QVariant &v)
{
    QVariant conv;
    if (!convertToFieldType(v, m_fields.at(col), conv))
        throw std::invalid_argument(QStringLiteral("值“%1”不能存入字段“%2”(%3)")
                                        .arg(valueToText(v), m_fields[col].name, fieldTypeName(m_fields[col].type))
                                        .toStdString());
    const bool live = !m_deleted[size_t(rowId)];
    if (live)
        for (auto &ix : m_indexes)
            if (ix->cols.contains(col))
                indexErase(*ix, rowId);
    m_rows[size_t(rowId)][size_t(col)] = conv;
    ++m_generation;
    if (live)
        for (auto &ix : m_indexes)
            if (ix->cols.contains(col))
                indexInsert(*ix, rowId);
    emit m_notifier->rowChanged(rowId);
}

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
    for (auto &ix : m_indexes) {
        for (auto it = ix->map.begin(); it != ix->map.end();) {
            std::vector<int> &rows = it.value();
            rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return m_deleted[size_t(r)]; }),
                       rows.end());
            if (rows.empty())
                it = ix->map.erase(it);
            else
                ++it;
        }
    }
    emit m_notifier->rowsDeleted();
}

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
    for (int r = 0; r < rowCapacity(); ++r) {
        if (m_deleted[size_t(r)])
            continue;
        if (ix->integral) {
            const QVariant &v = value(r, cols.front());
            (v.isNull() ? ix->nulls : ix->ints[v.toLongLong()]).push_back(r);
        } else {
            ix->map[makeKey(*this, r, cols, ci)].push_back(r);
        }
    }
    m_indexes.push_back(std::move(ix));
    return *m_indexes.back();
}

const std::vector<int> &RecordSet::findRows(const QVector<int> &cols, const QVariantList &key,
                                            bool caseInsensitive) const
{
    static const std::vector<int> none;
    if (cols.isEmpty() || key.size() != cols.size())
        return none;
    Index &ix = indexFor(cols, caseInsensitive);
    if (ix.integral) {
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
        k += keyPart(key[i], ix.ci && m_fields.at(cols[i]).type == FieldType::String);
        k += QChar(0x1F);
    }
    auto it = ix.map.constFind(k);
    return it == ix.map.constEnd() ? none : it.value();
}
