#pragma once

#include <QObject>
#include <QString>

class QTimer;
class RoutingTableWatchThread;

// Keeps the tunnel's own routes in place while the tunnel is up, whichever form
// they take (a default route through the VPN gateway, or the two halves of the
// address space through it): once a change has settled it puts back the ones that
// went, takes away a route that sends traffic past them, and tells when it could
// not.
// Routes of last resort stand behind them meanwhile (TunnelBackstop): the guard lays
// them and keeps them in place, but never lifts them. They outlive the guard until
// openvpn has stopped and the network's resolver is back (SessionCleanup).
class RoutingTable : public QObject
{
    Q_OBJECT
public:
    static RoutingTable* instance();
    ~RoutingTable() override;

    // Starts the route monitor, again where it is not running.
    void init();
    void deinit();

    // route := the first default gateway (expectedGateway empty) or expectedGateway
    // when it is among the default gateways; true when such a gateway was found.
    static bool FindDefaultRoute(QString& route, const QString& expectedGateway);
    // true when it changed the routing table.
    static bool recoverVpnDefaultRoute(const QString& gateway);
    // A connection is up but there is no default route at all.
    static bool isRoutingTableCrashed();

    // Short enough that traffic meets the tunnel again at once, long enough for the
    // burst of messages one change makes.
    static constexpr int RepairDelayMs = 100;
    // The table may change again while a repair runs (one route deleted after
    // another): only this many rounds in a row that leave a route missing mean
    // the routes cannot be put back.
    static constexpr int RepairRounds = 5;

signals:
    void tableChanged();
    // The tunnel's routes are gone and cannot be put back: traffic no longer
    // goes through the tunnel.
    void tunnelRoutesLost();

public slots:
    // Called before openvpn starts: tells a route this computer had from one the
    // tunnel brought, where one takes traffic past the tunnel.
    void noteRoutesBeforeTunnel();
    // device: the tunnel's link as openvpn named it, or empty; traffic the kernel
    // sends there, and nowhere else, is in the tunnel.
    void startWatching(const QString& expectedRouteGateway, const QString& device);
    // Called once the tunnel is complete: its routes through the VPN gateway, and
    // the routes of last resort behind them, are the ones guarded from now until
    // watching stops, and traffic across both address spaces has to keep going
    // into the tunnel or into a route that refuses it (TunnelCoverage), and lookups
    // to the name servers the tunnel wrote into resolv.conf through its link, by
    // host routes where the kernel would send them elsewhere (TunnelResolverRoutes).
    // Empty when the tunnel is guarded so, else why not, for the user to read: the
    // routes of last resort cannot be laid, traffic leaves outside the tunnel, a
    // name server cannot be reached through it, the tunnel was never seen coming
    // up, or the route monitor is not running and no change would be seen.
    QString guardTunnelRoutes();
    // Nothing is guarded or repaired from here on; the routes of last resort stay.
    void stopWatching();
    void refreshDefaultRoute();
    void onRoutingChanged();
    void onMonitorLost();

private:
    RoutingTable();
    // The tunnel's routes cannot be kept: traffic no longer goes through it.
    void giveUp();

    bool watching = false;
    // Looked at and found carrying everything: from here on a change is repaired.
    bool guarded = false;
    RoutingTableWatchThread* watcher = nullptr;
    QTimer* refreshTimer = nullptr;
    int failedRepairs = 0;
};
