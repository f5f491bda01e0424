/*
 * Turns a platform's Wi-Fi notification into the WiFiWatching singleton's SSID-change signal,
 * making the singleton if none exists.
 */
#include "backend/watch/platform/WiFiNotifficationListener.h"

#include "backend/watch/WiFiWatching.h"

WiFiNotifficationListener::WiFiNotifficationListener(QObject* parent)
    : QObject(parent)
{}

void WiFiNotifficationListener::handleNotification()
{
    emit WiFiWatching::instance()->WiFiSSIDchanged();
}
