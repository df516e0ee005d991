/*
 * Keeps the one installed transport in a function-local static, built on first use; installing
 * hands the previous one to the caller, and serviceTransport() lends a plain pointer.
 */
#include "ServiceTransport.h"

namespace {
std::unique_ptr<IServiceTransport> &transportSlot()
{
    static std::unique_ptr<IServiceTransport> t;
    return t;
}
}

IServiceTransport::~IServiceTransport() = default;

std::unique_ptr<IServiceTransport> setServiceTransport(std::unique_ptr<IServiceTransport> t)
{
    std::unique_ptr<IServiceTransport> old = std::move(transportSlot());
    transportSlot() = std::move(t);
    return old;
}

IServiceTransport *serviceTransport()
{
    return transportSlot().get();
}
