// Library start-up and end: the module's units do no work at initialisation; the library
// attaches to the host settings block once it is loaded and detaches when it is unloaded.
#include "HostSettingsBlock.h"
#include "qyArclsLog.h"
#include <exception>

namespace {
struct LibraryLifetime
{
    LibraryLifetime()
    {
        // Nothing may escape a library constructor: report, and run without the block.
        try {
            AttachHostSettings();
        } catch (const std::exception &e) {
            qCWarning(lcQyArcls).noquote() << "host settings block not attached:" << QString::fromLocal8Bit(e.what());
        }
    }
    ~LibraryLifetime() { DetachHostSettings(); }
};

// Constructed when the library is loaded (after the libraries it links), destroyed at unload.
const LibraryLifetime lifetime;
}
