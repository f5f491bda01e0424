/*
 * Lays, checks and lifts unreachable routes of last resort, which carry the largest metric and a
 * protocol number of their own. backstops() turns the tunnel's prefixes into what is to be laid:
 * each IPv4 half the tunnel carries, plus both IPv6 halves when the kernel has IPv6. install()
 * lays each one with ip and gathers the failures. inPlace() and routesAhead() read the wide routes
 * from KernelRoutes and ask, for each backstop, whether it is there and which other routes the
 * kernel would take first. remove() flushes everything of that protocol, family by family.
 */
#include "backend/watch/TunnelBackstop.h"

#include "shared/execute_manager.h"

#include <QDebug>

#include <algorithm>

namespace TunnelBackstop {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
// Behind every route of the same prefix, the tunnel's included.
constexpr quint32 LastMetric = 4294967295U;
const QString IPv4 = QStringLiteral("-4");
const QString IPv6 = QStringLiteral("-6");

struct Backstop
{
    QString family;
    QString destination;
};

// exitCode starts at -1, so the result is false unless the tool ran and a zero exit code was
// reported.
bool ip(const QStringList& arguments)
{
    int exitCode = -1;
    return execute_manager::execute_and_wait(IpTool, arguments, &exitCode) && exitCode == 0;
}

// Behind a tunnel's default route stands the network's, which the tunnel replaced:
// only its halves get a backstop.
QList<Backstop> backstops(const QStringList& tunnelDestinations)
{
    QList<Backstop> all;
    for (const QString& destination : tunnelDestinations) {
        if (destination.endsWith(QLatin1String("/1")))
            all.append({IPv4, destination});
    }
    // Both IPv6 halves are added whatever the tunnel's destinations are, because the tunnel
    // carries no IPv6.
    if (KernelRoutes::hasIPv6()) {
        all.append({IPv6, QStringLiteral("::/1")});
        all.append({IPv6, QStringLiteral("8000::/1")});
    }
    return all;
}

QList<Backstop> backstops(const QList<KernelRoutes::Route>& tunnelRoutes)
{
    QStringList destinations;
    for (const KernelRoutes::Route& route : tunnelRoutes)
        destinations << route.destination;
    return backstops(destinations);
}

bool isBackstop(const KernelRoutes::Route& route)
{
    // Both tests must hold, so an unreachable route at any lower metric counts as an ordinary
    // route.
    return route.type == QLatin1String("unreachable") && route.metric == LastMetric;
}

bool isTunnelRoute(const KernelRoutes::Route& route, const QList<KernelRoutes::Route>& tunnelRoutes)
{
    return std::any_of(tunnelRoutes.cbegin(), tunnelRoutes.cend(), [&route](const KernelRoutes::Route& own) {
        return own.destination == route.destination && own.sameWayOut(route);
    });
}

// Among the wide routes, those to the backstop's destination that the kernel takes
// before it, unless it takes the tunnel's own: the tunnel's are left where they are.
QList<KernelRoutes::Route> ahead(const QList<KernelRoutes::Route>& wide, const Backstop& backstop,
                                 const QList<KernelRoutes::Route>& tunnelRoutes)
{
    const std::optional<KernelRoutes::Route> taken = KernelRoutes::taken(wide, backstop.destination);
    // Nothing is ahead when the kernel would take nothing, the backstop itself or a tunnel route;
    // otherwise every other non-tunnel route to that exact prefix is returned, not only the one
    // taken.
    if (!taken || isBackstop(*taken) || isTunnelRoute(*taken, tunnelRoutes))
        return {};
    QList<KernelRoutes::Route> found;
    for (const KernelRoutes::Route& route : wide) {
        if (route.destination == backstop.destination && !isBackstop(route) && !isTunnelRoute(route, tunnelRoutes))
            found << route;
    }
    return found;
}

bool laid(const QList<KernelRoutes::Route>& wide, const Backstop& backstop)
{
    return std::any_of(wide.cbegin(), wide.cend(), [&backstop](const KernelRoutes::Route& route) {
        return route.destination == backstop.destination && isBackstop(route);
    });
}

bool lay(const Backstop& backstop)
{
    // "replace" lets laying run again over a backstop that is already there without failing.
    if (ip({backstop.family, "route", "replace", "unreachable", backstop.destination, "metric",
            QString::number(LastMetric), "proto", Protocol})) {
        qDebug().noquote() << "TunnelBackstop: unreachable" << backstop.destination << "behind the tunnel";
        return true;
    }
    qWarning().noquote() << "TunnelBackstop: cannot add unreachable" << backstop.destination;
    return false;
}

} // namespace

QString install(const QStringList& tunnelDestinations)
{
    QStringList failed;
    // Every backstop is tried even after one fails, so the message lists every prefix that failed,
    // e.g. "::/1, 8000::/1".
    for (const Backstop& backstop : backstops(tunnelDestinations)) {
        if (!lay(backstop))
            failed << backstop.destination;
    }
    if (failed.isEmpty())
        return {};
    return QStringLiteral("TunnelBackstop: cannot add unreachable %1").arg(failed.join(QStringLiteral(", ")));
}

bool installBehindHost(const QString& hostDestination)
{
    return lay({hostDestination.contains(QLatin1Char(':')) ? IPv6 : IPv4, hostDestination});
}

bool inPlace(const QList<KernelRoutes::Route>& tunnelRoutes)
{
    QList<KernelRoutes::Route> wide;
    // A table that cannot be read counts as not in place.
    if (!KernelRoutes::wideRoutes(wide))
        return false;
    const QList<Backstop> all = backstops(tunnelRoutes);
    return std::all_of(all.cbegin(), all.cend(), [&](const Backstop& backstop) {
        return laid(wide, backstop) && ahead(wide, backstop, tunnelRoutes).isEmpty();
    });
}

QList<KernelRoutes::Route> routesAhead(const QList<KernelRoutes::Route>& tunnelRoutes)
{
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    QList<KernelRoutes::Route> found;
    for (const Backstop& backstop : backstops(tunnelRoutes))
        found << ahead(wide, backstop, tunnelRoutes);
    return found;
}

bool remove()
{
    QStringList families{IPv4};
    // A kernel without IPv6 has none of its routes to lift.
    if (KernelRoutes::hasIPv6())
        families << IPv6;
    bool lifted = true;
    // Each family is flushed even when the other fails; a single failure makes the result false.
    for (const QString& family : qAsConst(families)) {
        if (!ip({family, "route", "flush", "proto", Protocol})) {
            qCritical().noquote() << "ERROR TunnelBackstop: cannot lift the routes of last resort:" << IpTool << family
                                  << "route flush proto" << Protocol << "failed";
            lifted = false;
        }
    }
    return lifted;
}

} // namespace TunnelBackstop
