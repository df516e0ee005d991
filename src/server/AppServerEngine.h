#pragma once
// The application server engine: answers service operations by name for a logged-in
// operator, over the server database. It trusts nothing of the client: every operation
// checks the operator's rights and the workflow rules itself, binds every parameter value,
// and runs in one transaction, so a refused or failed call changes nothing.
//
// Not thread-safe: one engine per thread (its database connection belongs to that thread).
#include "qyappserver_export.h"
#include "RecordSet.h"
#include <QString>
#include <QStringList>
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
    QString errorText;        // the same text for an unknown login and a wrong password
};

class QYAPPSERVER_EXPORT AppServerEngine
{
public:
    AppServerEngine();
    ~AppServerEngine();
    AppServerEngine(const AppServerEngine &) = delete;
    AppServerEngine &operator=(const AppServerEngine &) = delete;

    // A SQLite file path (created with its schema when new) or a PostgreSQL URL.
    bool open(const QString &database, QString *error);
    bool isOpen() const;
    ServerDb &db();

    LoginResult login(const QString &login, const QString &password);
    // Runs one operation. Never throws: every fault is a reply below 0 with a text.
    ServerReply call(int operatorId, const QString &operation, const QString &parameter);

    QStringList operations() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
