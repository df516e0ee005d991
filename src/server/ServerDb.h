#pragma once
// The server's database: one connection to a SQLite file or a PostgreSQL database, opened by
// QtSql, with the schema brought up to date (ServerSchema.h). Every statement runs one way:
// as a statement of the database library itself on the driver's connection handle
// (DbStatement), read through a cursor (DbCursor.h), its values only ever bound, never
// spliced into the SQL.
#include "qyappserver_export.h"
#include "DatabaseSpec.h"
#include "DbCursor.h"
#include "DbError.h"
#include "Decimal.h"
#include <QDate>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <unordered_map>

class QYAPPSERVER_EXPORT ServerDb
{
public:
    ServerDb();
    ~ServerDb();
    ServerDb(const ServerDb &) = delete;
    ServerDb &operator=(const ServerDb &) = delete;

    enum class Create { IfMissing, Never };

    // The schema left as it is: for connections opened after one that checked it.
    static constexpr int kSchemaChecked = -2;
    // Connects and brings the schema up to `upToVersion` (-1 = latest). False with a text
    // when the connection or an upgrade fails; a failed upgrade leaves the previous version.
    // A new SQLite file is created readable by its owner only, and only with Create::IfMissing.
    // The schema version is read without a write lock; only an upgrade takes one.
    bool open(const QString &spec, QString *error, int upToVersion = -1, Create create = Create::IfMissing);
    void close();
    bool isOpen() const;
    // PostgreSQL: the server has ended this connection (seen without a round trip); a new one
    // is needed. Always false on SQLite and inside a transaction.
    bool connectionLost();

    // QtSql ties a connection to the thread that opened it. A connection handed between
    // threads (the network server's pool) is let go by the thread that used it last and taken
    // by the next one, never used by two at once.
    void releaseThread();
    void takeThread();

    bool isPostgres() const { return m_postgres; }

    int schemaVersion();
    static int latestSchemaVersion();

    using Cursor = DbCursor;
    // A statement (with ? placeholders) prepared once per connection and kept for the next
    // call with other values: the lists and per-id loops, which would otherwise compile (and
    // on PostgreSQL prepare and deallocate, a round trip each) the same text again and again.
    // A statement already being read (the same text nested) gets a fresh one. On PostgreSQL
    // the whole answer comes in one round trip, and a transaction's BEGIN travels with its
    // first statement. Throws DbError with the database's text on failure.
    Cursor query(const QString &sql, const QVariantList &binds = {});
    // How PostgreSQL plans a kept statement: as it sees fit (while a plan made for each call's
    // values looks cheaper than one for all, it plans every call), or with one plan for every
    // value, made once per connection: for a statement written so that the same plan serves
    // any values, whose planning would cost more than its run. Applies inside a transaction;
    // SQLite plans every statement once in any case.
    enum class Plan { AsFits, OneForAll };
    Cursor query(const QString &sql, const QVariantList &binds, Plan plan);
    // The same for a statement run once and not kept: schema changes (which PostgreSQL cannot
    // prepare), settings of the connection, texts made for one occasion.
    Cursor queryOnce(const QString &sql, const QVariantList &binds = {});
    // queryOnce() answered as a forward-only QSqlQuery, for tools and tests written against
    // QtSql's interface; the driver itself runs nothing.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // How many statements this connection has prepared through query() (the cache's misses).
    int preparedCount() const { return m_prepared; }
    // PostgreSQL keeps a kept statement's plan until the statistics of its tables change,
    // however much the tables grow meanwhile: a plan made while a table was nearly empty
    // (a sequential scan) would stay long after it holds thousands of rows. So the connection
    // has its plans made again whenever the statements it has run since it opened have
    // doubled, from this many on: a few times early, rarely later.
    static constexpr qint64 kFirstReplan = 1000;
    // How many times this connection has had its plans made again.
    int replanCount() const { return m_replans; }

    // A set of ids bound as one value (idsValue): "column IN (...)" with the same text for any
    // number of ids, so a statement over a batch is prepared once and no batch runs into the
    // driver's limit of bound values.
    QString inIds(const QString &column) const
    {
        return m_postgres ? column + QStringLiteral(" = ANY (CAST(? AS INTEGER[]))")
                          : column + QStringLiteral(" IN (SELECT value FROM json_each(?))");
    }
    QVariant idsValue(const QList<int> &ids) const;
    // The same for texts; `sqlType` is the column's type on PostgreSQL (VARCHAR, DATE).
    QString inTexts(const QString &column, const char *sqlType = "VARCHAR") const
    {
        return m_postgres ? column + QStringLiteral(" = ANY (CAST(? AS %1[]))").arg(QLatin1String(sqlType))
                          : column + QStringLiteral(" IN (SELECT value FROM json_each(?))");
    }
    QVariant textsValue(const QStringList &texts) const;

    // INSERT ... RETURNING l_id; the new id.
    int insertReturningId(const QString &sql, const QVariantList &binds);

    // How long a statement waits for another connection's lock before it fails: SQLite's busy
    // timeout, PostgreSQL's lock_timeout (0 there = wait as long as it takes). Set before open().
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }
    int lockWaitMs() const { return m_lockWaitMs; }

    // Bounds the next transaction, from its begin() to its commit() or rollback(), by a
    // caller's deadline: how long it waits for another connection's lock (PostgreSQL's
    // lock_timeout, SQLite's busy timeout, BEGIN IMMEDIATE included) and how long any of its
    // statements runs (statement_timeout; SQLite's are interrupted). The failure is a DbError.
    // Forever (the default) leaves the connection's own waits.
    void limitNextTransaction(QDeadlineTimer until) { m_nextLimit = until; }

    // A write transaction takes SQLite's write lock at its start (BEGIN IMMEDIATE), so it waits
    // for other writers instead of failing half-way when it upgrades a read lock. A read
    // transaction sees one snapshot throughout (on PostgreSQL: repeatable read, read only).
    enum class Mode { Read, Write };
    void begin(Mode mode = Mode::Write);
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // " FOR UPDATE" on PostgreSQL, for a SELECT that reads what the transaction then changes;
    // SQLite's write transactions hold the whole database already.
    QString forUpdate() const { return m_postgres ? QStringLiteral(" FOR UPDATE") : QString(); }

    // Begins on construction, rolls back on destruction unless committed. Inside a
    // transaction that is already open it does nothing: the outer one decides.
    class QYAPPSERVER_EXPORT Transaction
    {
    public:
        explicit Transaction(ServerDb &db, Mode mode = Mode::Write) : m_db(db), m_owner(!db.inTransaction())
        {
            if (m_owner)
                m_db.begin(mode);
        }
        ~Transaction() { if (m_owner && !m_done) m_db.rollback(); }
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit()
        {
            m_done = true;
            if (m_owner)
                m_db.commit();
        }
    private:
        ServerDb &m_db;
        const bool m_owner;
        bool m_done = false;
    };

    // Column value helpers: decimals are stored as exact text (SQLite) or NUMERIC read at
    // high precision (PostgreSQL), so both come back as text.
    static Decimal toDecimal(const QVariant &v);
    static QVariant fromDecimal(const Decimal &d) { return d.toString(); }
    static QVariant fromDate(const QDate &d) { return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant(); }
    static QDate toDate(const QVariant &v);

private:
    QSqlDatabase database() const;
    std::unique_ptr<DbStatement> prepare(const QString &sql, bool keep);
    // Runs a statement of the cache or one of its own, the transaction's BEGIN with it when
    // that is still to be sent.
    Cursor run(DbStatement *cached, std::unique_ptr<DbStatement> own, const QVariantList &binds, Plan plan = Plan::AsFits);
    // A statement run once whose failure is of no interest (SQLite's ROLLBACK).
    void runQuietly(const QString &sql);
    // The waits of the connection again, after a transaction with a limit of its own.
    void endLimit();
    int defaultBusyMs() const { return m_lockWaitMs < 0 ? 30000 : m_lockWaitMs; }

    QString m_name;
    QObject *m_driver = nullptr;
    std::unordered_map<QString, std::unique_ptr<DbStatement>> m_statements;
    void *m_sqlite = nullptr;   // the SQLite connection's handle (sqlite3 *), null on PostgreSQL
    void *m_pg = nullptr;       // the PostgreSQL connection's handle (PGconn *), null on SQLite
    bool m_pgBeginPending = false;
    const char *m_pgBegin = "BEGIN";
    int m_pgNames = 0;
    int m_prepared = 0;
    bool m_pgOnePlan = false;     // the transaction in progress plans with one plan for all values
    qint64 m_runs = 0, m_nextReplan = kFirstReplan;
    int m_replans = 0;
    bool m_postgres = false;
    bool m_inTransaction = false;
    int m_lockWaitMs = -1;
    QDeadlineTimer m_nextLimit{QDeadlineTimer::Forever};
    QDeadlineTimer m_limit{QDeadlineTimer::Forever};   // of the transaction in progress
};
