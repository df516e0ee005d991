#include "CursorResult_p.h"
#include <QSqlError>

CursorResult::CursorResult(const QSqlDriver *driver, const QString &sql, DbCursor cursor)
    : QSqlResult(driver), m_cursor(std::move(cursor)), m_fields(m_cursor.record())
{
    setQuery(sql);
    setForwardOnly(true);
    setSelect(!m_fields.isEmpty());
    setActive(true);
    setAt(QSql::BeforeFirstRow);
}

QVariant CursorResult::data(int i)
{
    return m_cursor.value(i);
}

bool CursorResult::isNull(int i)
{
    return m_cursor.isNull(i);
}

bool CursorResult::reset(const QString &)
{
    setLastError(QSqlError(QStringLiteral("the statement has run already"), QString(), QSqlError::StatementError));
    return false;
}

bool CursorResult::fetchNext()
{
    if (at() == QSql::AfterLastRow)
        return false;
    if (!m_cursor.next()) {
        setAt(QSql::AfterLastRow);
        return false;
    }
    setAt(at() == QSql::BeforeFirstRow ? 0 : at() + 1);
    return true;
}

bool CursorResult::fetchFirst()
{
    return at() == QSql::BeforeFirstRow ? fetchNext() : at() == 0;
}

bool CursorResult::fetch(int i)
{
    if (i == at())
        return at() >= 0;
    if (at() == QSql::BeforeFirstRow ? i == 0 : i == at() + 1)
        return fetchNext();
    return false;   // forward only, one row at a time
}

bool CursorResult::fetchLast()
{
    return false;
}

int CursorResult::size()
{
    return -1;
}

int CursorResult::numRowsAffected()
{
    return int(m_cursor.rowsAffected());
}

QSqlRecord CursorResult::record() const
{
    return m_fields;
}
