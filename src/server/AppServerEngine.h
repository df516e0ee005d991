#pragma once
// The application server engine: answers service operations by name for a logged-in
// operator, over the server database. It trusts nothing of the client: every operation
// checks the operator's rights and the workflow rules itself, binds every parameter value,
// and runs in one transaction, so a refused or failed call changes nothing.
//
// Its storage stays inside: callers open a database by its address and use the calls below;
// none of them runs SQL of its own.
//
// Not thread-safe: one engine per thread (its database connection belongs to that thread).
#include "qyappserver_export.h"
#include "PasswordHashGate.h"
#include "RecordSet.h"
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CallCache;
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

// The answers of the calls below that read or write the database without an operation: `ok`
// false when the database failed, with its text (the caller says it is a database error).
struct QYAPPSERVER_EXPORT NewSession
{
    bool ok = false;
    QString errorText;
    QString token;            // given to the client once; only its hash is stored
    qint64 expiresAtMs = 0;   // the absolute limit, milliseconds since 1970 UTC
};

struct QYAPPSERVER_EXPORT SessionOwner
{
    bool ok = false;
    QString errorText;
    int operatorId = 0;       // 0 = no valid session (unknown, ended, expired, operator disabled)
    QString login;
};

struct QYAPPSERVER_EXPORT OperatorName
{
    bool ok = false;
    QString errorText;
    QString login, name;      // empty for an unknown operator
};

// What bounds one call for a caller who may stop waiting (the network server's): its
// deadline limits every wait for a lock, a statement or a password check, and a call whose
// caller has gone by then (deadline passed or `cancelled` true) is rolled back, not committed.
// The defaults bound nothing (the command line, the in-process client, tests).
struct QYAPPSERVER_EXPORT CallLimits
{
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    std::function<bool()> cancelled;
    // Why the caller is gone; null while it still waits.
    const char *gone() const;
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
    // `checkSchema` false: the schema as it is, for engines opened after one that checked it.
    bool open(const QString &database, QString *error, bool mayCreate = true, bool checkSchema = true);
    bool isOpen() const;
    // A change's audit rows are sealed into the chain after its commit by the process's audit
    // sealer (AuditSealer.h); a call waits for that by default (a desk's own engine, the
    // command line), a network server's engines answer at once and let the sealer catch up.
    void setAuditSealWait(bool wait);
    // For an engine handed between threads (one at a time): the thread done with it lets it
    // go, the next one takes it before any other call.
    void releaseThread();
    void takeThread();
    // Sessions, rights and settings kept between calls (CallCache.h), shared by the engines of
    // one process; without one every call reads them.
    void setCallCache(std::shared_ptr<CallCache> cache);

    // Whether the installation is yet to be set up: it has neither operators nor books. False
    // with a text when the database cannot tell.
    bool needsSetUp(QString *error);
    // The demo installation (createDemoInstallation in ServerAdmin.h); false with the text of
    // the first refusal. A database that has data is refused.
    bool createDemo(const QString &password, QString *error, const QDate &businessDate = QDate());

    // The clock of log-in lock-outs, audit times and the business date; the system clock
    // unless a test sets its own.
    void setClock(std::function<QDateTime()> clock);
    // The audit log's checkpoint file and the public key "ARCLS_AuditVerify" checks them with;
    // open() sets those beside a SQLite file unless they were set before.
    void setAuditFiles(const QString &checkpoints, const QString &publicKey);
    // That clock's time, for what is made outside a call (the demo's day).
    QDateTime now() const;

    // Every attempt is audited; a log-in whose audit row cannot be written fails. Repeated
    // wrong passwords lock the operator for a while (server settings). The check and the count
    // are one transaction with the operator's row locked, so parallel attempts are judged one
    // after the other and no more passwords are tried than the lock-out allows; a locked
    // operator's attempts are refused without trying the password. Password checks wait their
    // turn (PasswordHashGate.h); an unknown name costs one as a known one does. `held`: a place
    // of the gate the caller has taken already (the network server takes it before it takes
    // an engine, so that no engine waits in line); the log-in gives it back once its password
    // is checked.
    LoginResult login(const QString &login, const QString &password, const CallLimits &limits = {},
                      PasswordHashGate::Slot *held = nullptr);
    // Runs one operation. Never throws: every fault is a reply below 0 with a text. A
    // parameter over the size limits is refused before it is read; a changing operation runs
    // in a write transaction, a reading one in a read transaction.
    ServerReply call(int operatorId, const QString &operation, const QString &parameter, const CallLimits &limits = {});

    QStringList operations() const;

    // Sessions of the network server, rows of the database shared by every server process on
    // it (SessionStore.h). A new session for an operator who has logged in; the operator of a
    // token, its last use moved to `nowMs` (a session past its time, or of a disabled
    // operator, is removed); and the end of one, which ends nothing for an unknown token.
    // Their waits for other connections' locks end at `limits.deadline`.
    NewSession createSession(int operatorId, qint64 nowMs);
    SessionOwner checkSession(const QString &token, qint64 nowMs, const CallLimits &limits = {});
    bool endSession(const QString &token, QString *error, const CallLimits &limits = {});

    // An operator's log-in and full name.
    OperatorName operatorName(int operatorId);
    // A whole-number server setting (ServerSettings.h); the fallback when unset or unreadable.
    int numberSetting(const char *key, int fallback);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    // The server library's own code, its command line and its tests reach the storage
    // through AppServerEngine_p.h.
    friend ServerDb &engineDatabase(AppServerEngine &engine);
};
