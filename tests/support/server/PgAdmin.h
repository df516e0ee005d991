#pragma once
// For tests and benchmarks that make PostgreSQL databases of their own: the URL of another
// database on the server a URL names (same user, host and options), and a statement run on
// the named database by a connection of its own (CREATE and DROP DATABASE run outside any
// transaction).
#include "ServerDb.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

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
    DatabaseSpec spec;
    QString error;
    if (!DatabaseSpec::parse(url, spec, &error))
        throw std::runtime_error(error.toStdString());
    const QString name = QStringLiteral("qy-pg-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(spec.host);
        if (spec.port > 0)
            db.setPort(spec.port);
        db.setUserName(spec.user);
        db.setPassword(spec.password);
        db.setDatabaseName(spec.database);
        std::string failed;
        if (!db.open()) {
            failed = db.lastError().text().toStdString();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                failed = q.lastError().text().toStdString();
        }
        if (!failed.empty()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw std::runtime_error(failed);
        }
    }
    QSqlDatabase::removeDatabase(name);
}
