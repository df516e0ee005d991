#pragma once
// The audit sealer of one process and database: a thread with a connection of its own that
// links committed audit rows into the hash chain (sealAudit in AuditChain.h) when a writer
// asks after its commit, every few seconds besides (rows a stopped or killed server left), and
// once more when its last user lets it go. Every engine of the process on that database shares
// it, so a burst of commits is sealed in a few transactions, and the process has one sealer
// among those of other servers on the same database.
#include "qyappserver_export.h"
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QYAPPSERVER_EXPORT AuditSealer
{
public:
    // The process's sealer of that database, started by the first who asks.
    static std::shared_ptr<AuditSealer> forDatabase(const QString &database);
    ~AuditSealer();
    AuditSealer(const AuditSealer &) = delete;
    AuditSealer &operator=(const AuditSealer &) = delete;

    // Asks for a round after a commit: a round that begins after this call sees the commit's
    // rows. The number to wait for.
    quint64 request();
    // Until a round that began after the request `ticket` has ended, sealed or failed (a
    // failure is logged; the rows are sealed by a later round).
    void waitFor(quint64 ticket);
    void sealNow() { waitFor(request()); }

private:
    explicit AuditSealer(const QString &database) : m_database(database) {}
    void run();

    const QString m_database;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    quint64 m_requested = 0, m_finished = 0;
    bool m_stopping = false;
    std::thread m_thread;
};
