/*
 * A singleton made on first use that owns at most one Wi-Fi listener from the current watch
 * platform: start() makes it once, and stop() or destruction deletes it.
 */
#include "backend/watch/WiFiWatching.h"

#include "backend/watch/platform/WatchPlatform.h"
#include "backend/watch/platform/WiFiNotifficationListener.h"

#include <QPointer>

WiFiWatching* WiFiWatching::instance()
{
    // The QPointer turns null if the instance is deleted, so the next call builds a fresh one.
    static QPointer<WiFiWatching> watching;
    if (!watching)
        watching = new WiFiWatching;
    return watching;
}

WiFiWatching::~WiFiWatching()
{
    stop();
}

void WiFiWatching::start()
{
    if (!listener)
        listener = WatchPlatform::current().createWiFiListener(this);
}

void WiFiWatching::stop()
{
    delete listener;
    listener = nullptr;
}
