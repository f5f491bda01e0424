#pragma once

#include "backend/network/platform/linux/KernelRoutes.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Whether the tunnel carries what it is meant to, judged by where the kernel sends
// traffic rather than by which routes exist: a server's push, the network or a
// rule can narrow the tunnel's routes (a route around it for a part of the space, a
// default route of its own for a family, a table a rule leads to), and then traffic
// leaves in clear beside routes that all look right. One rule holds for every
// look, by how wide the entry is that takes the traffic past the tunnel's link: one
// that takes a /8 or more of IPv4's unicast space, a /11 or more of IPv6's global
// space, or any of IPv6's upper half, where only routes of last resort stand. An
// address in each such piece stands for it, so no such entry fits between them. A
// narrower exclusion (an operator's or the network's route for a network) is left
// to whoever made it.
namespace TunnelCoverage {

// One entry that takes traffic past the tunnel, and the first address it takes.
struct Leak
{
    QHostAddress address;
    KernelRoutes::Way way;

    // Why a tunnel with this leak is not called encrypted, for the user to read:
    // routesBefore, the routes from before the tunnel, tell whether it brought the
    // entry.
    QString reason(const QList<KernelRoutes::Route>& routesBefore) const;
};

// Each entry whose traffic goes neither through the tunnel's link nor into a route
// that refuses it, once; none when the tunnel carries everything. An address the
// kernel does not say a way to counts as leaving.
QList<Leak> leaks(const QString& tunnelDevice);

} // namespace TunnelCoverage
