#include "backend/watch/RoutingTable.h"

#include "backend/network/NetworkCtl.h"
#include "backend/network/platform/linux/KernelRoutes.h"
#include "backend/watch/RoutingTableWatchThread.h"
#include "backend/watch/TunnelBackstop.h"
#include "shared/execute_manager.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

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

// The route the kernel takes for a destination: the one with the lowest metric.
std::optional<KernelRoutes::Route> takenRoute(const QList<KernelRoutes::Route>& routes, const QString& destination)
{
    std::optional<KernelRoutes::Route> taken;
    for (const KernelRoutes::Route& route : routes) {
        if (route.destination == destination && (!taken || route.metric < taken->metric))
            taken = route;
    }
    return taken;
}

bool sameWayOut(const KernelRoutes::Route& a, const KernelRoutes::Route& b)
{
    return a.type == b.type && a.gateway == b.gateway && a.device == b.device;
}

QList<KernelRoutes::Route> missingTunnelRoutes()
{
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    QList<KernelRoutes::Route> missing;
    for (const KernelRoutes::Route& route : qAsConst(TunnelRoutes)) {
        const std::optional<KernelRoutes::Route> taken = takenRoute(wide, route.destination);
        if (!taken || !sameWayOut(*taken, route))
            missing << route;
    }
    return missing;
}

bool linkExists(const QString& device)
{
    return ::if_nametoindex(device.toLocal8Bit().constData()) != 0;
}

void putBack(const KernelRoutes::Route& route)
{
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
    if (watcher)
        return;
    watcher = new RoutingTableWatchThread(this);
    connect(watcher, &RoutingTableWatchThread::routeChanged, this, &RoutingTable::onRouteChanged);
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

void RoutingTable::startWatching(const QString& expectedRouteGateway)
{
    if (watching)
        return;
    init();
    TunnelGateway = expectedRouteGateway;
    VpnDefaultRouteFound = FindDefaultRoute(VpnDefaultRoute, expectedRouteGateway);
    qDebug().noquote() << QStringLiteral("RoutingTable: Default route: %1 %2")
                              .arg(VpnDefaultRouteFound ? "true" : "false", VpnDefaultRoute);
    watching = true;
    qDebug() << "RoutingTable: routing table watching is started.";
}

void RoutingTable::guardTunnelRoutes()
{
    if (!watching || !TunnelRoutes.isEmpty())
        return;
    QList<KernelRoutes::Route> wide;
    KernelRoutes::wideRoutes(wide);
    QStringList guarded;
    QStringList destinations;
    for (const KernelRoutes::Route& route : qAsConst(wide)) {
        if (route.type == QLatin1String("unicast") && !route.gateway.isEmpty() && route.gateway == TunnelGateway
            && !route.device.isEmpty()) {
            TunnelRoutes << route;
            guarded << route.text(route.destination);
            destinations << route.destination;
        }
    }
    qDebug().noquote() << "RoutingTable: tunnel routes guarded:" << guarded.join(QStringLiteral(", "));
    TunnelBackstop::install(destinations);
}

void RoutingTable::stopWatching()
{
    if (!watching)
        return;
    refreshTimer->stop();
    failedRepairs = 0;
    watching = false;
    TunnelRoutes.clear();
    TunnelBackstop::remove();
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
void RoutingTable::onRouteChanged()
{
    emit tableChanged();
    if (!refreshTimer->isActive())
        refreshTimer->start(RepairDelayMs);
}

void RoutingTable::refreshDefaultRoute()
{
    if (!watching || TunnelRoutes.isEmpty())
        return;
    const QList<KernelRoutes::Route> missing = missingTunnelRoutes();
    if (missing.isEmpty()) {
        failedRepairs = 0;
        return;
    }
    // A link that is gone (openvpn's, with openvpn) takes no route: no time is lost
    // on trying.
    for (const KernelRoutes::Route& route : missing) {
        if (!linkExists(route.device)) {
            qCritical().noquote() << "ERROR RoutingTable: the tunnel's link is gone:" << route.device;
            qCritical() << "ERROR RoutingTable: VPN default route is not recovered.";
            emit tunnelRoutesLost();
            return;
        }
    }
    for (const KernelRoutes::Route& route : missing)
        putBack(route);
    // A route command can fail (the tunnel's link gone with openvpn), and the
    // table can change under the repair: the table says whether it took, and
    // another round follows one that did not, up to RepairRounds.
    if (!missingTunnelRoutes().isEmpty()) {
        if (++failedRepairs < RepairRounds) {
            refreshTimer->start(RepairDelayMs);
            return;
        }
        failedRepairs = 0;
        qCritical() << "ERROR RoutingTable: VPN default route is not recovered.";
        emit tunnelRoutesLost();
        return;
    }
    failedRepairs = 0;
    // The fallback DNS settings stay out: the tunnel's own resolver is in place, and
    // kept there while the tunnel is up.
    qDebug() << "RoutingTable: VPN default route is recovered.";
}
