#pragma once
// The network server: `qyappserver serve --database URL --listen ADDRESS:PORT
// [--tls-cert FILE --tls-key FILE]` puts the engine behind gRPC (qyappserver.proto).
//
// gRPC's synchronous server runs the calls on its own threads; each call borrows an engine
// and its database connection from the process's pool (EnginePool.h). Sessions are rows of the database
// (SessionStore), so several processes can serve one PostgreSQL database. Without a
// certificate only a loopback address is served. SIGTERM or SIGINT stops taking calls, lets
// the running ones finish and ends with 0. One line per call goes to stderr, never a password
// or a token.
#include "qyappservernet_export.h"
#include <QString>
#include <QStringList>

// The arguments after "serve"; the process's exit code. Prints "listening on HOST:PORT" on
// stdout once calls are taken (PORT is the one bound when 0 was asked for).
QYAPPSERVERNET_EXPORT int serveMain(const QStringList &args);

struct QYAPPSERVERNET_EXPORT ListenAddress
{
    QString host;   // as given, IPv6 in brackets
    int port = -1;
    // HOST:PORT, [IPv6]:PORT; false without a port or with one out of range.
    static bool parse(const QString &text, ListenAddress &out);
    // 127.0.0.0/8, ::1 and localhost: reachable from this machine only.
    bool isLoopback() const;
};

// The text of a refused session (expired, logged out, forged, or none).
QYAPPSERVERNET_EXPORT QString sessionInvalidText();
