/*
 * Installs itself as the current platform for as long as it lives, and keeps a guarded pointer to
 * the last target of each kind and the last Wi-Fi listener it made. Posts go to those while they
 * live and are ignored once they are deleted, so a test can post at any time without checking what
 * still exists.
 */
#include "backend/watch/platform/fake/FakeWatchPlatform.h"

FakeWatchPlatform::FakeWatchPlatform()
{
    WatchPlatform::install(this);
}

FakeWatchPlatform::~FakeWatchPlatform()
{
    WatchPlatform::install(nullptr);
}

void FakeWatchPlatform::postLocal(quint32 flags)
{
    // Only the latest target of this kind hears the post; an earlier one this platform made no
    // longer does.
    if (targets[Reachability::Local])
        targets[Reachability::Local]->post(flags);
}

void FakeWatchPlatform::postInternet(quint32 flags)
{
    if (targets[Reachability::Internet])
        targets[Reachability::Internet]->post(flags);
}

void FakeWatchPlatform::postWiFiChange()
{
    if (wifiListener)
        wifiListener->post();
}

bool FakeWatchPlatform::isScheduled(int kind) const
{
    return targets[kind] && targets[kind]->isScheduled();
}

Reachability* FakeWatchPlatform::createReachability(int kind, QObject* parent)
{
    // Other kinds get no target, so targets is filled only for these two kinds.
    if (kind != Reachability::Local && kind != Reachability::Internet)
        return nullptr;
    auto* target = new FakeReachability(kind, parent);
    targets[kind] = target;
    return target;
}

WiFiNotifficationListener* FakeWatchPlatform::createWiFiListener(QObject* parent)
{
    auto* listener = new FakeWiFiListener(parent);
    wifiListener = listener;
    return listener;
}
