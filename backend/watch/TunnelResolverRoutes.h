#pragma once

#include "backend/network/platform/linux/KernelRoutes.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// Host routes that take the tunnel's name servers through its link. A server may
// push a name server outside the tunnel's own network, and the network may hold a
// route that covers its address (10.0.0.0/8 through its router, a network that
// claims the name server's /24, a local network in the same range as the VPN's):
// narrower than the rule of breadth (TunnelCoverage) lets the guard judge, such a
// route would carry every lookup across the network in clear. A route for the one
// address is narrower than any of them: laid for each name server once the tunnel
// is complete, it stands before such a route comes while the tunnel is up, and is
// laid again where one takes its place. The VPN server's own address alone stays
// outside: openvpn's route to it keeps it on the network, or the tunnel could not
// reach its server.
// The routes carry the protocol of the routes of last resort: they go with the
// tunnel's link, and what openvpn leaves of them, with resolv.conf still naming
// the name servers, goes with the routes of last resort (TunnelBackstop::remove()).
namespace TunnelResolverRoutes {

// A name server the kernel does not send through the tunnel's link, and the way
// it sends it instead.
struct Astray
{
    QHostAddress address;
    KernelRoutes::Way way;

    // Why the tunnel is not called encrypted with this name server astray, for the
    // user to read.
    QString reason() const;
};

// What the up script wrote into resolv.conf for the tunnel, as its record in the
// session folder keeps it: the address of each "nameserver <address>" line, read as
// the resolver reads it, but the VPN server's own address (the route noted to it)
// and, on a kernel without it, IPv6. None without a record.
QList<QHostAddress> nameServers();
// Those of the name servers the kernel sends elsewhere than the tunnel's link.
QList<Astray> astray(const QList<QHostAddress>& nameServers, const QString& tunnelDevice);
// Whether a host route can win over the way the name server takes: not where a
// rule leads to another table, nor by a default route, which the host route would
// beat in the main table.
bool mendable(const Astray& nameServer);
// Lays a host route through the tunnel's link (IPv4 through its gateway, when one
// is known) for each name server, in place of any of the same metric; logs what
// it could not lay.
void install(const QList<QHostAddress>& nameServers, const QString& tunnelDevice, const QString& tunnelGateway);
// The main table's routes for the name servers' host routes' destinations that the
// kernel takes before them: a route put in front of one (ip route prepend).
QList<KernelRoutes::Route> routesAhead(const QList<QHostAddress>& nameServers, const QString& tunnelDevice);

} // namespace TunnelResolverRoutes
