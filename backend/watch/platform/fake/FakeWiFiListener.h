/*
 * A Wi-Fi listener that reports a change only when post() is called, by the same path a real
 * notification takes.
 */
#pragma once

#include "backend/watch/platform/WiFiNotifficationListener.h"

class FakeWiFiListener : public WiFiNotifficationListener
{
    Q_OBJECT
public:
    explicit FakeWiFiListener(QObject* parent);

    void post() { handleNotification(); }
};
