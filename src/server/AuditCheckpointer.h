#pragma once
// A running server's signed checkpoints: a thread of its own, with a connection of its own,
// appends one to the checkpoint file every AUDIT_CHECKPOINT_SECONDS when the log has grown
// since the last, and one more when it is stopped; each after sealing what was committed.
#include "qyappserver_export.h"
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QYAPPSERVER_EXPORT AuditCheckpointer
{
public:
    // Null with a text when the key cannot be read.
    static std::unique_ptr<AuditCheckpointer> start(const QString &database, const QString &keyPath,
                                                    const QString &checkpointPath, QString *error);
    ~AuditCheckpointer();
    AuditCheckpointer(const AuditCheckpointer &) = delete;
    AuditCheckpointer &operator=(const AuditCheckpointer &) = delete;

    // Writes the last checkpoint and ends the thread; the destructor does it if not done.
    void stop();

private:
    AuditCheckpointer() = default;
    void run();

    QString m_database, m_path;
    QByteArray m_secret;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
