#pragma once
// A service transport for tests: records every call (operation, overload, parameter) and
// answers from a script. Answers are taken, in this order, from the queue scripted for the
// call's operation, then from the general queue, then the default answer (result 1, no error
// text, no data).
#include "ServiceTransport.h"
#include <QHash>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

class RecordingTransport : public IServiceTransport
{
public:
    // Installs a new recording transport and returns it (the runtime owns it).
    static RecordingTransport *install();
    // Removes whatever transport is installed.
    static void uninstall();

    ServiceReply call(const ServiceRequest &request) override;

    void enqueue(const ServiceReply &reply) { m_queue.enqueue(reply); }
    void enqueue(int result, const QString &errorText = QString(), const QVariant &data = QVariant());
    void enqueueFor(const QString &operation, const ServiceReply &reply) { m_byOperation[operation].enqueue(reply); }
    void enqueueFor(const QString &operation, int result, const QString &errorText = QString(),
                    const QVariant &data = QVariant());
    void setDefaultReply(const ServiceReply &reply) { m_default = reply; }

    const QList<ServiceRequest> &calls() const { return m_calls; }
    QStringList operations() const;
    QStringList parameters() const;
    void clear();

private:
    QList<ServiceRequest> m_calls;
    QQueue<ServiceReply> m_queue;
    QHash<QString, QQueue<ServiceReply>> m_byOperation;
    ServiceReply m_default{1, QString(), QVariant()};
};
