#include "EnginePool.h"
#include "AppServerEngine.h"
#include "CallCache.h"
#include "ServerTexts.h"
#include <algorithm>
#include <chrono>

EnginePool::EnginePool(QString database, int size, std::function<void(AppServerEngine &)> configure)
    : m_database(std::move(database)), m_size(std::max(1, size)), m_configure(std::move(configure)),
      m_cache(std::make_shared<CallCache>())
{
}

EnginePool::~EnginePool()
{
    // Every lease has ended; the idle engines belong to no thread until taken.
    for (std::unique_ptr<AppServerEngine> &e : m_idle)
        e->takeThread();
    m_idle.clear();
}

EnginePool::Lease::Lease(EnginePool *pool, std::unique_ptr<AppServerEngine> engine)
    : m_pool(pool), m_engine(std::move(engine))
{
}

EnginePool::Lease::Lease(Lease &&other) noexcept : m_pool(other.m_pool), m_engine(std::move(other.m_engine))
{
    other.m_pool = nullptr;
}

EnginePool::Lease::~Lease()
{
    if (m_pool && m_engine)
        m_pool->giveBack(std::move(m_engine));
}

EnginePool::Lease EnginePool::acquire(QString *error)
{
    return acquire(error, CallLimits());
}

EnginePool::Lease EnginePool::acquire(QString *error, const CallLimits &limits)
{
    std::unique_ptr<AppServerEngine> engine;
    {
        std::unique_lock lock(m_mutex);
        const auto free = [&] { return !m_idle.empty() || m_open < m_size; };
        if (limits.deadline.isForever() && !limits.cancelled) {
            m_returned.wait(lock, free);
        } else {
            // A cancellation gives no event here: looked at every little while.
            constexpr auto kLook = std::chrono::milliseconds(100);
            while (!free()) {
                if (limits.gone()) {
                    if (error)
                        *error = Texts::callerGone();
                    return Lease();
                }
                auto wait = kLook;
                if (!limits.deadline.isForever())
                    wait = std::min(wait, std::chrono::milliseconds(std::max<qint64>(1, limits.deadline.remainingTime())));
                m_returned.wait_for(lock, wait);
            }
        }
        if (!m_idle.empty()) {
            // The one given back last: its statements and pages are the warmest.
            engine = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            ++m_open;
        }
    }
    if (engine) {
        engine->takeThread();
        if (engine->isOpen())
            return Lease(this, std::move(engine));
        // Ended by the database (a terminated backend, a restart): a new one in its place.
        engine.reset();
    }
    auto fresh = std::make_unique<AppServerEngine>();
    // The reply goes out at once; the process's sealer links the call's audit rows after it.
    fresh->setAuditSealWait(false);
    if (m_configure)
        m_configure(*fresh);
    if (!fresh->open(m_database, error, false, false)) {
        fresh.reset();
        {
            std::lock_guard lock(m_mutex);
            --m_open;
        }
        m_returned.notify_one();
        return Lease();
    }
    fresh->setCallCache(m_cache);
    return Lease(this, std::move(fresh));
}

void EnginePool::giveBack(std::unique_ptr<AppServerEngine> engine)
{
    const bool alive = engine->isOpen();
    if (alive)
        engine->releaseThread();
    else
        engine.reset();
    {
        std::lock_guard lock(m_mutex);
        if (alive)
            m_idle.push_back(std::move(engine));
        else
            --m_open;
    }
    m_returned.notify_one();
}

int EnginePool::openCount()
{
    std::lock_guard lock(m_mutex);
    return m_open;
}
