#pragma once
// A cursor behind QtSql's QSqlQuery interface (ServerDb::exec): forward only, the rows and
// values the cursor reads, nothing run by the driver. A QSqlQuery made on it cannot be
// prepared or run again.
#include "DbCursor.h"
#include <QSqlResult>

class CursorResult : public QSqlResult
{
public:
    CursorResult(const QSqlDriver *driver, const QString &sql, DbCursor cursor);

protected:
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString &sql) override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;

private:
    DbCursor m_cursor;
    QSqlRecord m_fields;
};
