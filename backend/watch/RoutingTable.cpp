#include "backend/watch/RoutingTable.h"

#include "backend/network/NetworkCtl.h"
#include "backend/network/platform/linux/KernelRoutes.h"
#include "backend/watch/RoutingTableWatchThread.h"
#include "backend/watch/TunnelBackstop.h"
#include "backend/watch/TunnelCoverage.h"
#include "backend/watch/TunnelResolverRoutes.h"
#include "shared/execute_manager.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <net/if.h>

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");

// The VPN default route as found when watching last started.
QString VpnDefaultRoute;
bool VpnDefaultRouteFound = false;
// The gateway watching last started with, and the routes through it that are
// guarded until watching stops.
QString TunnelGateway;
QList<KernelRoutes::Route> TunnelRoutes;
QStringList TunnelDestinations;
// The tunnel's link, the one openvpn opened and named: traffic the kernel sends
// there, and only there, is in the tunnel. A route through the tunnel's gateway
// over another link (a gateway the server names on the local network) is not.
QString TunnelDevice;
// What the routes were before openvpn started: an entry among them that takes
// traffic past the tunnel is this computer's, not the VPN server's.
QList<KernelRoutes::Route> RoutesBeforeTunnel;
// The name servers the tunnel wrote into resolv.conf, read once it was complete:
// their lookups go through its link, as the rest of its traffic does.
QList<QHostAddress> TunnelNameServers;

// The gateway comes from openvpn's output: only a plain dotted IPv4 address may
// reach a route command, never an option or a host name.
bool isPlainIPv4(const QString& gateway)
{
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    QHostAddress address;
    return dottedQuad.match(gateway).hasMatch() && address.setAddress(gateway)
        && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool refuseUnsoundGateway(const QString& gateway)
{
    if (isPlainIPv4(gateway))
        return false;
    qCritical().noquote() << "ERROR RoutingTable: refusing a route command with a gateway that is not an IPv4 address:"
                          << gateway;
    return true;
}

QList<KernelRoutes::Route> missingTunnelRoutes()
{
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    QList<KernelRoutes::Route> missing;
    for (const KernelRoutes::Route& route : qAsConst(TunnelRoutes)) {
        const std::optional<KernelRoutes::Route> taken = KernelRoutes::taken(wide, route.destination);
        if (!taken || !taken->sameWayOut(route))
            missing << route;
    }
    return missing;
}

// A route of the main table narrower than the tunnel's that takes traffic past it
// through a gateway goes, as one ahead of them does. The network's own default
// route, which the tunnel's routes and the routes of last resort have to cover, a
// link's own network and a route of another table stay: a leak through them is not
// the guard's to mend, and the tunnel is given up.
bool takenAway(const TunnelCoverage::Leak& leak)
{
    const KernelRoutes::Route& route = leak.way.route;
    return leak.way.kind == KernelRoutes::Way::Kind::Route && route.mainTable && !route.gateway.isEmpty()
        && !route.destination.endsWith(QLatin1String("/0"));
}

// What a repair has to lay again or take away. The routes of last resort are the
// tunnel's own too: one deleted, or one a route stands ahead of, is laid again with
// the tunnel's.
struct Damage
{
    // The tunnel's routes that are not the ones taken.
    QList<KernelRoutes::Route> missing = missingTunnelRoutes();
    bool backstopGone = !TunnelBackstop::inPlace(TunnelRoutes);
    // Traffic the kernel sends past the tunnel all the same.
    QList<TunnelCoverage::Leak> leaks = TunnelCoverage::leaks(TunnelDevice);
    // The tunnel's name servers the kernel sends elsewhere than its link.
    QList<TunnelResolverRoutes::Astray> nameServersAstray =
        TunnelResolverRoutes::astray(TunnelNameServers, TunnelDevice);

    bool any() const { return !missing.isEmpty() || backstopGone || !leaks.isEmpty() || !nameServersAstray.isEmpty(); }
    // Whether a repair has anything to do: a leak by another table, a rule or the
    // network's own routes stays whatever the guard does, and another round cannot
    // end it.
    bool mendable() const
    {
        return !missing.isEmpty() || backstopGone || std::any_of(leaks.cbegin(), leaks.cend(), takenAway)
            || std::any_of(nameServersAstray.cbegin(), nameServersAstray.cend(), TunnelResolverRoutes::mendable);
    }
};

bool linkExists(const QString& device)
{
    return ::if_nametoindex(device.toLocal8Bit().constData()) != 0;
}

// A route is named as the kernel knows it: one through a nexthop object by that
// object, which the kernel will not have named by the gateway and link it shows.
void removeRoute(const KernelRoutes::Route& route)
{
    const QString family = route.family == QAbstractSocket::IPv6Protocol ? QStringLiteral("-6") : QStringLiteral("-4");
    QStringList arguments{family, "route", "del", route.type, route.destination};
    if (route.nexthop != 0) {
        arguments << "nhid" << QString::number(route.nexthop);
    } else {
        if (!route.gateway.isEmpty())
            arguments << "via" << route.gateway;
        if (!route.device.isEmpty())
            arguments << "dev" << route.device;
    }
    arguments << "metric" << QString::number(route.metric);
    int exitCode = -1;
    if (execute_manager::execute_and_wait(IpTool, arguments, &exitCode) && exitCode == 0)
        qDebug().noquote() << "RoutingTable: route ahead of the tunnel's removed:" << route.text(route.destination);
    else
        qCritical().noquote() << "ERROR RoutingTable: cannot remove the route ahead of the tunnel's:"
                              << route.text(route.destination);
}

// What the kernel takes before the tunnel's route goes first: a route put in front
// of it (ip route prepend) leaves the tunnel's own behind, which a replace then
// finds and will not lay a second time.
void putBack(const KernelRoutes::Route& route)
{
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    for (const KernelRoutes::Route& other : qAsConst(wide)) {
        if (other.destination == route.destination && other.metric <= route.metric && !other.sameWayOut(route))
            removeRoute(other);
    }
    int exitCode = -1;
    const QString line = route.text(route.destination);
    if (execute_manager::execute_and_wait(IpTool,
                                          {"-4", "route", "replace", route.destination, "via", route.gateway, "dev",
                                           route.device, "metric", QString::number(route.metric)},
                                          &exitCode)
        && exitCode == 0)
        qDebug().noquote() << "RoutingTable: tunnel route put back:" << line;
    else
        qCritical().noquote() << "ERROR RoutingTable: cannot put the tunnel route back:" << line;
}

// The routes of last resort laid, and what stands ahead of them in their place
// taken away; empty when they are in place, else why not.
QString layBackstops()
{
    const QString problem = TunnelBackstop::install(TunnelDestinations);
    for (const KernelRoutes::Route& route : TunnelBackstop::routesAhead(TunnelRoutes))
        removeRoute(route);
    return problem;
}

// The host routes that take the tunnel's name servers through it laid, and what
// stands ahead of them in their place taken away.
void layNameServerRoutes()
{
    for (const KernelRoutes::Route& route : TunnelResolverRoutes::routesAhead(TunnelNameServers, TunnelDevice))
        removeRoute(route);
    TunnelResolverRoutes::install(TunnelNameServers, TunnelDevice, TunnelGateway);
}

// Empty once every name server of the tunnel's goes through its link, else why not.
QString guardNameServers()
{
    TunnelNameServers = TunnelResolverRoutes::nameServers();
    layNameServerRoutes();
    const QList<TunnelResolverRoutes::Astray> left = TunnelResolverRoutes::astray(TunnelNameServers, TunnelDevice);
    return left.isEmpty() ? QString() : left.first().reason();
}

void removeLeakingRoutes(const QList<TunnelCoverage::Leak>& leaks)
{
    for (const TunnelCoverage::Leak& leak : leaks) {
        if (takenAway(leak))
            removeRoute(leak.way.route);
    }
}

// Why the guard gives the tunnel up, where a leak is among the reasons.
void tellLeak(const Damage& damage)
{
    if (!damage.nameServersAstray.isEmpty())
        qCritical().noquote() << "ERROR RoutingTable:" << damage.nameServersAstray.first().reason();
    if (damage.leaks.isEmpty())
        return;
    const TunnelCoverage::Leak& leak = damage.leaks.first();
    const KernelRoutes::Route& route = leak.way.route;
    const QString way = leak.way.kind == KernelRoutes::Way::Kind::Route
        ? route.text(route.destination)
        : QStringLiteral("a way the kernel does not tell");
    qCritical().noquote() << "ERROR RoutingTable: traffic to" << leak.address.toString()
                          << "leaves outside the tunnel by" << way;
}

void AddRoute(const QString& destination, const QString& gateway)
{
    int exitCode = -1;
    if (execute_manager::execute_and_wait(IpTool, {"-4", "route", "add", destination, "via", gateway}, &exitCode)
        && exitCode == 0)
        qDebug().noquote() << "RoutingTable: add route" << destination << gateway;
    else
        qCritical().noquote() << "ERROR RoutingTable: add route failed:" << destination << gateway;
}

// Every default route by its gateway, or by its device when it has none: a PPP,
// WireGuard or mobile link routes "default dev ppp0", and that is a way out too.
QStringList defaultRouteTargets()
{
    QList<KernelRoutes::Route> routes;
    KernelRoutes::defaultRoutes(routes);
    QStringList targets;
    for (const KernelRoutes::Route& route : routes) {
        const QString target = route.gateway.isEmpty() ? route.device : route.gateway;
        if (!target.isEmpty())
            targets << target;
    }
    return targets;
}

} // namespace

RoutingTable* RoutingTable::instance()
{
    static RoutingTable table;
    return &table;
}

RoutingTable::RoutingTable()
    : refreshTimer(new QTimer(this))
{
    refreshTimer->setSingleShot(true);
    connect(refreshTimer, &QTimer::timeout, this, &RoutingTable::refreshDefaultRoute);
}

RoutingTable::~RoutingTable()
{
    deinit();
}

void RoutingTable::init()
{
    if (!watcher) {
        watcher = new RoutingTableWatchThread(this);
        // Only a change of the way out is news for the network's report; every change
        // is looked at.
        connect(watcher, &RoutingTableWatchThread::routeChanged, this, &RoutingTable::tableChanged);
        connect(watcher, &RoutingTableWatchThread::routingChanged, this, &RoutingTable::onRoutingChanged);
        connect(watcher, &RoutingTableWatchThread::monitorLost, this, &RoutingTable::onMonitorLost);
    }
    if (!watcher->isRunning())
        watcher->start();
}

void RoutingTable::deinit()
{
    stopWatching();
    if (!watcher)
        return;
    watcher->terminate();
    watcher->deleteLater();
    watcher = nullptr;
}

void RoutingTable::startWatching(const QString& expectedRouteGateway, const QString& device)
{
    if (watching)
        return;
    init();
    TunnelGateway = expectedRouteGateway;
    TunnelDevice = device;
    VpnDefaultRouteFound = FindDefaultRoute(VpnDefaultRoute, expectedRouteGateway);
    qDebug().noquote() << QStringLiteral("RoutingTable: Default route: %1 %2")
                              .arg(VpnDefaultRouteFound ? "true" : "false", VpnDefaultRoute);
    watching = true;
    qDebug() << "RoutingTable: routing table watching is started.";
}

QString RoutingTable::guardTunnelRoutes()
{
    if (guarded)
        return {};
    if (!watching)
        return QStringLiteral("RoutingTable: the tunnel was not seen coming up");
    if (!watcher->isRunning())
        return QStringLiteral("RoutingTable: the route monitor is not running");
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    QStringList guardedRoutes;
    for (const KernelRoutes::Route& route : qAsConst(wide)) {
        if (route.type == QLatin1String("unicast") && !route.gateway.isEmpty() && route.gateway == TunnelGateway
            && !TunnelDevice.isEmpty() && route.device == TunnelDevice) {
            TunnelRoutes << route;
            guardedRoutes << route.text(route.destination);
            TunnelDestinations << route.destination;
        }
    }
    qDebug().noquote() << "RoutingTable: tunnel routes guarded:" << guardedRoutes.join(QStringLiteral(", "));
    if (const QString problem = layBackstops(); !problem.isEmpty())
        return QStringLiteral("what the tunnel does not carry cannot be kept off the network (%1)").arg(problem);
    // Only a tunnel that has been looked at, and carries everything, is guarded.
    if (const QList<TunnelCoverage::Leak> leaks = TunnelCoverage::leaks(TunnelDevice); !leaks.isEmpty())
        return leaks.first().reason(RoutesBeforeTunnel);
    if (const QString problem = guardNameServers(); !problem.isEmpty())
        return problem;
    guarded = true;
    return {};
}

void RoutingTable::noteRoutesBeforeTunnel()
{
    KernelRoutes::everyRoute(RoutesBeforeTunnel);
}

void RoutingTable::stopWatching()
{
    if (!watching)
        return;
    refreshTimer->stop();
    failedRepairs = 0;
    watching = false;
    guarded = false;
    TunnelRoutes.clear();
    TunnelDestinations.clear();
    TunnelDevice.clear();
    TunnelNameServers.clear();
    qDebug() << "RoutingTable: routing table watching is stopped.";
}

bool RoutingTable::FindDefaultRoute(QString& route, const QString& expectedGateway)
{
    const QStringList targets = defaultRouteTargets();
    if (expectedGateway.isEmpty()) {
        route = targets.value(0);
        return !route.isEmpty();
    }
    const bool found = targets.contains(expectedGateway);
    route = found ? expectedGateway : QString();
    return found;
}

bool RoutingTable::recoverVpnDefaultRoute(const QString& gateway)
{
    if (refuseUnsoundGateway(gateway))
        return false;
    QString current;
    if (FindDefaultRoute(current, QString()) && current == gateway)
        return false;
    if (!current.isEmpty()) {
        execute_manager::execute_and_wait(IpTool, {"-4", "route", "del", "default"}, nullptr);
        qDebug().noquote() << "RoutingTable:"
                           << "default"
                           << "route deleted.";
    }
    AddRoute(QStringLiteral("default"), gateway);
    return true;
}

bool RoutingTable::isRoutingTableCrashed()
{
    if (!NetworkCtl::isConnectionEnabled()) {
        qDebug() << "RoutingTable: check for routing table crash - connection isn't enabled";
        return false;
    }
    QString route;
    if (FindDefaultRoute(route, QString())) {
        qDebug() << "RoutingTable: check for routing table crash - default route is found";
        return false;
    }
    return true;
}

// A steady stream of changes must not put the repair off: it runs RepairDelayMs
// after the first change of a burst.
void RoutingTable::onRoutingChanged()
{
    if (!refreshTimer->isActive())
        refreshTimer->start(RepairDelayMs);
}

// Unwatched, the tunnel's routes may go unnoticed: it is given up as one whose
// routes cannot be put back.
void RoutingTable::onMonitorLost()
{
    if (!guarded)
        return;
    qCritical() << "ERROR RoutingTable: the route monitor cannot be kept running, the tunnel's routes are unguarded";
    emit tunnelRoutesLost();
}

void RoutingTable::refreshDefaultRoute()
{
    if (!guarded)
        return;
    const Damage damage;
    if (!damage.any()) {
        failedRepairs = 0;
        return;
    }
    if (!damage.mendable()) {
        tellLeak(damage);
        giveUp();
        return;
    }
    // A link that is gone (openvpn's, with openvpn) takes no route: no time is lost
    // on trying.
    for (const KernelRoutes::Route& route : damage.missing) {
        if (!linkExists(route.device)) {
            qCritical().noquote() << "ERROR RoutingTable: the tunnel's link is gone:" << route.device;
            giveUp();
            return;
        }
    }
    for (const KernelRoutes::Route& route : damage.missing)
        putBack(route);
    if (damage.backstopGone)
        layBackstops();
    if (!damage.nameServersAstray.isEmpty())
        layNameServerRoutes();
    // A route laid since the look may have closed a leak, or taken its route away
    // itself; else the leaks seen are still the table's, and traffic leaves by them
    // while the table is looked at again.
    const bool laid = !damage.missing.isEmpty() || damage.backstopGone || !damage.nameServersAstray.isEmpty();
    removeLeakingRoutes(laid ? TunnelCoverage::leaks(TunnelDevice) : damage.leaks);
    // A route command can fail (the tunnel's link gone with openvpn, or its address
    // gone), and the table can change under the repair: the table says whether it
    // took, and another round follows one that did not, up to RepairRounds.
    if (const Damage left; left.any()) {
        if (left.mendable() && ++failedRepairs < RepairRounds) {
            refreshTimer->start(RepairDelayMs);
            return;
        }
        tellLeak(left);
        giveUp();
        return;
    }
    failedRepairs = 0;
    // The fallback DNS settings stay out: the tunnel's own resolver is in place, and
    // kept there while the tunnel is up.
    qDebug() << "RoutingTable: VPN default route is recovered.";
}

void RoutingTable::giveUp()
{
    failedRepairs = 0;
    qCritical() << "ERROR RoutingTable: VPN default route is not recovered.";
    emit tunnelRoutesLost();
}
