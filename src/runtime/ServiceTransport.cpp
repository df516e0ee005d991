/*
 * Owns the one transport in a function-local static, null until one is installed.
 */
#include "ServiceTransport.h"
#include <utility>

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
    // Dropping the returned owner destroys the old transport, and pointers serviceTransport() gave
    // out with it.
    return std::exchange(transportSlot(), std::move(t));
}

IServiceTransport *serviceTransport()
{
    return transportSlot().get();
}
