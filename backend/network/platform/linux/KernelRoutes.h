#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// The kernel's routes, asked over rtnetlink: no tool is started and the answer is
// there as soon as the kernel has written it.
class KernelRoutes
{
public:
    struct Route
    {
        QString type = QStringLiteral("unicast"); // "blackhole", "unreachable", "local", ...
        QString destination; // "0.0.0.0/1"; not part of the comparison below
        QString gateway; // empty for a route without one, such as "default dev ppp0"
        // Empty when the route names no single interface (blackhole, unreachable,
        // several next hops).
        QString device;
        quint32 metric = 0;
        // The kernel keeps a route whose interface has lost its carrier.
        bool linkDown = false;
        // Not part of the comparison below either: the destination tells it.
        QAbstractSocket::NetworkLayerProtocol family = QAbstractSocket::IPv4Protocol;
        // Nor this: false for a route of another table, which a rule leads to.
        bool mainTable = true;
        // Nor this: the destination's prefix, in bits; the fewer, the wider the route.
        unsigned prefixLength = 0;
        // Nor this: the nexthop object (ip nexthop) the route goes by, 0 for none. The
        // kernel knows such a route by it, not by the gateway and link it shows.
        quint32 nexthop = 0;

        // The route as one line in the manner of ip(8), for the log.
        QString text(const QString& destination) const;
        bool operator==(const Route& other) const;
        // Whether traffic that takes either route leaves the same way.
        bool sameWayOut(const Route& other) const;
    };

    // The IPv4 default routes of the main table in the kernel's order. False (and
    // `problem` says why) when the kernel could not be asked.
    static bool defaultRoutes(QList<Route>& routes, QString* problem = nullptr);
    // The main table's routes of both families for the whole address space or one
    // of its halves (0.0.0.0/0, 0.0.0.0/1, 128.0.0.0/1, ::/0, ::/1, 8000::/1), which
    // carry what no narrower route takes; false when the kernel could not be asked.
    static bool wideRoutes(QList<Route>& routes);
    // The routes of both families in every table but the kernel's own of local and
    // broadcast addresses; false when the kernel could not be asked.
    static bool everyRoute(QList<Route>& routes);
    // Among routes, the one the kernel takes for the destination: the lowest metric.
    static std::optional<Route> taken(const QList<Route>& routes, const QString& destination);
    // The route the kernel picks for a packet to `address`; none when it has no
    // way there or could not be asked.
    static std::optional<Route> routeTo(const QHostAddress& address);

    // Where the kernel sends a packet this machine sends to an address, its rules
    // and every table considered: by the entry of the table it takes (with that
    // entry's prefix), or nowhere - the route it takes refuses or drops the packet
    // (unreachable, prohibit, blackhole) or there is none; Unknown when the kernel
    // could not be asked or did not say. Ask only of a family the kernel has.
    struct Way
    {
        enum class Kind { Route, Nowhere, Unknown };
        Kind kind = Kind::Unknown;
        Route route; // Kind::Route only
    };
    static Way wayTo(const QHostAddress& address);
    // The same for each address, in order, asked on one socket; Unknown for an
    // address of neither family.
    static QList<Way> waysTo(const QList<QHostAddress>& addresses);
    // False for a kernel built or booted without IPv6, which refuses its sockets
    // and has no routes of it.
    static bool hasIPv6();
};
