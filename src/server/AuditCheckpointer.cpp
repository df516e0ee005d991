/*
 * Runs one background thread that seals the log, signs its head and appends the result to the
 * checkpoint file, at the start, at intervals and at the stop. start reads the key and launches
 * run, which owns the database connection; stop sets a flag under the mutex, wakes the thread and
 * joins it. Failures inside the thread are logged and do not reach the caller.
 */
#include "AuditCheckpointer.h"
#include "AppServerLog.h"
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include <chrono>
#include <exception>

std::unique_ptr<AuditCheckpointer> AuditCheckpointer::start(const QString &database, const QString &keyPath,
                                                            const QString &checkpointPath, QString *error)
{
    std::unique_ptr<AuditCheckpointer> c(new AuditCheckpointer);
    if (!readAuditSecretKey(keyPath, c->m_secret, error))
        return nullptr;
    c->m_database = database;
    c->m_path = checkpointPath;
    // Started last, because run reads the fields set above without a lock. The raw pointer stays
    // valid since the destructor joins the thread.
    c->m_thread = std::thread([p = c.get()] { p->run(); });
    return c;
}

AuditCheckpointer::~AuditCheckpointer()
{
    // The thread signs with m_secret until it ends, so the join must precede the wipe.
    stop();
    wipeKey(m_secret);
}

void AuditCheckpointer::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Makes a second call, such as the destructor's after an explicit stop, do nothing here.
    if (m_thread.joinable())
        m_thread.join();
}

void AuditCheckpointer::run()
{
    ServerDb db;
    QString error;
    if (!db.open(m_database, &error, -1, ServerDb::Create::Never)) {
        qCWarning(lcQyAppServer, "audit checkpoints: cannot open the database: %s", qUtf8Printable(error));
        return;
    }
    qint64 lastRows = -1;
    QString lastHead;
    const auto checkpoint = [&](bool always) {
        // A checkpoint covers sealed rows: those committed until now first. When that fails,
        // what was sealed before is still signed.
        try {
            sealAudit(db);
        } catch (const std::exception &e) {
            qCWarning(lcQyAppServer, "audit checkpoints: %s", e.what());
        }
        try {
            const AuditCheckpoint c = signAuditHead(db, m_secret);
            if (!always && c.rows == lastRows && c.head == lastHead)
                return;
            if (!appendCheckpoint(m_path, c, &error)) {
                qCWarning(lcQyAppServer, "audit checkpoints: %s", qUtf8Printable(error));
                return;
            }
            // Remembered after a successful append only, so a failed one is tried again even if
            // the log has not grown.
            lastRows = c.rows;
            lastHead = c.head;
        } catch (const std::exception &e) {
            qCWarning(lcQyAppServer, "audit checkpoints: %s", e.what());
        }
    };
    // One at the start, so that what the server found is anchored before it changes anything.
    checkpoint(true);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        int seconds = Setting::AuditCheckpointSecondsDefault;
        // Database work runs unlocked so that stop need not wait to set its flag; wait_for tests
        // the flag before sleeping, so a stop meanwhile is not missed.
        lock.unlock();
        try {
            seconds = readSettingInt(db, Setting::AuditCheckpointSeconds, Setting::AuditCheckpointSecondsDefault);
        } catch (const std::exception &e) {
            qCWarning(lcQyAppServer, "audit checkpoints: %s", e.what());
        }
        lock.lock();
        // 0: only at the stop; the setting is read again every minute meanwhile.
        const auto wait = std::chrono::seconds(seconds > 0 ? seconds : 60);
        if (m_wake.wait_for(lock, wait, [this] { return m_stopping; }))
            break;
        if (seconds > 0) {
            lock.unlock();
            checkpoint(false);
            lock.lock();
        }
    }
    lock.unlock();
    checkpoint(true);
}
