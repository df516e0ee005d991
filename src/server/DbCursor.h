#pragma once
// The answer of one statement run by ServerDb (query(), queryOnce()), read row by row. The
// statement is released when the cursor goes, so no read stays open past it (a kept statement
// is reset for its next use, SQLite's read snapshot ending there).
#include "qyappserver_export.h"
#include <QDate>
#include <QSqlRecord>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <memory>

class DbStatement;
class ServerDb;

class QYAPPSERVER_EXPORT DbCursor
{
public:
    DbCursor(DbCursor &&other) noexcept;
    DbCursor(const DbCursor &) = delete;
    DbCursor &operator=(const DbCursor &) = delete;
    DbCursor &operator=(DbCursor &&) = delete;
    ~DbCursor();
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
    // The rows a change wrote (INSERT, UPDATE, DELETE), as the database counts them.
    qint64 rowsAffected() const;

private:
    friend class ServerDb;
    // A statement of the cache (`cached`, marked busy while read), or one of its own.
    DbCursor(DbStatement *cached, std::unique_ptr<DbStatement> own);
    DbStatement *m_cached = nullptr;
    std::unique_ptr<DbStatement> m_own;
    DbStatement *m_st = nullptr;
};
