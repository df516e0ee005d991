/*
 * Issues, checks and ends log-in sessions stored in t_session under the hash of their token.
 * create returns the token and stores its hash; check finds the row by that hash, tests the
 * operator and both time limits, and removes a session that has ended. With a cache, check can
 * answer after reading only the generations, and it stores there what it reads from the table. The
 * writes of check and remove go through bounded, which limits their wait for locks.
 */
#include "SessionStore.h"
#include "CallCache.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace {
// The last use is written at most this often, so that a burst of calls is not a burst of writes.
constexpr qint64 kTouchEveryMs = 15 * 1000;

void ensureSodium()
{
    // sodium_init returns 1 when it was already initialised, so only a negative result is a
    // failure. The static runs it once per process, and a failure is kept as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}
}

// Hashes the 64 hex characters, not the 32 bytes they stand for. Changing that would leave the
// stored sessions unreachable.
QString SessionStore::hashOf(const QString &token)
{
    ensureSodium();
    const QByteArray t = token.toLatin1();
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char *>(t.constData()), static_cast<unsigned long long>(t.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(h), sizeof h).toHex());
}

// Upper case is refused: the hash is taken over the text, so the same bytes in capitals would give
// another hash.
bool SessionStore::wellFormed(const QString &token)
{
    if (token.size() != 64)
        return false;
    for (const QChar c : token)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

qint64 SessionStore::idleMs()
{
    // Widened before multiplying, since 35,792 minutes in milliseconds already exceed a 32-bit
    // int.
    return qint64(readSettingInt(m_db, Setting::SessionIdleMinutes, Setting::SessionIdleMinutesDefault)) * 60 * 1000;
}

qint64 SessionStore::maxMs()
{
    return qint64(readSettingInt(m_db, Setting::SessionMaxHours, Setting::SessionMaxHoursDefault)) * 60 * 60 * 1000;
}

SessionStore::Created SessionStore::create(int operatorId, qint64 nowMs)
{
    ensureSodium();
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    Created c;
    c.token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toHex());
    // Wipes the raw bytes from the stack; the hex text in c.token remains for the caller.
    sodium_memzero(raw, sizeof raw);
    const qint64 idle = idleMs();
    const qint64 longest = maxMs();
    c.expiresAtMs = nowMs + longest;
    ServerDb::Transaction tx(m_db);
    // Clears ended sessions of all operators. The strict comparison agrees with check(), where a
    // session exactly at its limit is still valid.
    m_db.query(QStringLiteral("DELETE FROM t_session WHERE l_last_ms < ? OR l_created_ms < ?"), {nowMs - idle, nowMs - longest});
    m_db.query(QStringLiteral("INSERT INTO t_session (vc_hash, l_operator, l_created_ms, l_last_ms) VALUES (?, ?, ?, ?)"),
              {hashOf(c.token), operatorId, nowMs, nowMs});
    tx.commit();
    return c;
}

template<typename Write>
void SessionStore::bounded(QDeadlineTimer until, Write &&write)
{
    // Inside a caller's transaction the write joins it, and the caller decides on commit and
    // waiting time.
    if (until.isForever() || m_db.inTransaction()) {
        write();
        return;
    }
    // Applies to the next transaction, so it has to come before tx is opened.
    m_db.limitNextTransaction(until);
    ServerDb::Transaction tx(m_db);
    write();
    tx.commit();
}

SessionStore::Valid SessionStore::check(const QString &token, qint64 nowMs, QDeadlineTimer until)
{
    Valid v;
    if (!wellFormed(token))
        return v;
    const QString hash = hashOf(token);
    // Read before the session, so that what is kept is never older than the generations it is
    // kept under.
    const CallCache::Generations seen = m_cache ? CallCache::read(m_db) : CallCache::Generations();
    if (m_cache) {
        // The same rules as below, on the last use this process knows of (another server's
        // later use only makes them stricter); a touch that is due goes the long way.
        if (const auto s = m_cache->session(hash, seen);
            s && nowMs - s->lastMs < kTouchEveryMs && nowMs - s->lastMs <= s->idleMs && nowMs - s->createdMs <= s->maxMs) {
            v.operatorId = s->operatorId;
            v.login = s->login;
            return v;
        }
    }
    qint64 created = 0, last = 0;
    int op = 0;
    bool enabled = false;
    {
        ServerDb::Cursor q = m_db.query(QStringLiteral(
            "SELECT s.l_operator, s.l_created_ms, s.l_last_ms, o.vc_login, o.l_enabled"
            " FROM t_session s JOIN t_operator o ON o.l_id = s.l_operator WHERE s.vc_hash = ?"), {hash});
        // The join also finds nothing when the operator's row is gone, so such a session is not
        // valid either.
        if (!q.next()) {
            if (m_cache)
                m_cache->dropSession(hash);
            return v;
        }
        op = q.value(0).toInt();
        created = q.value(1).toLongLong();
        last = q.value(2).toLongLong();
        v.login = q.value(3).toString();
        enabled = q.value(4).toInt() != 0;
    }
    const qint64 idle = idleMs();
    const qint64 longest = maxMs();
    if (!enabled || nowMs - last > idle || nowMs - created > longest) {
        remove(token, until);
        // The login was filled in from the row and must not go out with operator 0.
        v.login.clear();
        return v;
    }
    if (nowMs - last >= kTouchEveryMs) {
        bounded(until, [&] {
            // The last condition keeps the time from moving back: if another process has already
            // stored 25 s, a write of 20 s changes no row.
            m_db.query(QStringLiteral("UPDATE t_session SET l_last_ms = ? WHERE vc_hash = ? AND l_last_ms < ?"), {nowMs, hash, nowMs});
        });
        last = nowMs;
    }
    v.operatorId = op;
    if (m_cache)
        m_cache->putSession(hash, {op, v.login, created, last, idle, longest, seen});
    return v;
}

bool SessionStore::remove(const QString &token, QDeadlineTimer until)
{
    if (!wellFormed(token))
        return false;
    const QString hash = hashOf(token);
    if (m_cache)
        m_cache->dropSession(hash);
    bool removed = false;
    bounded(until, [&] {
        removed = m_db.query(QStringLiteral("DELETE FROM t_session WHERE vc_hash = ?"), {hash}).rowsAffected() > 0;
    });
    return removed;
}
