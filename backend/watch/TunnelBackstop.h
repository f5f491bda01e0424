#pragma once

#include "backend/network/platform/linux/KernelRoutes.h"

#include <QString>
#include <QStringList>

// Routes of last resort while the tunnel is guarded. Where a tunnel route that
// covers half of the IPv4 space disappears - deleted by hand, or with its link
// when openvpn dies - traffic meets an unreachable route behind it rather than the
// network's own default route; and IPv6, which the tunnel does not carry, meets one
// in each half of its space rather than leaving by the network's interface. Narrower
// routes (the local network, the tunnel's own) still win. The routes carry a
// protocol number of their own, so that what a crash left is found and removed.
// The guard (RoutingTable) lays them; only SessionCleanup removes them.
namespace TunnelBackstop {

// The protocol number of the routes of last resort, and of every route remove()
// lifts with them.
inline const QString Protocol = QStringLiteral("243");

// tunnelDestinations: the prefixes of the tunnel's routes, "0.0.0.0/1" and the like.
// Empty when every route of last resort is in place, else why one is not; a kernel
// without IPv6 has nothing of it to block.
QString install(const QStringList& tunnelDestinations);
// An unreachable route behind the tunnel's host route to one of its name servers
// ("10.99.0.1/32"): where openvpn ends and its link takes the host route along,
// lookups that resolv.conf still sends there meet it, not a narrower route of the
// network that covers the address. False when it cannot be laid.
bool installBehindHost(const QString& hostDestination);
// Whether every route of last resort that install() lays for the tunnel's routes is
// there, and is what the kernel takes for its destination unless the tunnel's own
// route is.
bool inPlace(const QList<KernelRoutes::Route>& tunnelRoutes);
// The routes the kernel takes for a route of last resort's destination in its place
// and in the tunnel's: the way traffic would leave in clear.
QList<KernelRoutes::Route> routesAhead(const QList<KernelRoutes::Route>& tunnelRoutes);
// Lifts every route of last resort, and the tunnel's name servers' routes of the
// same protocol (TunnelResolverRoutes), whoever laid them; true once none is left,
// also when there was none. False (and an error logged) when ip cannot take them away.
bool remove();

} // namespace TunnelBackstop
