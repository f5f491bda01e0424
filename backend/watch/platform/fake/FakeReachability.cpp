/*
 * Posted flags reach notify() only between startNotifier() and stopNotifier(); outside that window
 * they are dropped, not queued.
 */
#include "backend/watch/platform/fake/FakeReachability.h"

FakeReachability::FakeReachability(int kind, QObject* parent)
    : Reachability(kind, parent)
{}

bool FakeReachability::startNotifier()
{
    scheduled = true;
    return true;
}

void FakeReachability::stopNotifier()
{
    scheduled = false;
}

void FakeReachability::post(quint32 flags)
{
    if (scheduled)
        notify(flags);
}
