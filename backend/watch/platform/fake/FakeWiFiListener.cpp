/*
 * A listener with no source of its own; tests fire it through post().
 */
#include "backend/watch/platform/fake/FakeWiFiListener.h"

FakeWiFiListener::FakeWiFiListener(QObject* parent)
    : WiFiNotifficationListener(parent)
{}
