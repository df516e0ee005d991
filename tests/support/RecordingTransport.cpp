/*
 * Answers service calls from scripted replies and keeps each request for later checks. install()
 * hands the object to the runtime and gives the test a plain pointer for scripting it; call() logs
 * the request first, then draws from the queues that the enqueue methods fill.
 */
#include "RecordingTransport.h"
#include <memory>

RecordingTransport *RecordingTransport::install()
{
    auto t = std::make_unique<RecordingTransport>();
    // Taken before the move empties t; valid only while the runtime keeps this transport.
    RecordingTransport *raw = t.get();
    setServiceTransport(std::move(t));
    return raw;
}

void RecordingTransport::uninstall()
{
    setServiceTransport(nullptr);
}

ServiceReply RecordingTransport::call(const ServiceRequest &request)
{
    m_calls.append(request);
    auto it = m_byOperation.find(request.operation);
    // A used-up queue stays in the hash, so emptiness is checked as well.
    if (it != m_byOperation.end() && !it->isEmpty())
        return it->dequeue();
    if (!m_queue.isEmpty())
        return m_queue.dequeue();
    return m_default;
}

void RecordingTransport::enqueue(int result, const QString &errorText, const QVariant &data)
{
    enqueue(ServiceReply{result, errorText, data});
}

void RecordingTransport::enqueueFor(const QString &operation, int result, const QString &errorText, const QVariant &data)
{
    enqueueFor(operation, ServiceReply{result, errorText, data});
}

QStringList RecordingTransport::operations() const
{
    QStringList out;
    for (const ServiceRequest &r : m_calls)
        out << r.operation;
    return out;
}

QStringList RecordingTransport::parameters() const
{
    QStringList out;
    for (const ServiceRequest &r : m_calls)
        out << r.parameter;
    return out;
}

void RecordingTransport::clear()
{
    m_calls.clear();
    m_queue.clear();
    m_byOperation.clear();
    // Also undoes setDefaultReply().
    m_default = ServiceReply{1, QString(), QVariant()};
}
