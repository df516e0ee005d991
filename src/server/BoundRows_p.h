#pragma once
// The rows of a batch bound as one value (a JSON array of arrays) and read back as a table by
// the statement, so that the statement has the same text, and the call the same number of
// statements, for any number of rows. Values are whole numbers, texts or null; decimals and
// dates go as their stored text. On PostgreSQL each column is cast to its type.
#include "ServerDb.h"
#include <QJsonArray>
#include <initializer_list>
#include <vector>

class BoundRows
{
public:
    struct Column
    {
        const char *name;
        const char *pgType;   // INTEGER, NUMERIC, DATE, VARCHAR
    };
    BoundRows(std::initializer_list<Column> columns) : m_columns(columns) {}

    // One row, its values in the order of the columns.
    void add(std::initializer_list<QVariant> values);
    bool isEmpty() const { return m_rows.isEmpty(); }
    QVariant value() const;

    // A table expression named `alias` with the columns by their names and qy_n, the row's
    // place in the batch (from 0), to order by; one placeholder, for value().
    QString table(const ServerDb &db, const QString &alias) const;

private:
    std::vector<Column> m_columns;
    QJsonArray m_rows;
};

// RETURNING the changed table's columns only: PostgreSQL's * would take in the FROM table's.
inline QString returningAll(const ServerDb &db, const QString &table)
{
    return db.isPostgres() ? QStringLiteral(" RETURNING ") + table + QStringLiteral(".*") : QStringLiteral(" RETURNING *");
}
