#pragma once
// A connection of QtSql's own driver to a server database, beside the server's: what the
// driver reads, for the tests that hold the server's cursor against it, and statements a
// connection of its own must run (CREATE and DROP DATABASE, outside any transaction).
#include "DatabaseSpec.h"
#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <stdexcept>

class DriverConnection
{
public:
    // Decimals as exact text, as the server reads them. Throws std::runtime_error.
    explicit DriverConnection(const QString &spec)
    {
        static QAtomicInt serial;
        m_name = QStringLiteral("qy-driver-%1").arg(serial.fetchAndAddOrdered(1));
        DatabaseSpec s;
        QString error;
        if (!DatabaseSpec::parse(spec, s, &error))
            throw std::runtime_error(error.toStdString());
        const bool pg = s.kind == DatabaseSpec::Kind::PostgreSQL;
        m_db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (pg) {
            m_db.setHostName(s.host);
            if (s.port > 0)
                m_db.setPort(s.port);
            m_db.setUserName(s.user);
            m_db.setPassword(s.password);
            m_db.setDatabaseName(s.database);
        } else {
            m_db.setDatabaseName(s.path);
        }
        m_db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!m_db.open()) {
            const std::string failed = m_db.lastError().text().toStdString();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw std::runtime_error(failed);
        }
    }
    ~DriverConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    DriverConnection(const DriverConnection &) = delete;
    DriverConnection &operator=(const DriverConnection &) = delete;

    QSqlDatabase &database() { return m_db; }

    // Prepared with its values bound, or run as it stands without any. Throws std::runtime_error.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        const bool ok = binds.isEmpty() ? q.exec(sql) : [&] {
            if (!q.prepare(sql))
                return false;
            for (const QVariant &v : binds)
                q.addBindValue(v);
            return q.exec();
        }();
        if (!ok)
            throw std::runtime_error(q.lastError().text().toStdString());
        return q;
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};
