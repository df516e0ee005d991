#include "ServerDb.h"
#include "CursorResult_p.h"
#include "DbStatement_p.h"
#include "ServerSchema.h"
#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
QAtomicInt g_connectionSerial;
}

ServerDb::ServerDb()
    : m_name(QStringLiteral("qyAppServer-%1").arg(g_connectionSerial.fetchAndAddOrdered(1)))
{
}

ServerDb::~ServerDb()
{
    close();
}

QSqlDatabase ServerDb::database() const
{
    // The false keeps this look-up from opening the connection by itself; open() alone decides
    // when that happens.
    return QSqlDatabase::database(m_name, false);
}

bool ServerDb::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

bool ServerDb::connectionLost()
{
    auto *conn = static_cast<PGconn *>(m_pg);
    if (!conn || m_inTransaction)
        return false;
    // An idle connection has nothing to read: a server that ended it (shut down, restarted,
    // the backend terminated) has sent its last words and closed it.
    // Those words and the end of the connection may be read apart: read on while there is more.
    pollfd p{PQsocket(conn), POLLIN, 0};
    bool spoke = false;
    for (int reads = 0; reads < 4 && PQstatus(conn) == CONNECTION_OK && p.fd >= 0 && ::poll(&p, 1, 0) > 0; ++reads) {
        spoke = true;
        PQconsumeInput(conn);
    }
    // Nothing else comes unasked between statements here (no LISTEN): words without the end
    // read yet (a terminated backend's notice) mean the end all the same.
    return spoke || PQstatus(conn) == CONNECTION_BAD;
}

void ServerDb::releaseThread()
{
    if (m_driver && m_driver->thread() == QThread::currentThread())
        m_driver->moveToThread(nullptr);
}

void ServerDb::takeThread()
{
    // An object of no thread may be pulled into the calling one.
    if (m_driver && !m_driver->thread())
        m_driver->moveToThread(QThread::currentThread());
}

void ServerDb::close()
{
    m_driver = nullptr;
    m_statements.clear();
    m_sqlite = nullptr;
    m_pg = nullptr;
    m_pgBeginPending = false;
    m_pgOnePlan = false;
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_inTransaction = false;
}

bool ServerDb::open(const QString &specText, QString *error, int upToVersion, Create create)
{
    close();
    DatabaseSpec spec;
    if (!DatabaseSpec::parse(specText, spec, error))
        return false;
    m_postgres = spec.kind == DatabaseSpec::Kind::PostgreSQL;
    if (!m_postgres && spec.path != QLatin1String(":memory:") && !QFileInfo::exists(spec.path)) {
        if (create == Create::Never) {
            if (error) *error = QStringLiteral("the database %1 does not exist").arg(spec.path);
            return false;
        }
        // Created here, so that it is the owner's alone from its first byte; SQLite gives its
        // journal and WAL files the mode of the database file.
        const int fd = ::open(QFile::encodeName(spec.path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            if (error) *error = QStringLiteral("cannot create %1: %2").arg(spec.path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (!db.isValid()) {
            if (error) *error = QStringLiteral("the Qt SQL driver for this database is not installed");
            QSqlDatabase::removeDatabase(m_name);
            return false;
        }
        if (m_postgres) {
            db.setHostName(spec.host);
            if (spec.port > 0) db.setPort(spec.port);
            db.setUserName(spec.user);
            if (!spec.password.isEmpty()) db.setPassword(spec.password);
            db.setDatabaseName(spec.database);
        } else {
            db.setDatabaseName(spec.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(defaultBusyMs()));
        }
        // NUMERIC columns come back as exact text, never as double.
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!db.open()) {
            if (error) *error = db.lastError().text();
            db = QSqlDatabase();
            close();
            return false;
        }
        m_driver = db.driver();
        if (!m_postgres) {
            const QVariant h = db.driver()->handle();
            if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                m_sqlite = *static_cast<sqlite3 *const *>(h.constData());
            if (!m_sqlite) {
                if (error) *error = QStringLiteral("the Qt SQL driver for SQLite gives no connection handle");
                db = QSqlDatabase();
                close();
                return false;
            }
        } else {
            const QVariant h = db.driver()->handle();
            // The driver names the handle by libpq's struct (pg_conn*, the type behind PGconn).
            if (h.isValid() && (qstrcmp(h.typeName(), "pg_conn*") == 0 || qstrcmp(h.typeName(), "PGconn*") == 0))
                m_pg = *static_cast<PGconn *const *>(h.constData());
            if (!m_pg) {
                if (error) *error = QStringLiteral("the Qt SQL driver for PostgreSQL gives no connection handle");
                db = QSqlDatabase();
                close();
                return false;
            }
        }
    }
    try {
        if (!m_postgres) {
            queryOnce(QStringLiteral("PRAGMA foreign_keys = ON"));
            // Readers and one writer at a time without blocking each other; switching the mode
            // needs a lock, so it is done only once per file.
            bool wal = false;
            {
                Cursor q = queryOnce(QStringLiteral("PRAGMA journal_mode"));
                wal = q.next() && q.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            }
            if (!wal && spec.path != QLatin1String(":memory:"))
                queryOnce(QStringLiteral("PRAGMA journal_mode = WAL"));
        } else if (m_lockWaitMs >= 0) {
            queryOnce(QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs));
        }
    } catch (const DbError &e) {
        if (error) *error = QString::fromUtf8(e.what());
        close();
        return false;
    }
    if (upToVersion != kSchemaChecked
        && !ServerSchema::upgrade(*this, upToVersion < 0 ? latestSchemaVersion() : upToVersion, error)) {
        close();
        return false;
    }
    return true;
}

int ServerDb::latestSchemaVersion()
{
    return ServerSchema::latestVersion();
}

int ServerDb::schemaVersion()
{
    return ServerSchema::version(*this);
}

std::unique_ptr<DbStatement> ServerDb::prepare(const QString &sql, bool keep)
{
    if (m_sqlite)
        return DbStatement::sqlite(static_cast<sqlite3 *>(m_sqlite), sql, keep);
    if (!m_pg)
        throw DbError("the database is not open");
    // A kept statement is prepared under a name; one run once goes by its text.
    return DbStatement::postgres(static_cast<PGconn *>(m_pg), sql,
                                 keep ? "qy_" + QByteArray::number(++m_pgNames) : QByteArray());
}

ServerDb::Cursor ServerDb::run(DbStatement *cached, std::unique_ptr<DbStatement> own, const QVariantList &binds, Plan plan)
{
    Cursor c(cached, std::move(own));
    // Sent before the statement, in its round trip.
    const char *first[3];
    size_t n = 0;
    if (m_pgBeginPending) {
        m_pgBeginPending = false;
        first[n++] = m_pgBegin;
    }
    if (m_pg) {
        if (++m_runs >= m_nextReplan) {
            m_nextReplan *= 2;
            ++m_replans;
            first[n++] = "DISCARD PLANS";
        }
        // Local to the transaction: its end gives the connection its own way back.
        const bool onePlan = plan == Plan::OneForAll && m_inTransaction;
        if (onePlan != m_pgOnePlan) {
            m_pgOnePlan = onePlan;
            first[n++] = onePlan ? "SET LOCAL plan_cache_mode = force_generic_plan" : "SET LOCAL plan_cache_mode TO DEFAULT";
        }
    }
    c.m_st->run(binds, std::span<const char *const>(first, n));
    return c;
}

ServerDb::Cursor ServerDb::query(const QString &sql, const QVariantList &binds)
{
    return query(sql, binds, Plan::AsFits);
}

ServerDb::Cursor ServerDb::query(const QString &sql, const QVariantList &binds, Plan plan)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end() && it->second->busy)
        return run(nullptr, prepare(sql, false), binds, plan);   // nested use of a statement being read
    if (it == m_statements.end()) {
        it = m_statements.emplace(sql, prepare(sql, true)).first;
        ++m_prepared;
    }
    DbStatement *st = it->second.get();
    st->busy = true;
    return run(st, nullptr, binds, plan);
}

ServerDb::Cursor ServerDb::queryOnce(const QString &sql, const QVariantList &binds)
{
    return run(nullptr, prepare(sql, false), binds);
}

QSqlQuery ServerDb::exec(const QString &sql, const QVariantList &binds)
{
    const QSqlDatabase db = database();
    return QSqlQuery(new CursorResult(db.driver(), sql, queryOnce(sql, binds)));
}

// Packs a list into one bound value, so that the SQL text, and with it the cached statement, is
// the same for lists of each length. The ids 3 and 17 become {3,17} or [3,17]; an empty list
// becomes {} or [].
QVariant ServerDb::idsValue(const QList<int> &ids) const
{
    // An array literal on PostgreSQL, a JSON array on SQLite.
    QByteArray text;
    text.reserve(ids.size() * 8 + 2);
    text += m_postgres ? '{' : '[';
    // The longest int, -2147483648, takes 11 characters and a zero, so 16 bytes are enough.
    char buf[16];
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            text += ',';
        const int n = std::snprintf(buf, sizeof buf, "%d", ids.at(i));
        text.append(buf, n);
    }
    text += m_postgres ? '}' : ']';
    return QString::fromLatin1(text);
}

QVariant ServerDb::textsValue(const QStringList &texts) const
{
    if (!m_postgres)
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
    // An array literal: every element quoted, its quotes and backslashes escaped.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (QChar c : texts.at(i)) {
            // The text a"b becomes "a\"b" between the braces. Since elements are quoted, an empty
            // text, a comma or the word NULL is also read as plain text.
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

int ServerDb::insertReturningId(const QString &sql, const QVariantList &binds)
{
    Cursor q = query(sql + QStringLiteral(" RETURNING l_id"), binds);
    if (!q.next())
        throw DbError("insert returned no id");
    return int(q.integer(0));
}

namespace {
// Milliseconds left before `until`, rounded up so that a wait given up has seen it pass; at
// least 1 (0 would mean no limit to PostgreSQL).
int msLeft(const QDeadlineTimer &until)
{
    const qint64 ms = (until.remainingTimeNSecs() + 999999) / 1000000 + 1;
    return int(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max()));
}

// SQLite calls this every thousand steps of a statement; non-zero interrupts it.
int pastDeadline(void *limit)
{
    return static_cast<const QDeadlineTimer *>(limit)->hasExpired() ? 1 : 0;
}
}

void ServerDb::begin(Mode mode)
{
    if (m_inTransaction)
        return;
    m_limit = m_nextLimit;
    m_nextLimit = QDeadlineTimer(QDeadlineTimer::Forever);
    const bool limited = !m_limit.isForever();
    if (m_pg) {
        // Sent with the transaction's first statement (or not at all, when none comes). A read
        // sees one snapshot throughout (the audit check reads its rows and then their head),
        // and changes nothing.
        m_pgBegin = mode == Mode::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
        m_pgBeginPending = true;
        m_pgOnePlan = false;
        m_inTransaction = true;
        if (limited) {
            // Local to the transaction: its end gives the connection its own waits back.
            const QString ms = QString::number(msLeft(m_limit));
            try {
                query(QStringLiteral("SELECT set_config('lock_timeout', ?, true), set_config('statement_timeout', ?, true)"),
                      {ms, ms});
            } catch (...) {
                rollback();
                throw;
            }
        }
        return;
    }
    if (limited) {
        sqlite3_busy_timeout(static_cast<sqlite3 *>(m_sqlite), msLeft(m_limit));
        sqlite3_progress_handler(static_cast<sqlite3 *>(m_sqlite), 1000, pastDeadline, &m_limit);
    }
    try {
        queryOnce(mode == Mode::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } catch (...) {
        endLimit();
        throw;
    }
    m_inTransaction = true;
}

void ServerDb::endLimit()
{
    if (m_limit.isForever())
        return;
    m_limit = QDeadlineTimer(QDeadlineTimer::Forever);
    if (m_sqlite) {
        sqlite3_progress_handler(static_cast<sqlite3 *>(m_sqlite), 0, nullptr, nullptr);
        sqlite3_busy_timeout(static_cast<sqlite3 *>(m_sqlite), defaultBusyMs());
    }
}

void ServerDb::runQuietly(const QString &sql)
{
    try {
        queryOnce(sql);
    } catch (const DbError &) {
    }
}

void ServerDb::commit()
{
    if (!m_inTransaction)
        return;
    // The caller looked at its deadline before COMMIT; the COMMIT itself is not cut short.
    endLimit();
    if (m_pg) {
        m_inTransaction = false;
        m_pgOnePlan = false;
        if (m_pgBeginPending) {   // nothing was read or changed
            m_pgBeginPending = false;
            return;
        }
        // A COMMIT that fails ends the transaction on PostgreSQL. One whose connection is lost
        // may have been carried out or not: not told as unavailable.
        try {
            DbStatement::pgCommand(static_cast<PGconn *>(m_pg), "COMMIT");
        } catch (const DbError &e) {
            if (e.kind() != DbError::Kind::Unavailable)
                throw;
            throw DbError(std::string("the connection was lost during COMMIT: ") + e.what());
        }
        return;
    }
    try {
        queryOnce(QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        // SQLite keeps the transaction open after a failed COMMIT (busy): end it here.
        m_inTransaction = false;
        runQuietly(QStringLiteral("ROLLBACK"));
        throw;
    }
    m_inTransaction = false;
}

void ServerDb::rollback()
{
    if (!m_inTransaction)
        return;
    endLimit();
    m_inTransaction = false;
    m_pgOnePlan = false;
    if (m_pg) {
        if (m_pgBeginPending) {
            m_pgBeginPending = false;
            return;
        }
        PGresult *res = PQexec(static_cast<PGconn *>(m_pg), "ROLLBACK");
        PQclear(res);
        return;
    }
    runQuietly(QStringLiteral("ROLLBACK"));
}

Decimal ServerDb::toDecimal(const QVariant &v)
{
    // SQL NULL gives a default Decimal without an error, whereas a text that does not parse
    // throws.
    if (v.isNull())
        return Decimal();
    const auto d = Decimal::parse(v.toString());
    if (!d)
        throw DbError("stored decimal is not a number: " + v.toString().toStdString());
    return *d;
}

// Accepts what either driver path delivers: a date, a date with time, or stored text.
// 2024-03-05T10:11:12.000 gives 2024-03-05, and null or unreadable text gives an invalid QDate,
// not an error.
QDate ServerDb::toDate(const QVariant &v)
{
    if (v.isNull())
        return QDate();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Stored text: yyyy-MM-dd read by hand (the lists read one per row), anything else
    // through the ISO parser.
    const QString t = v.toString();
    if (const QDate d = isoDate(t.utf16(), t.size()); d.isValid())
        return d;
    return QDate::fromString(t.left(10), Qt::ISODate);
}
