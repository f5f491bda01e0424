/*
 * Merges Wi-Fi SSID changes and local reachability changes into one debounced
 * localConnectionIsChanged signal, and passes internet reachability on as internetIsEstablished.
 * The watchers are singletons wired once in the constructor; the start and stop methods only
 * switch their notifiers on and off.
 */
#include "backend/watch/NetworkNotifier.h"

#include "backend/watch/ReachabilityWatching.h"
#include "backend/watch/WiFiWatching.h"

#include <QDebug>
#include <QTimer>

// A function-local static: it is built, and its connections made, on the first call only.
NetworkNotifier* NetworkNotifier::instance()
{
    static NetworkNotifier notifier;
    return &notifier;
}

NetworkNotifier::NetworkNotifier()
{
    ReachabilityWatching* local = ReachabilityWatching::instanceForLocal();
    connect(WiFiWatching::instance(), &WiFiWatching::WiFiSSIDchanged, this,
            &NetworkNotifier::emitLocalConnectionIsChanged);
    connect(local, &ReachabilityWatching::isReachable, this, &NetworkNotifier::emitLocalConnectionIsChanged);
    connect(local, &ReachabilityWatching::isUnreachable, this, &NetworkNotifier::emitLocalConnectionIsChanged);
    connect(ReachabilityWatching::instanceForInternet(), &ReachabilityWatching::isReachable, this,
            &NetworkNotifier::internetIsEstablished);
}

void NetworkNotifier::startLocalConnectionWatching()
{
    WiFiWatching::instance()->start();
    ReachabilityWatching::instanceForLocal()->start(false);
}

void NetworkNotifier::stopLocalConnectionWatching()
{
    WiFiWatching::instance()->stop();
    ReachabilityWatching::instanceForLocal()->stop();
}

void NetworkNotifier::startWaitingForInternetConnection()
{
    // Started with true, the internet watch stops itself after its first reachable notice, so it
    // reports once per call.
    ReachabilityWatching::instanceForInternet()->start(true);
}

void NetworkNotifier::stopWaitingForInternetConnection()
{
    ReachabilityWatching::instanceForInternet()->stop();
}

// The single-shot timer is made on the first change and kept. Each change restarts it, so a burst
// of changes gives one signal QuietPeriodMs after the last one.
void NetworkNotifier::emitLocalConnectionIsChanged()
{
    if (!changeTimer) {
        changeTimer = new QTimer(this);
        changeTimer->setSingleShot(true);
        changeTimer->setInterval(QuietPeriodMs);
        connect(changeTimer, &QTimer::timeout, this, &NetworkNotifier::onQuietPeriodOver);
    }
    changeTimer->start();
}

void NetworkNotifier::onQuietPeriodOver()
{
    qDebug() << "network notifier: local connection is changed!";
    emit localConnectionIsChanged();
}
