#pragma once
// For tests and benchmarks that make PostgreSQL databases of their own: the URL of another
// database on the server a URL names (same user, host and options), and a statement run on
// the named database by a connection of its own (CREATE and DROP DATABASE run outside any
// transaction).
#include "DriverConnection.h"
#include <QString>

inline QString pgUrlWithDatabase(QString url, const QString &database)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    const QString query = q >= 0 ? url.mid(q) : QString();
    if (q >= 0)
        url.truncate(q);
    const qsizetype slash = url.indexOf(QLatin1Char('/'), url.indexOf(QLatin1String("://")) + 3);
    return (slash >= 0 ? url.left(slash) : url) + QLatin1Char('/') + database + query;
}

inline void pgAdminExec(const QString &url, const QString &sql)
{
    DriverConnection(url).exec(sql);
}
