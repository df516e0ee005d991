#pragma once
// The service transport the host installs around the real one (in-process engine or network
// client): every call goes through unchanged, and once it has answered the observer is told
// the request and the reply. The observer must not throw; it sees calls in the order made.
#include "ServiceTransport.h"
#include <functional>
#include <memory>

class ObservedTransport : public IServiceTransport
{
public:
    using Observer = std::function<void(const ServiceRequest &request, const ServiceReply &reply)>;

    ObservedTransport(std::unique_ptr<IServiceTransport> inner, Observer observer);
    ~ObservedTransport() override;

    ServiceReply call(const ServiceRequest &request) override;

    IServiceTransport &inner() const { return *m_inner; }

private:
    std::unique_ptr<IServiceTransport> m_inner;
    Observer m_observer;
};
