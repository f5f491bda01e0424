#include "backend/watch/TunnelCoverage.h"

namespace TunnelCoverage {

namespace {

// One address in each eighth of the IPv4 space but multicast's, in each eighth of
// IPv6's global addresses (2000::/3) and in the upper half of its space, where a
// route of last resort stands; all clear of the private, shared, documentation and
// transition ranges that networks and servers route on their own.
QList<QHostAddress> samples()
{
    QList<QHostAddress> all;
    for (const char* text : {"16.0.0.1", "48.0.0.1", "80.0.0.1", "112.0.0.1", "144.0.0.1", "176.0.0.1", "208.0.0.1"})
        all << QHostAddress(QLatin1String(text));
    // A kernel without IPv6 sends none of it anywhere.
    if (!KernelRoutes::hasIPv6())
        return all;
    for (const char* text :
         {"2200::1", "2600::1", "2a00::1", "2e00::1", "3200::1", "3600::1", "3a00::1", "3e00::1", "c000::1"})
        all << QHostAddress(QLatin1String(text));
    return all;
}

QString familyName(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
}

bool carried(const KernelRoutes::Way& way, const QStringList& tunnelDevices)
{
    switch (way.kind) {
    case KernelRoutes::Way::Kind::Nowhere:
        return true;
    case KernelRoutes::Way::Kind::Route:
        return !way.route.device.isEmpty() && tunnelDevices.contains(way.route.device);
    case KernelRoutes::Way::Kind::Unknown:
        break;
    }
    return false;
}

} // namespace

QString Leak::reason() const
{
    const QString family = familyName(address);
    if (way.kind == KernelRoutes::Way::Kind::Unknown)
        return QStringLiteral("the kernel does not tell where %1 traffic to %2 goes").arg(family, address.toString());
    return QStringLiteral("the VPN server's routes leave %1 traffic outside the tunnel (to %2 by %3)")
        .arg(family, address.toString(), way.route.text(way.route.destination));
}

QList<Leak> leaks(const QStringList& tunnelDevices)
{
    QList<Leak> found;
    for (const QHostAddress& address : samples()) {
        const KernelRoutes::Way way = KernelRoutes::wayTo(address);
        if (!carried(way, tunnelDevices))
            found << Leak{address, way};
    }
    return found;
}

} // namespace TunnelCoverage
