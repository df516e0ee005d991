#pragma once
// The client of a shared application server (`qyappserver serve`) over gRPC: log in, call
// operations with the session token in the call's metadata, log out.
//
// Plain connections go only to a loopback address; any other server needs TLS, with the root
// certificate that signed the server's (`caFile`). Every call has a deadline (longer for the
// operations that post or import many records), and none waits for a server that is down: a
// lost, refused or timed-out connection, or a server that is stopping, is a failed call with a
// Chinese text saying so. A server failure is an ordinary answer below 0.
//
// Thread-safe: calls from several threads share one connection and one session. The session
// token is never logged or shown.
#include "qyappclient_export.h"
#include <QByteArray>
#include <QString>
#include <memory>

struct QYAPPCLIENT_EXPORT AppClientOptions
{
    QString server;          // HOST:PORT, [IPv6]:PORT
    QString caFile;          // root certificate (PEM) for TLS; empty: plain, loopback only
    int callSeconds = 30;    // deadline of an ordinary call and of the log-in
    int longCallSeconds = 600; // deadline of generating, rolling back and importing
    int connectSeconds = 5;  // how long a call waits for the connection to come up
    // The largest request sent, in bytes: the server's MAX_REQUEST_BYTES, whose default this
    // is. A larger one fails here, unsent, rather than after the server has read it.
    qint64 maxRequestBytes = 64 * 1024 * 1024;
};

struct QYAPPCLIENT_EXPORT AppLoginResult
{
    bool ok = false;
    int operatorId = 0;
    QString operatorName;
    qint64 expiresAtMs = 0;  // the session's absolute limit (ms since the epoch, server's clock)
    QString errorText;       // the server's text for a refusal, else what went wrong on the way
};

struct QYAPPCLIENT_EXPORT AppCallResult
{
    int result = -1;         // below 0 = failure
    QString errorText;
    QByteArray rowsetXml;    // UTF-8, as it came over the wire
    bool hasRowset = false;
    bool sessionExpired = false; // refused for its session: log in again, then repeat
    bool transportFailure = false; // never reached the server's operation (or its answer was lost)
};

class QYAPPCLIENT_EXPORT AppServerClient
{
public:
    // Checks the address, the TLS rule and the certificate file; null with the reason otherwise.
    // Connects nothing yet.
    static std::unique_ptr<AppServerClient> create(const AppClientOptions &options, QString *error);
    ~AppServerClient();
    AppServerClient(const AppServerClient &) = delete;
    AppServerClient &operator=(const AppServerClient &) = delete;

    // A successful log-in replaces the session held so far.
    AppLoginResult login(const QString &login, const QString &password);
    AppCallResult call(const QString &operation, const QString &parameter, bool eightBit = false);
    // Ends the session on the server (best effort) and forgets it.
    void logout();

    bool hasSession() const;
    int operatorId() const;
    QString operatorName() const;
    QString loginName() const;
    const AppClientOptions &options() const;

    // The operations that get the long deadline.
    static bool isLongOperation(const QString &operation);
    // Whether the host of HOST:PORT is a loopback address (or "localhost").
    static bool isLoopbackServer(const QString &server);

private:
    AppServerClient();
    struct Impl;
    std::unique_ptr<Impl> d;
};
