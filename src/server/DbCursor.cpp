#include "DbCursor.h"
#include "DbStatement_p.h"
#include "ServerDb.h"
#include <QSqlField>
#include <QStringDecoder>
#include <cstdlib>

namespace {

// PostgreSQL's type numbers (pg_type.oid) that are read as other than text.
constexpr Oid pgBool = 16, pgBytea = 17, pgInt8 = 20, pgInt2 = 21, pgInt4 = 23, pgOid = 26,
              pgFloat4 = 700, pgFloat8 = 701, pgDate = 1082;

// A whole number as PostgreSQL writes it (sign, digits); stops at anything else, as strtoll.
qint64 pgInteger(const char *v)
{
    const bool negative = *v == '-';
    if (negative || *v == '+')
        ++v;
    quint64 n = 0;
    for (; unsigned(*v - '0') < 10u; ++v)
        n = n * 10 + quint64(*v - '0');
    return negative ? qint64(0 - n) : qint64(n);
}

// UTF-8 into a reused buffer: ASCII widened byte by byte, the rest through the decoder.
QStringView decodeInto(const char *bytes, qsizetype length, QString &buffer)
{
    if (buffer.size() < length)
        buffer.resize(length);
    QChar *out = buffer.data();
    qsizetype i = 0;
    for (; i < length && uchar(bytes[i]) < 0x80; ++i)
        out[i] = QLatin1Char(bytes[i]);
    if (i == length)
        return QStringView(out, length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar *end = decoder.appendToBuffer(out + i, QByteArrayView(bytes + i, length - i));
    return QStringView(out, end - out);
}

} // namespace

DbCursor::DbCursor(DbStatement *cached, std::unique_ptr<DbStatement> own)
    : m_cached(cached), m_own(std::move(own)), m_st(cached ? cached : m_own.get())
{
}

DbCursor::DbCursor(DbCursor &&other) noexcept
    : m_cached(other.m_cached), m_own(std::move(other.m_own)), m_st(other.m_st)
{
    other.m_cached = nullptr;
    other.m_st = nullptr;
}

DbCursor::~DbCursor()
{
    if (!m_st)
        return;
    m_st->reset();
    if (m_cached)
        m_cached->busy = false;
}

bool DbCursor::next()
{
    DbStatement &s = *m_st;
    if (s.m_pg) {
        if (s.m_pgRow < s.m_pgRows)
            ++s.m_pgRow;
        s.m_row = s.m_pgRow < s.m_pgRows;
        return s.m_row;
    }
    if (s.m_ahead) {
        s.m_ahead = false;
        s.m_row = true;
        return true;
    }
    s.m_row = !s.m_done && s.step();
    return s.m_row;
}

QVariant DbCursor::value(int i) const
{
    const DbStatement &s = *m_st;
    if (s.m_pg) {
        if (s.pgNull(i))
            return QVariant();
        // As the driver types them, save whole numbers, which come as qlonglong as on SQLite.
        const char *v = s.pgValue(i);
        switch (PQftype(s.m_res, i)) {
        case pgBool:
            return QVariant(*v == 't');
        case pgInt2: case pgInt4: case pgInt8: case pgOid:
            return QVariant(qlonglong(pgInteger(v)));
        case pgFloat4: case pgFloat8:
            return QVariant(std::strtod(v, nullptr));
        case pgDate: {
            const QDate d = ServerDb::toDate(QVariant(QString::fromLatin1(v)));
            return d.isValid() ? QVariant(d) : QVariant(QString::fromLatin1(v));
        }
        case pgBytea: {
            size_t n = 0;
            unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
            QByteArray b(reinterpret_cast<const char *>(raw), qsizetype(n));
            PQfreemem(raw);
            return QVariant(b);
        }
        default:
            return QVariant(text(i));
        }
    }
    if (!s.m_row)
        return QVariant();
    switch (sqlite3_column_type(s.m_st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s.m_st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s.m_st, i));
    case SQLITE_TEXT:
        return QVariant(text(i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(s.m_st, i)), sqlite3_column_bytes(s.m_st, i)));
    default:
        return QVariant();
    }
}

bool DbCursor::isNull(int i) const
{
    const DbStatement &s = *m_st;
    if (s.m_pg)
        return s.pgNull(i);
    return !s.m_row || sqlite3_column_type(s.m_st, i) == SQLITE_NULL;
}

qint64 DbCursor::integer(int i) const
{
    const DbStatement &s = *m_st;
    if (s.m_pg) {
        if (s.pgNull(i))
            return 0;
        const char *v = s.pgValue(i);
        if (PQftype(s.m_res, i) == pgBool)
            return *v == 't' ? 1 : 0;
        return pgInteger(v);
    }
    return s.m_row ? sqlite3_column_int64(s.m_st, i) : 0;
}

QString DbCursor::text(int i) const
{
    const DbStatement &s = *m_st;
    if (s.m_pg) {
        if (s.pgNull(i))
            return QString();
        if (PQftype(s.m_res, i) == pgBool)
            return *s.pgValue(i) == 't' ? QStringLiteral("true") : QStringLiteral("false");
        return QString::fromUtf8(s.pgValue(i), PQgetlength(s.m_res, s.m_pgRow, i));
    }
    if (!s.m_row || sqlite3_column_type(s.m_st, i) == SQLITE_NULL)
        return QString();
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s.m_st, i));
    return QString::fromUtf8(t, sqlite3_column_bytes(s.m_st, i));
}

QStringView DbCursor::text(int i, QString &buffer) const
{
    const DbStatement &s = *m_st;
    if (s.m_pg) {
        if (s.pgNull(i))
            return QStringView();
        if (PQftype(s.m_res, i) == pgBool)
            return *s.pgValue(i) == 't' ? u"true" : u"false";
        return decodeInto(s.pgValue(i), PQgetlength(s.m_res, s.m_pgRow, i), buffer);
    }
    if (!s.m_row || sqlite3_column_type(s.m_st, i) == SQLITE_NULL)
        return QStringView();
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s.m_st, i));
    return decodeInto(t, sqlite3_column_bytes(s.m_st, i), buffer);
}

QDate DbCursor::date(int i) const
{
    const DbStatement &s = *m_st;
    if (isNull(i))
        return QDate();
    const QDate d = s.m_pg ? isoDate(s.pgValue(i), PQgetlength(s.m_res, s.m_pgRow, i))
                  : sqlite3_column_type(s.m_st, i) == SQLITE_TEXT
                      ? isoDate(reinterpret_cast<const char *>(sqlite3_column_text(s.m_st, i)), sqlite3_column_bytes(s.m_st, i))
                      : QDate();
    // Anything but the plain form is read as toDate() reads it.
    return d.isValid() ? d : ServerDb::toDate(value(i));
}

QSqlRecord DbCursor::record() const
{
    const DbStatement &s = *m_st;
    QSqlRecord r;
    if (s.m_pg) {
        const int n = s.m_res ? PQnfields(s.m_res) : 0;
        for (int i = 0; i < n; ++i)
            r.append(QSqlField(QString::fromUtf8(PQfname(s.m_res, i))));
        return r;
    }
    const int n = sqlite3_column_count(s.m_st);
    for (int i = 0; i < n; ++i)
        r.append(QSqlField(QString::fromUtf8(sqlite3_column_name(s.m_st, i))));
    return r;
}

qint64 DbCursor::rowsAffected() const
{
    return m_st->m_changes;
}
