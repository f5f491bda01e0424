/*
 * Sends a platform target's flags to the local or the Internet watcher singleton, chosen by the
 * target's kind; the factories leave the making of the target to the current watch platform.
 */
#include "backend/watch/platform/Reachability.h"

#include "backend/watch/ReachabilityWatching.h"
#include "backend/watch/platform/WatchPlatform.h"

namespace {

void localCallback(quint32 flags)
{
    ReachabilityWatching* watcher = ReachabilityWatching::instanceForLocal();
    // Reachable wins over every other flag; nonzero flags that hold neither Reachable nor
    // ConnectionRequired notify nothing.
    if (flags & Reachability::Reachable)
        watcher->reachableNotify();
    else if (flags == 0 || (flags & Reachability::ConnectionRequired))
        watcher->unreachableNotify();
}

void internetCallback(quint32 flags)
{
    ReachabilityWatching* watcher = ReachabilityWatching::instanceForInternet();
    // Only Reachable on its own counts here, so Reachable with TransientConnection, as a path only
    // through a tunnel reports, notifies neither way.
    if (flags == Reachability::Reachable)
        watcher->reachableNotify();
    else if (flags == 0 || (flags & Reachability::ConnectionRequired))
        watcher->unreachableNotify();
}

} // namespace

Reachability::Reachability(int kind, QObject* parent)
    : QObject(parent)
    , targetKind(kind)
{}

Reachability* Reachability::reachabilityForLocalConnection(QObject* parent)
{
    return WatchPlatform::current().createReachability(Local, parent);
}

Reachability* Reachability::reachabilityForInternetConnection(QObject* parent)
{
    return WatchPlatform::current().createReachability(Internet, parent);
}

// The callbacks act on the singletons, whichever watcher owns this target.
void Reachability::notify(quint32 flags)
{
    if (targetKind == Local)
        localCallback(flags);
    else
        internetCallback(flags);
}
