#include "CallCache.h"
#include "ServerDb.h"

namespace {
// Sessions kept at most; past that the cache starts again empty (each is read again once).
constexpr qsizetype kMaxSessions = 20000;
}

CallCache::Generations CallCache::read(ServerDb &db)
{
    Generations g;
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_sessions, l_access FROM t_generation WHERE l_id = 1"));
    if (q.next()) {
        g.sessions = q.integer(0);
        g.access = q.integer(1);
    }
    return g;
}

std::optional<CallCache::Session> CallCache::session(const QString &hash, const Generations &now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.constFind(hash);
    if (it == m_sessions.constEnd() || it->seen != now || now.sessions < 0)
        return std::nullopt;
    return *it;
}

void CallCache::putSession(const QString &hash, const Session &s)
{
    std::lock_guard lock(m_mutex);
    if (m_sessions.size() >= kMaxSessions && !m_sessions.contains(hash))
        m_sessions.clear();
    m_sessions.insert(hash, s);
}

void CallCache::dropSession(const QString &hash)
{
    std::lock_guard lock(m_mutex);
    m_sessions.remove(hash);
}

void CallCache::moveTo(qint64 accessGeneration)
{
    if (accessGeneration == m_accessGeneration)
        return;
    m_accessGeneration = accessGeneration;
    m_access.clear();
    m_settings.reset();
}

std::optional<CallCache::Access> CallCache::access(int operatorId, qint64 accessGeneration)
{
    std::lock_guard lock(m_mutex);
    if (accessGeneration < 0 || accessGeneration != m_accessGeneration)
        return std::nullopt;
    const auto it = m_access.constFind(operatorId);
    if (it == m_access.constEnd())
        return std::nullopt;
    return *it;
}

void CallCache::putAccess(int operatorId, qint64 accessGeneration, const Access &a)
{
    std::lock_guard lock(m_mutex);
    // A call that read an older generation than another one already kept keeps nothing.
    if (accessGeneration < m_accessGeneration)
        return;
    moveTo(accessGeneration);
    m_access.insert(operatorId, a);
}

std::optional<QHash<QString, QString>> CallCache::settings(qint64 accessGeneration)
{
    std::lock_guard lock(m_mutex);
    if (accessGeneration < 0 || accessGeneration != m_accessGeneration)
        return std::nullopt;
    return m_settings;
}

void CallCache::putSettings(qint64 accessGeneration, const QHash<QString, QString> &values)
{
    std::lock_guard lock(m_mutex);
    if (accessGeneration < m_accessGeneration)
        return;
    moveTo(accessGeneration);
    m_settings = values;
}
