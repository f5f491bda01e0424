#pragma once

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

// tunnelDestinations: the prefixes of the tunnel's routes, "0.0.0.0/1" and the like.
// Empty when every route of last resort is in place, else why one is not; a kernel
// without IPv6 has nothing of it to block.
QString install(const QStringList& tunnelDestinations);
// Whether every route of last resort that install() lays is there.
bool inPlace(const QStringList& tunnelDestinations);
void remove();

} // namespace TunnelBackstop
