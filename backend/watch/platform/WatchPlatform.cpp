/*
 * Returns the platform a test installed, if any, else a Linux platform made on first use and kept
 * for the rest of the run.
 */
#include "backend/watch/platform/WatchPlatform.h"

#include "backend/watch/platform/linux/LinuxWatchPlatform.h"

namespace {
WatchPlatform* installed = nullptr;
}

WatchPlatform& WatchPlatform::current()
{
    if (installed)
        return *installed;
    static LinuxWatchPlatform linuxPlatform;
    return linuxPlatform;
}

void WatchPlatform::install(WatchPlatform* platform)
{
    // Passing nullptr brings back the Linux platform; the installed platform is not owned here.
    installed = platform;
}
