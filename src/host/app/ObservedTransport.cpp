/*
 * Forwards each request to the wrapped transport first, then shows request and finished reply to
 * the observer, if one was given.
 */
#include "ObservedTransport.h"

ObservedTransport::ObservedTransport(std::unique_ptr<IServiceTransport> inner, Observer observer)
    : m_inner(std::move(inner)), m_observer(std::move(observer))
{
}

ObservedTransport::~ObservedTransport() = default;

ServiceReply ObservedTransport::call(const ServiceRequest &request)
{
    ServiceReply reply = m_inner->call(request);
    if (m_observer)
        m_observer(request, reply);
    return reply;
}
