/*
 * Wraps a platform Reachability notifier, with one singleton for the local link and one for the
 * internet, and relays its notices as isReachable and isUnreachable.
 */
#include "backend/watch/ReachabilityWatching.h"

#include "backend/watch/platform/Reachability.h"

ReachabilityWatching::ReachabilityWatching(int kind, QObject* parent)
    : QObject(parent)
{
    // A kind other than Local or Internet leaves reachability unset, and start and stop then do
    // nothing.
    if (kind == Reachability::Local)
        reachability = Reachability::reachabilityForLocalConnection(this);
    else if (kind == Reachability::Internet)
        reachability = Reachability::reachabilityForInternetConnection(this);
}

ReachabilityWatching::~ReachabilityWatching()
{
    stop();
}

ReachabilityWatching* ReachabilityWatching::instanceForLocal()
{
    static ReachabilityWatching local(Reachability::Local);
    return &local;
}

ReachabilityWatching* ReachabilityWatching::instanceForInternet()
{
    static ReachabilityWatching internet(Reachability::Internet);
    return &internet;
}

void ReachabilityWatching::start(bool singleShotWatch)
{
    if (!reachability)
        return;
    singleShot = singleShotWatch;
    reachability->startNotifier();
}

void ReachabilityWatching::stop()
{
    if (reachability)
        reachability->stopNotifier();
}

void ReachabilityWatching::reachableNotify()
{
    emit isReachable();
    // In single-shot mode the first reachable notice stops the notifier; unreachable notices leave
    // it running.
    if (singleShot)
        stop();
}

void ReachabilityWatching::unreachableNotify()
{
    emit isUnreachable();
}
