#pragma once
// The engines of one server process, each with its database connection, lent to gRPC's
// threads one call at a time: at most `size` open at once, opened when first needed and kept,
// so that threads coming and going under load do not make new database sessions. A call
// finding every engine lent waits for one, as long as its caller does. An engine whose connection the database ended is
// closed and replaced by a new one. The engines share one CallCache.
#include "qyappservernet_export.h"
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AppServerEngine;
class CallCache;
struct CallLimits;

class QYAPPSERVERNET_EXPORT EnginePool
{
public:
    // The schema is taken as checked: the process checks it once at its start. `configure`
    // is applied to each engine before it opens.
    EnginePool(QString database, int size, std::function<void(AppServerEngine &)> configure = {});
    ~EnginePool();
    EnginePool(const EnginePool &) = delete;
    EnginePool &operator=(const EnginePool &) = delete;

    // An engine lent to the calling thread until the lease ends.
    class QYAPPSERVERNET_EXPORT Lease
    {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        ~Lease();
        AppServerEngine *operator->() const { return m_engine.get(); }
        AppServerEngine *get() const { return m_engine.get(); }
        explicit operator bool() const { return m_engine != nullptr; }

    private:
        friend class EnginePool;
        Lease(EnginePool *pool, std::unique_ptr<AppServerEngine> engine);
        EnginePool *m_pool = nullptr;
        std::unique_ptr<AppServerEngine> m_engine;
    };
    // Empty with the database's text when no engine can be opened.
    Lease acquire(QString *error);
    // The same, waiting for a lent engine only within `limits`: empty with Texts::callerGone()
    // once the caller's deadline has passed or it cancelled (limits.gone() then says why).
    Lease acquire(QString *error, const CallLimits &limits);

    int size() const { return m_size; }
    // Engines open now, lent or idle.
    int openCount();

private:
    void giveBack(std::unique_ptr<AppServerEngine> engine);

    const QString m_database;
    const int m_size;
    const std::function<void(AppServerEngine &)> m_configure;
    const std::shared_ptr<CallCache> m_cache;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<AppServerEngine>> m_idle;
    int m_open = 0;
};
