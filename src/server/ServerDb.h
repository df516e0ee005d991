#pragma once
// The server's database: one QtSql connection to a SQLite file or a PostgreSQL database,
// the versioned schema (created on first use, upgrades applied in order) and a small
// statement helper that only ever binds values, never splices them into SQL.
//
// Column types differ per driver only where exactness needs it: decimals are NUMERIC on
// PostgreSQL and TEXT on SQLite (whose NUMERIC affinity would turn them into doubles).
#include "qyappserver_export.h"
#include "Decimal.h"
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <unordered_map>

class QYAPPSERVER_EXPORT DbError : public std::runtime_error
{
public:
    // What kind of refusal the driver reported, where a caller answers it with its own text.
    enum class Kind { Other, UniqueViolation, Conflict };
    explicit DbError(const std::string &text, Kind kind = Kind::Other) : std::runtime_error(text), m_kind(kind) {}
    Kind kind() const { return m_kind; }
private:
    Kind m_kind;
};

// A parsed --database argument.
struct QYAPPSERVER_EXPORT DatabaseSpec
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path;                  // SQLite file
    QString host, user, password, database;
    int port = -1;
    // A file path, or postgresql://user[:password]@host[:port]/database[?host=/socket/dir].
    // A host starting with "/" (percent-encoded in the URL) is a Unix socket folder.
    static bool parse(const QString &text, DatabaseSpec &out, QString *error);
};

class QYAPPSERVER_EXPORT ServerDb
{
public:
    ServerDb();
    ~ServerDb();
    ServerDb(const ServerDb &) = delete;
    ServerDb &operator=(const ServerDb &) = delete;

    enum class Create { IfMissing, Never };

    // Connects and brings the schema up to `upToVersion` (-1 = latest). False with a text
    // when the connection or an upgrade fails; a failed upgrade leaves the previous version.
    // A new SQLite file is created readable by its owner only, and only with Create::IfMissing.
    // The schema version is read without a write lock; only an upgrade takes one.
    bool open(const QString &spec, QString *error, int upToVersion = -1, Create create = Create::IfMissing);
    void close();
    bool isOpen() const;
    bool isPostgres() const { return m_postgres; }
    QSqlDatabase database() const;

    int schemaVersion();
    static int latestSchemaVersion();

    // Prepares sql (with ? placeholders), binds values in order and runs it.
    // Throws DbError with the driver's text on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // A statement prepared once per connection and kept for the next call with other values:
    // the lists and per-id loops, which would otherwise compile (and on PostgreSQL prepare and
    // deallocate, a round trip each) the same text again and again. The cursor releases the
    // statement when it goes, so no read stays open past it. A statement already being read
    // (the same text nested) gets a fresh one. The statement is the database library's own,
    // prepared on the driver's connection handle (same connection, same transaction): its
    // values are read without the driver's copy of every row into variants. On PostgreSQL
    // the whole answer comes in one round trip, and a transaction's BEGIN travels with its
    // first statement.
    class QYAPPSERVER_EXPORT Cursor
    {
    public:
        Cursor(Cursor &&other) noexcept;
        Cursor(const Cursor &) = delete;
        Cursor &operator=(const Cursor &) = delete;
        Cursor &operator=(Cursor &&) = delete;
        ~Cursor();
        // Throws DbError when reading the next row fails.
        bool next();
        // As QtSql gives them: whole numbers as qlonglong, texts as QString, null as a null variant.
        QVariant value(int i) const;
        bool isNull(int i) const;
        // Typed reads without a variant (null reads as 0 or a null text).
        qint64 integer(int i) const;
        QString text(int i) const;
        // The text decoded into `buffer` (its storage reused from row to row), for a reader that
        // copies it at once; valid until the buffer changes. Null reads as an empty view.
        QStringView text(int i, QString &buffer) const;
        // A stored calendar date (yyyy-MM-dd); invalid for null or anything else.
        QDate date(int i) const;
        // Column names of the answer (a SELECT or a RETURNING clause).
        QSqlRecord record() const;
        struct Entry;
    private:
        friend class ServerDb;
        Cursor(Entry *cached, std::unique_ptr<Entry> own);
        Entry *m_cached = nullptr;
        std::unique_ptr<Entry> m_own;
        Entry *m_e = nullptr;
    };
    Cursor query(const QString &sql, const QVariantList &binds = {});
    // How many statements this connection has prepared through query() (the cache's misses).
    int preparedCount() const { return m_prepared; }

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
    bool migrate(int upTo, QString *error);
    QString ddl(QString text) const;
    int readSchemaVersion();
    DbError error(const QSqlQuery &q) const;

    QString m_name;
    std::unordered_map<QString, std::unique_ptr<Cursor::Entry>> m_statements;
    void *m_sqlite = nullptr;   // the SQLite connection's handle (sqlite3 *), null on PostgreSQL
    void *m_pg = nullptr;       // the PostgreSQL connection's handle (PGconn *), null on SQLite
    bool m_pgBeginPending = false;
    const char *m_pgBegin = "BEGIN";
    int m_pgNames = 0;
    // `keep`: prepared under a name for the cache; else run once by its text.
    std::unique_ptr<Cursor::Entry> prepare(const QString &sql, bool keep);
    void pgRun(Cursor::Entry &e, const QVariantList &binds);
    void pgCommand(const char *command);
    void flushBegin();
    void requirePgIdle() const;
    int m_prepared = 0;
    bool m_postgres = false;
    bool m_inTransaction = false;
    int m_lockWaitMs = -1;
};
