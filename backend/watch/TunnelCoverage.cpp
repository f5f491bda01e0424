#include "backend/watch/TunnelCoverage.h"

#include <QSet>

#include <algorithm>

namespace TunnelCoverage {

namespace {

// An address the kernel is asked about, and the narrowest entry that counts where
// it takes the address past the tunnel, by its prefix length.
struct Sample
{
    QHostAddress address;
    unsigned narrowest;
};

constexpr unsigned WideIPv4 = 8;
constexpr unsigned WideIPv6 = 11;
constexpr unsigned AnyIPv6 = 128;

// One address in each /8 of IPv4's unicast space but this network's (0/8), the
// private 10/8 and loopback's; one in each /11 of IPv6's global addresses
// (2000::/3), in the middle, clear of the transition and documentation prefixes at
// their start; one in each /4 of the upper half of IPv6 and in f000::/5, clear of the
// unique local, link-local and multicast prefixes above them.
QList<Sample> samples()
{
    QList<Sample> all;
    for (quint32 first = 1; first < 224; ++first) {
        if (first != 10 && first != 127)
            all << Sample{QHostAddress((first << 24) | 1), WideIPv4};
    }
    // A kernel without IPv6 sends none of it anywhere.
    if (!KernelRoutes::hasIPv6())
        return all;
    const auto ipv6 = [](quint16 firstGroup) {
        Q_IPV6ADDR address{};
        address[0] = quint8(firstGroup >> 8);
        address[1] = quint8(firstGroup & 0xff);
        address[15] = 1;
        return QHostAddress(address);
    };
    for (int block = 0x2000; block < 0x4000; block += 0x20)
        all << Sample{ipv6(quint16(block + 0x10)), WideIPv6};
    for (int block = 0x8000; block <= 0xf000; block += 0x1000)
        all << Sample{ipv6(quint16(block)), AnyIPv6};
    return all;
}

QList<QHostAddress> addresses(const QList<Sample>& samples)
{
    QList<QHostAddress> all;
    for (const Sample& sample : samples)
        all << sample.address;
    return all;
}

QString familyName(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
}

bool carried(const KernelRoutes::Way& way, const Sample& sample, const QString& tunnelDevice)
{
    switch (way.kind) {
    case KernelRoutes::Way::Kind::Nowhere:
        return true;
    case KernelRoutes::Way::Kind::Route:
        return (!tunnelDevice.isEmpty() && way.route.device == tunnelDevice)
            || way.route.prefixLength > sample.narrowest;
    case KernelRoutes::Way::Kind::Unknown:
        break;
    }
    return false;
}

bool sameEntry(const KernelRoutes::Route& one, const KernelRoutes::Route& other)
{
    return one.destination == other.destination && one.mainTable == other.mainTable && one.sameWayOut(other);
}

} // namespace

QString Leak::reason(const QList<KernelRoutes::Route>& routesBefore) const
{
    const QString family = familyName(address);
    if (way.kind == KernelRoutes::Way::Kind::Unknown)
        return QStringLiteral("the kernel does not tell where %1 traffic to %2 goes").arg(family, address.toString());
    const QString entry = way.route.text(way.route.destination);
    const bool own = std::any_of(routesBefore.cbegin(), routesBefore.cend(),
                                 [this](const KernelRoutes::Route& route) { return sameEntry(route, way.route); });
    if (own)
        return QStringLiteral("%1 traffic leaves outside the tunnel by a route this computer had before the VPN "
                              "(to %2 by %3)")
            .arg(family, address.toString(), entry);
    return QStringLiteral("the VPN server's routes leave %1 traffic outside the tunnel (to %2 by %3)")
        .arg(family, address.toString(), entry);
}

QList<Leak> leaks(const QString& tunnelDevice)
{
    const QList<Sample> all = samples();
    const QList<KernelRoutes::Way> ways = KernelRoutes::waysTo(addresses(all));
    QList<Leak> found;
    QSet<QString> told;
    for (int index = 0; index < all.size(); ++index) {
        const KernelRoutes::Way& way = ways.at(index);
        if (carried(way, all.at(index), tunnelDevice))
            continue;
        const QString entry = way.kind == KernelRoutes::Way::Kind::Route
            ? way.route.text(way.route.destination) + (way.route.mainTable ? QString() : QStringLiteral(" elsewhere"))
            : familyName(all.at(index).address);
        if (!told.contains(entry)) {
            told.insert(entry);
            found << Leak{all.at(index).address, way};
        }
    }
    return found;
}

} // namespace TunnelCoverage
