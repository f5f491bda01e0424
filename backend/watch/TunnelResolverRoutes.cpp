#include "backend/watch/TunnelResolverRoutes.h"

#include "backend/vpn/SessionFolder.h"
#include "backend/watch/TunnelBackstop.h"
#include "shared/execute_manager.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <optional>

#include <arpa/inet.h>

namespace TunnelResolverRoutes {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
// The up script writes a line for each pushed name server, and openvpn takes a
// few hundred options at most: what lies beyond this is no record of it.
constexpr int MaxRecordBytes = 64 * 1024;
constexpr int MaxServerRouteBytes = 256;
// Ahead of a route the network lays for the same address with a metric of its
// own; 0 would stand for 1024 in IPv6.
constexpr quint32 HostMetric = 1;

// As the resolver reads a name server: an IPv4 address in any form inet_aton()
// takes ("10.99.1" is 10.99.0.1), else an IPv6 address.
std::optional<QHostAddress> readAddress(const QByteArray& word)
{
    in_addr ipv4{};
    if (::inet_aton(word.constData(), &ipv4) != 0)
        return QHostAddress(qFromBigEndian(quint32(ipv4.s_addr)));
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, word.constData(), &ipv6) == 1)
        return QHostAddress(ipv6.s6_addr);
    return std::nullopt;
}

// The VPN server's address, as the up script noted the route to it: "<server> <gateway>".
std::optional<QHostAddress> vpnServer()
{
    const std::optional<QByteArray> note = SessionFolder::read(SessionFolder::serverRoute(), MaxServerRouteBytes);
    QHostAddress server;
    if (!note || !server.setAddress(QString::fromLatin1(note->simplified().split(' ').value(0))))
        return std::nullopt;
    return server;
}

bool throughTunnel(const KernelRoutes::Way& way, const QString& tunnelDevice)
{
    return way.kind == KernelRoutes::Way::Kind::Route && !tunnelDevice.isEmpty() && way.route.device == tunnelDevice;
}

bool isIPv6(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

QString hostDestination(const QHostAddress& address)
{
    return address.toString() + (isIPv6(address) ? QStringLiteral("/128") : QStringLiteral("/32"));
}

} // namespace

QString Astray::reason() const
{
    QString why = QStringLiteral("the kernel does not tell where they go");
    if (way.kind == KernelRoutes::Way::Kind::Nowhere)
        why = QStringLiteral("the kernel refuses them");
    else if (way.kind == KernelRoutes::Way::Kind::Route)
        why = QStringLiteral("they leave by ") + way.route.text(way.route.destination);
    return QStringLiteral("lookups to the name server the VPN server pushed (%1) cannot be sent through the tunnel "
                          "(%2)")
        .arg(address.toString(), why);
}

QList<QHostAddress> nameServers()
{
    const std::optional<QByteArray> record = SessionFolder::read(SessionFolder::tunnelResolvConf(), MaxRecordBytes);
    if (!record)
        return {};
    const std::optional<QHostAddress> server = vpnServer();
    const bool ipv6 = KernelRoutes::hasIPv6();
    QList<QHostAddress> found;
    for (const QByteArray& line : record->split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || words.first() != "nameserver")
            continue;
        const std::optional<QHostAddress> address = readAddress(words.at(1));
        // A name server on this machine is never sent anywhere.
        if (!address || address->isLoopback() || address->isEqual(QHostAddress::AnyIPv4)
            || address->isEqual(QHostAddress::AnyIPv6) || (isIPv6(*address) && !ipv6) || found.contains(*address))
            continue;
        if (server && address->isEqual(*server)) {
            qDebug().noquote() << "TunnelResolverRoutes: the name server" << address->toString()
                               << "is the VPN server, reached outside the tunnel";
            continue;
        }
        found << *address;
    }
    return found;
}

QList<Astray> astray(const QList<QHostAddress>& nameServers, const QString& tunnelDevice)
{
    if (nameServers.isEmpty())
        return {};
    const QList<KernelRoutes::Way> ways = KernelRoutes::waysTo(nameServers);
    QList<Astray> found;
    for (int index = 0; index < nameServers.size(); ++index) {
        if (!throughTunnel(ways.at(index), tunnelDevice))
            found << Astray{nameServers.at(index), ways.at(index)};
    }
    return found;
}

bool mendable(const Astray& nameServer)
{
    // A default route wins over the host route only from a table a rule leads to
    // first, though the kernel may name the main table's twin of it.
    const KernelRoutes::Route& route = nameServer.way.route;
    return nameServer.way.kind != KernelRoutes::Way::Kind::Route
        || (route.mainTable && !route.destination.endsWith(QLatin1String("/0")));
}

void install(const QList<QHostAddress>& nameServers, const QString& tunnelDevice, const QString& tunnelGateway)
{
    for (const QHostAddress& nameServer : nameServers) {
        const bool ipv6 = isIPv6(nameServer);
        QStringList arguments{ipv6 ? QStringLiteral("-6") : QStringLiteral("-4"), "route", "replace",
                              hostDestination(nameServer)};
        if (!ipv6 && !tunnelGateway.isEmpty())
            arguments << "via" << tunnelGateway;
        arguments << "dev" << tunnelDevice << "metric" << QString::number(HostMetric) << "proto"
                  << TunnelBackstop::Protocol;
        int exitCode = -1;
        if (execute_manager::execute_and_wait(IpTool, arguments, &exitCode) && exitCode == 0
            && TunnelBackstop::installBehindHost(hostDestination(nameServer)))
            qDebug().noquote() << "TunnelResolverRoutes: the name server" << nameServer.toString()
                               << "through the tunnel";
        else
            qCritical().noquote() << "ERROR TunnelResolverRoutes: cannot lay a route through the tunnel to the name "
                                     "server"
                                  << nameServer.toString();
    }
}

QList<KernelRoutes::Route> routesAhead(const QList<QHostAddress>& nameServers, const QString& tunnelDevice)
{
    QList<KernelRoutes::Route> every;
    KernelRoutes::everyRoute(every);
    QList<KernelRoutes::Route> found;
    for (const KernelRoutes::Route& route : qAsConst(every)) {
        const bool ours = route.type == QLatin1String("unicast") && route.device == tunnelDevice;
        const bool forNameServer =
            std::any_of(nameServers.cbegin(), nameServers.cend(), [&route](const QHostAddress& nameServer) {
                return route.destination == hostDestination(nameServer);
            });
        if (route.mainTable && forNameServer && !ours && route.metric <= HostMetric)
            found << route;
    }
    return found;
}

} // namespace TunnelResolverRoutes
