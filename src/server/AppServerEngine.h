#pragma once
// The application server engine: answers service operations by name for a logged-in
// operator, over the server database. It trusts nothing of the client: every operation
// checks the operator's rights and the workflow rules itself, binds every parameter value,
// and runs in one transaction, so a refused or failed call changes nothing.
//
// Not thread-safe: one engine per thread (its database connection belongs to that thread).
#include "qyappserver_export.h"
#include "RecordSet.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ServerDb;

struct QYAPPSERVER_EXPORT ServerReply
{
    int result = -1;          // below 0 = failure
    QString errorText;        // set with a failure
    RecordSet::Ptr data;      // the answer's record set; null when the operation has none
    // The answer as a rowset XML text; empty without data.
    QString rowsetXml() const;
};

struct QYAPPSERVER_EXPORT LoginResult
{
    bool ok = false;
    int operatorId = 0;
    QString errorText;        // the same text for an unknown login and a wrong password;
                              // a locked operator is told until when
};

class QYAPPSERVER_EXPORT AppServerEngine
{
public:
    AppServerEngine();
    ~AppServerEngine();
    AppServerEngine(const AppServerEngine &) = delete;
    AppServerEngine &operator=(const AppServerEngine &) = delete;

    // A SQLite file path (created with its schema when new, unless `mayCreate` is false) or a
    // PostgreSQL URL.
    bool open(const QString &database, QString *error, bool mayCreate = true);
    bool isOpen() const;
    ServerDb &db();

    // The clock of log-in lock-outs, audit times and the business date; the system clock
    // unless a test sets its own.
    void setClock(std::function<QDateTime()> clock);
    // That clock's time, for what is made outside a call (the demo's day).
    QDateTime now() const;

    // Every attempt is audited; a log-in whose audit row cannot be written fails. Repeated
    // wrong passwords lock the operator for a while (server settings).
    LoginResult login(const QString &login, const QString &password);
    // Runs one operation. Never throws: every fault is a reply below 0 with a text. A
    // parameter over the size limits is refused before it is read; a changing operation runs
    // in a write transaction, a reading one in a read transaction.
    ServerReply call(int operatorId, const QString &operation, const QString &parameter);

    QStringList operations() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
