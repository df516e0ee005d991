#include "DbStatement_p.h"
#include "ServerDb.h"
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// "?" placeholders as PostgreSQL's "$n", outside quoted texts, names and comments.
QByteArray pgPlaceholders(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    char quote = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < in.size() && in.at(i + 1) == '-') {
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype to = end < 0 ? in.size() : end;
            out += in.mid(i, to - i);
            i = to - 1;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

DbError pgError(const PGresult *res, PGconn *conn)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    DbError::Kind kind = DbError::Kind::Other;
    if (code == "23505")
        kind = DbError::Kind::UniqueViolation;
    else if (code == "40P01" || code == "40001" || code == "55P03")
        kind = DbError::Kind::Conflict;   // deadlock, serialization failure, lock not available
    else if (code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03" || PQstatus(conn) == CONNECTION_BAD)
        kind = DbError::Kind::Unavailable;   // connection failures, the server shutting down or starting
    const char *message = res ? PQresultErrorMessage(res) : nullptr;
    std::string text = message && *message ? message : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return DbError(text, kind);
}

bool pgOk(const PGresult *res)
{
    const ExecStatusType s = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

// The values as PostgreSQL's text forms (bytes in binary form), null where null.
struct PgParams
{
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    explicit PgParams(const QVariantList &binds)
    {
        const size_t n = size_t(binds.size());
        texts.resize(n);
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const QVariant &v = binds.at(qsizetype(i));
            if (!v.isValid() || v.isNull()) {
                values[i] = nullptr;
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Bool:   // read by an integer column as by a boolean one
                texts[i] = v.toBool() ? "1" : "0";
                break;
            case QMetaType::Double: case QMetaType::Float:
                texts[i] = QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case QMetaType::QByteArray:
                texts[i] = v.toByteArray();
                formats[i] = 1;
                break;
            case QMetaType::QDate:
                texts[i] = v.toDate().toString(Qt::ISODate).toLatin1();
                break;
            case QMetaType::QDateTime:
                texts[i] = v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
                break;
            default:
                texts[i] = v.toString().toUtf8();
                break;
            }
            values[i] = texts[i].constData();
            lengths[i] = int(texts[i].size());
        }
    }
};


} // namespace

DbStatement::~DbStatement()
{
    if (m_st)
        sqlite3_finalize(m_st);
    if (m_res)
        PQclear(m_res);
}

std::unique_ptr<DbStatement> DbStatement::sqlite(sqlite3 *handle, const QString &sql, bool keep)
{
    std::unique_ptr<DbStatement> s(new DbStatement);
    s->m_handle = handle;
    if (sqlite3_prepare16_v3(handle, sql.utf16(), int(sql.size() * 2), keep ? SQLITE_PREPARE_PERSISTENT : 0, &s->m_st,
                             nullptr) != SQLITE_OK || !s->m_st)
        throw s->sqliteError();
    return s;
}

std::unique_ptr<DbStatement> DbStatement::postgres(PGconn *connection, const QString &sql, const QByteArray &name)
{
    std::unique_ptr<DbStatement> s(new DbStatement);
    s->m_pg = connection;
    s->m_pgSql = pgPlaceholders(sql);
    if (name.isEmpty())
        return s;
    requireIdle(connection);
    PGresult *res = PQprepare(connection, name.constData(), s->m_pgSql.constData(), 0, nullptr);
    if (!pgOk(res)) {
        const DbError e = pgError(res, connection);
        PQclear(res);
        throw e;
    }
    PQclear(res);
    s->m_pgName = name;
    return s;
}

void DbStatement::requireIdle(PGconn *connection)
{
    if (PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        throw DbError("a statement is still being read on this connection");
}

void DbStatement::pgCommand(PGconn *connection, const char *command)
{
    requireIdle(connection);
    PGresult *res = PQexec(connection, command);
    if (!pgOk(res)) {
        const DbError e = pgError(res, connection);
        PQclear(res);
        throw e;
    }
    PQclear(res);
}

DbError DbStatement::sqliteError() const
{
    const int code = sqlite3_extended_errcode(m_handle);
    DbError::Kind kind = DbError::Kind::Other;
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        kind = DbError::Kind::UniqueViolation;
    else if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        kind = DbError::Kind::Conflict;
    return DbError(sqlite3_errmsg(m_handle), kind);
}

void DbStatement::reset()
{
    if (m_st) {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    if (m_res) {
        PQclear(m_res);
        m_res = nullptr;
    }
    m_pgRow = -1;
    m_pgRows = 0;
    m_changes = 0;
    m_ahead = m_row = m_done = false;
}

void DbStatement::bind(int i, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_st, i);
    } else {
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_st, i, v.toLongLong());
            break;
        case QMetaType::Double: case QMetaType::Float:
            rc = sqlite3_bind_double(m_st, i, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(m_st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Texts, and dates as ISO text, as the driver binds them.
            const QString t = v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                              : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                                    : v.toString();
            rc = sqlite3_bind_text16(m_st, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw sqliteError();
}

bool DbStatement::step()
{
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        m_done = true;
        return false;
    }
    const DbError e = sqliteError();
    sqlite3_reset(m_st);
    m_done = true;
    throw e;
}

void DbStatement::run(const QVariantList &binds, std::span<const char *const> first)
{
    if (m_st) {
        for (int i = 0; i < binds.size(); ++i)
            bind(i + 1, binds.at(i));
        // Run to the first row, as the driver does: a change happens here.
        m_ahead = step();
        m_changes = sqlite3_changes(m_handle);
        return;
    }
    PGconn *conn = m_pg;
    requireIdle(conn);
    const PgParams p(binds);
    const int n = int(binds.size());
    const auto send = [&] {
        return m_pgName.isEmpty()
                   ? PQsendQueryParams(conn, m_pgSql.constData(), n, nullptr, p.values.data(), p.lengths.data(),
                                       p.formats.data(), 0)
                   : PQsendQueryPrepared(conn, m_pgName.constData(), n, p.values.data(), p.lengths.data(),
                                         p.formats.data(), 0);
    };
    PGresult *res = nullptr;
    if (!first.empty()) {
        // The commands go out with the statement: one round trip for all.
        if (PQenterPipelineMode(conn) != 1)
            throw pgError(nullptr, conn);
        bool sent = true;
        for (const char *command : first)
            sent = sent && PQsendQueryParams(conn, command, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        sent = sent && send() == 1 && PQpipelineSync(conn) == 1;
        std::vector<PGresult *> firsts(first.size(), nullptr);
        bool broken = !sent;
        if (sent) {
            // Each statement's results end with a null; then comes the sync's own.
            for (size_t i = 0; i <= first.size(); ++i) {
                PGresult **into = i < first.size() ? &firsts[i] : &res;
                while (PGresult *r = PQgetResult(conn)) {
                    if (!*into)
                        *into = r;
                    else
                        PQclear(r);
                }
                broken = broken || !*into;
            }
            PGresult *sync = PQgetResult(conn);
            broken = broken || !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
            PQclear(sync);
        }
        const bool left = PQexitPipelineMode(conn) == 1;
        // The first command that failed is the one to tell (the rest were skipped).
        const auto failed = std::find_if(firsts.begin(), firsts.end(), [](const PGresult *r) { return !pgOk(r); });
        if (broken || !left || failed != firsts.end()) {
            const DbError err = pgError(failed != firsts.end() ? *failed : res, conn);
            for (PGresult *r : firsts)
                PQclear(r);
            PQclear(res);
            throw err;
        }
        for (PGresult *r : firsts)
            PQclear(r);
    } else {
        if (send() != 1)
            throw pgError(nullptr, conn);
        while (PGresult *r = PQgetResult(conn)) {
            if (!res)
                res = r;
            else
                PQclear(r);
        }
    }
    if (!pgOk(res)) {
        const DbError err = pgError(res, conn);
        PQclear(res);
        throw err;
    }
    m_res = res;
    m_pgRow = -1;
    m_pgRows = PQntuples(res);
    m_changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
}
