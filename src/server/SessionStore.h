#pragma once
// Log-in sessions of the network server, kept as rows of t_session, so that every server
// process on one database knows every session. The token is 32 random bytes (64 hex digits)
// given to the client once; the table keeps only its SHA-256. A session ends after the idle
// period without a call, at its absolute limit, when its operator is disabled, or at log-out.
#include "qyappserver_export.h"
#include <QDeadlineTimer>
#include <QString>

class CallCache;
class ServerDb;

class QYAPPSERVER_EXPORT SessionStore
{
public:
    // With a cache, a session checked again within the touch period, with the database's
    // generations unchanged, costs one read of those generations.
    explicit SessionStore(ServerDb &db, CallCache *cache = nullptr) : m_db(db), m_cache(cache) {}

    struct Created
    {
        QString token;
        qint64 expiresAtMs = 0;   // the absolute limit
    };
    // A new session of the operator at `nowMs`; sessions past their time are removed on the way.
    // Throws DbError.
    Created create(int operatorId, qint64 nowMs);

    struct Valid
    {
        int operatorId = 0;       // 0 = no valid session
        QString login;
    };
    // The session's operator, its last use moved to `nowMs`; an ended session is removed.
    // Throws DbError. Its writes wait for other connections' locks until `until` at the
    // latest (outside a transaction of the caller's).
    Valid check(const QString &token, qint64 nowMs, QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));

    // Ends the session; false when there was none. Throws DbError. Bounded as check() is.
    bool remove(const QString &token, QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));

    // The stored form of a token: its SHA-256 in hex.
    static QString hashOf(const QString &token);
    // 64 lower-case hex digits, as create() makes them.
    static bool wellFormed(const QString &token);

    qint64 idleMs();
    qint64 maxMs();

private:
    // Runs `write` bounded by `until`: in a transaction of its own with the limit, unless
    // unbounded or inside the caller's transaction.
    template<typename Write>
    void bounded(QDeadlineTimer until, Write &&write);

    ServerDb &m_db;
    CallCache *m_cache;
};
