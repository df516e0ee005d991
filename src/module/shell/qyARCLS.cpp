// Library start-up and end: the module's units do no work at initialisation; the library
// attaches to the host settings block once it is loaded and detaches when it is unloaded.
#include "HostSettingsBlock.h"
#include <cstdio>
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
            std::fprintf(stderr, "qyARCLS: %s\n", e.what());
        }
    }
    ~LibraryLifetime() { DetachHostSettings(); }
};

// Constructed when the library is loaded (after the libraries it links), destroyed at unload.
const LibraryLifetime lifetime;
}
