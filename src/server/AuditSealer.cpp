#include "AuditSealer.h"
#include "AppServerLog.h"
#include "AuditChain.h"
#include "ServerDb.h"
#include <chrono>
#include <exception>
#include <map>

namespace {
// A round without being asked, for rows left by others.
constexpr auto kInterval = std::chrono::seconds(2);
// The next try when another sealer holds the chain's head (a round takes a few milliseconds).
constexpr auto kRetry = std::chrono::milliseconds(5);

std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<AuditSealer>> g_registry;
}

std::shared_ptr<AuditSealer> AuditSealer::forDatabase(const QString &database)
{
    const std::lock_guard<std::mutex> lock(g_registryMutex);
    for (auto it = g_registry.begin(); it != g_registry.end();)
        it = it->second.expired() ? g_registry.erase(it) : std::next(it);
    if (std::shared_ptr<AuditSealer> s = g_registry[database].lock())
        return s;
    std::shared_ptr<AuditSealer> s(new AuditSealer(database));
    s->m_thread = std::thread([p = s.get()] { p->run(); });
    g_registry[database] = s;
    return s;
}

AuditSealer::~AuditSealer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

quint64 AuditSealer::request()
{
    quint64 ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ticket = ++m_requested;
    }
    m_wake.notify_one();
    return ticket;
}

void AuditSealer::waitFor(quint64 ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished >= ticket; });
}

void AuditSealer::run()
{
    ServerDb db;
    const auto round = [&] {
        try {
            if (!db.isOpen()) {
                QString error;
                if (!db.open(m_database, &error, -1, ServerDb::Create::Never)) {
                    qCWarning(lcQyAppServer, "audit sealer: cannot open the database: %s", qUtf8Printable(error));
                    return;
                }
                // The unsealed rows are found by walking their partial index in id order. Every
                // row sealed since the last vacuum has left its entry there: a bitmap scan would
                // fetch each one's row again at every round, where an index scan marks them dead
                // on its first pass and steps over them after.
                if (db.isPostgres())
                    db.queryOnce(QStringLiteral("SET enable_bitmapscan = off"));
            }
            // Another server's sealer at work: rather than wait for its lock, come again
            // when its round is likely over, until a round is this one's or finds nothing.
            while (sealAudit(db, SealTurn::SkipIfHeld) == kSealHeld)
                std::this_thread::sleep_for(kRetry);
        } catch (const std::exception &e) {
            qCWarning(lcQyAppServer, "audit sealer: %s", e.what());
            // A connection that failed is opened afresh for the next round.
            db.close();
        }
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, kInterval, [this] { return m_stopping || m_requested > m_finished; });
        const quint64 target = m_requested;
        const bool last = m_stopping;
        lock.unlock();
        round();
        lock.lock();
        m_finished = target;
        m_done.notify_all();
        if (last)
            break;
    }
}
