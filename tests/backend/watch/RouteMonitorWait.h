#pragma once

#include "tests/backend/vpn/LogCapture.h"
#include "tests/support/PrivateNamespaces.h"

#include <QSignalSpy>
#include <QTest>

// A route monitor hears changes only once it runs: switches a default route in
// a spare table between two gateways until heard records a signal.
inline bool waitUntilRouteMonitorHears(QSignalSpy& heard)
{
    for (int attempt = 0; heard.isEmpty() && attempt < 300; ++attempt) {
        if (!PrivateNamespaces::ip(
                QStringLiteral("route replace default via 10.%1.0.1 table 100").arg(attempt % 2 + 1)))
            return false;
        heard.wait(100);
    }
    return !heard.isEmpty();
}

// Adds a default route of its own over loopback in a spare table, which nothing
// routes by but every watcher of routes is told of, and returns what sets it apart
// in the monitor's report; empty when ip failed.
inline QString addMarkerRoute()
{
    static int markers = 0;
    const QString metric = QString::number(10000 + ++markers);
    if (!PrivateNamespaces::ip(QStringLiteral("route add default dev lo table 100 metric ") + metric))
        return {};
    return QStringLiteral("metric ") + metric;
}

// The kernel tells of route changes in the order they were made: once the monitor
// reports a marker added after them, it has reported every one of them too.
inline bool routeMonitorHasReportedAllUpToNow(const LogCapture& log)
{
    const QString marker = addMarkerRoute();
    return !marker.isEmpty()
        && QTest::qWaitFor(
            [&] {
                return !log.messages()
                            .filter(QStringLiteral("Route monitor: NOTIFICATION FOUND"))
                            .filter(marker)
                            .isEmpty();
            },
            30000);
}
