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
#include <QString>
#include <QVariant>
#include <stdexcept>

class QYAPPSERVER_EXPORT DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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

    // Connects and brings the schema up to `upToVersion` (-1 = latest). False with a text
    // when the connection or an upgrade fails; a failed upgrade leaves the previous version.
    bool open(const QString &spec, QString *error, int upToVersion = -1);
    void close();
    bool isOpen() const;
    bool isPostgres() const { return m_postgres; }
    QSqlDatabase database() const;

    int schemaVersion();
    static int latestSchemaVersion();

    // Prepares sql (with ? placeholders), binds values in order and runs it.
    // Throws DbError with the driver's text on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // INSERT ... RETURNING l_id; the new id.
    int insertReturningId(const QString &sql, const QVariantList &binds);

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // Column value helpers: decimals are stored as exact text (SQLite) or NUMERIC read at
    // high precision (PostgreSQL), so both come back as text.
    static Decimal toDecimal(const QVariant &v);
    static QVariant fromDecimal(const Decimal &d) { return d.toString(); }
    static QVariant fromDate(const QDate &d) { return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant(); }
    static QDate toDate(const QVariant &v);

private:
    bool migrate(int upTo, QString *error);
    QString ddl(QString text) const;

    QString m_name;
    bool m_postgres = false;
    bool m_inTransaction = false;
};
