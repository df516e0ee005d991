#pragma once
// One statement of the database library itself, on the driver's connection handle (the same
// connection and transaction as the driver's): a sqlite3 statement, or on PostgreSQL a libpq
// statement prepared under a name or run once by its text. It binds values (never splices
// them into the text), runs, and holds the answer; the cursor (DbCursor) steps through its
// rows and reads them, and ServerDb keeps the prepared ones for the next call.
//
// On PostgreSQL the whole answer is read when the statement runs, so nothing is ever left
// half-read on the shared connection.
#include "DbError.h"
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariant>
#include <libpq-fe.h>
#include <memory>
#include <span>
#include <sqlite3.h>

class DbStatement
{
public:
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;
    ~DbStatement();

    // A SQLite statement; `keep` for one the cache keeps (prepared for repeated use).
    static std::unique_ptr<DbStatement> sqlite(sqlite3 *handle, const QString &sql, bool keep);
    // A PostgreSQL statement with "?" placeholders: prepared under `name` (outside any
    // transaction's BEGIN, it stays with the connection), or run by its text when `name` is
    // empty, leaving nothing prepared on the server.
    static std::unique_ptr<DbStatement> postgres(PGconn *connection, const QString &sql, const QByteArray &name);

    // Binds the values in order and runs to the first row (a change happens here). On
    // PostgreSQL the commands of `first` (the transaction's BEGIN, a setting of the
    // transaction) go out before it in the same round trip. Throws DbError.
    void run(const QVariantList &binds, std::span<const char *const> first = {});
    // Ready for the next run, kept prepared; SQLite's read snapshot ends here.
    void reset();

    // A command without an answer (COMMIT, ROLLBACK) on the connection. Throws DbError.
    static void pgCommand(PGconn *connection, const char *command);
    // The driver's statements are never left half-read (they are not used at all), so the
    // connection is idle whenever one of ours starts; anything else is refused.
    static void requireIdle(PGconn *connection);

    bool busy = false;   // being read by a cursor

private:
    // The cursor reads the answer's rows straight from the statement: a call per value, no more.
    friend class DbCursor;
    DbStatement() = default;
    DbError sqliteError() const;
    void bind(int i, const QVariant &v);
    bool step();
    const char *pgValue(int i) const { return PQgetvalue(m_res, m_pgRow, i); }
    bool pgNull(int i) const { return !m_res || m_pgRow < 0 || m_pgRow >= m_pgRows || PQgetisnull(m_res, m_pgRow, i); }

    // SQLite: `m_row` when a row is current, `m_ahead` when the run stepped to the first one.
    sqlite3_stmt *m_st = nullptr;
    sqlite3 *m_handle = nullptr;
    bool m_ahead = false, m_row = false, m_done = false;
    // PostgreSQL: the statement's name (empty: run by its text) and the last run's answer.
    PGconn *m_pg = nullptr;
    QByteArray m_pgName, m_pgSql;
    PGresult *m_res = nullptr;
    int m_pgRow = -1, m_pgRows = 0;
    qint64 m_changes = 0;
};

// yyyy-MM-dd at the start of a stored text (bytes or UTF-16); invalid for anything else.
template<typename Ch>
QDate isoDate(const Ch *t, qsizetype length)
{
    if (length < 10 || t[4] != '-' || t[7] != '-' || (length > 10 && unsigned(t[10] - '0') < 10u))
        return QDate();
    int f[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k)
        for (int i = from[k]; i < from[k] + len[k]; ++i) {
            if (unsigned(t[i] - '0') >= 10u)
                return QDate();
            f[k] = f[k] * 10 + (t[i] - '0');
        }
    return QDate(f[0], f[1], f[2]);
}
