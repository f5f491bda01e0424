#pragma once

#include "backend/vpn/ResolvConfWatch.h"
#include "backend/vpn/VpnMgmt.h"
#include "backend/vpn/VpnMonitor.h"
#include "backend/vpn/VpnServerListBackend.h"
#include "shared/wire/VpnAuthData.h"

#include "shared/ActivationState.h"
#include "shared/VpnAuthFailedClientAnswer.h"
#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class RoutingTableWatchThread;

// The backend's VPN activation state machine: runs openvpn for the client's
// credentials, follows its management interface and process, picks the next server
// after failures and repairs a broken routing table. Main thread only.
class VpnCtl : public QObject
{
    Q_OBJECT
public:
    explicit VpnCtl(QObject* parent);
    ~VpnCtl() override;

    // The session is over: from now on nothing that is still pending (a stray
    // process being stopped, a start in its waits, a timer) starts anything new.
    void shutdown();

    // Disconnected without an enabled connection, else StateSecure or Deactivated by
    // the connection's security; computed afresh on every call.
    ActivationState initialActivationState() const;

    void activate(const VpnAuthData& auth);
    void activateOnInternetExisted();
    void reactivate(unsigned long long delayMs);
    void resetFailedServerList();
    VpnServer getNextReconnectionServer(const VpnServer& current);
    void onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer answer);
    void setServersList(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters);
    void setCurrentCluster(const QString& cluster);

    bool isDeactivated() const;
    static bool isDeactivatedState(ActivationState activationState);
    bool isActivating() const;
    bool isActivated() const;
    bool isDeactivating() const;

    // Multiplies every timer of the state machine (statistics, DHCP waits,
    // reactivation delays); 1.0 in the program, smaller in tests.
    static void setTimeScaleForTests(double scale);

signals:
    void requestActivation();
    void requestActivationBecauseInternetRestored();
    void activationFailed(const QString& host);
    void forcedActivationFailed(const QString& host);
    void vpnConnectionEpicFail();
    void authenticationFailed();
    void connectionToVpnProcessFailed();
    void vpnAuthFailed();
    void activationStateChanged(ActivationState state);
    void activatingServerChanged(const QString& server);
    void vpnStatisticsUpdated(quint64 read_bytes, quint64 write_bytes);
    void restoreSavedClusterAndServer();

public slots:
    void deactivate();
    void updateVpnStatistics();
    void notifyAboutServerChange();
    void startVpn();
    void onVpnState(VpnState state);
    void onVpnStopped();
    void onVpnStarted();
    void onConnectionToVpnProcessFailed();
    void onDeactivationTimeout();
    void onLocalConnectionChanged();
    void emitRequestActivation();
    void onStartVpnFinish(bool success);
    void onKillAllreadyRunningOpenVpnProcessFinish(bool success);
    void onTunelUp(const QString& expectedRouteGateway, const QString& device);
    void onTunelDown();
    void onTunnelRoutesLost();
    void onVpnUnexpectedShutdown(bool allow_emit_error = true);
    void startWaitingOfDhcpRefreshing();
    void dhcpRefreshingOnRouteChanged();
    void onDhcpRefreshed();
    void onDhcpNotRefreshed();

private:
    void connectSignals();
    void setState(ActivationState newState);
    bool reactivateIfNecessary();
    void killAllreadyRunningOpenVpnProcess();
    // Ends an activation the backend will not start openvpn for, telling the
    // client why in the error report's place of openvpn's log: a refusal, which the
    // same request would meet again as it stands, or a failure that may pass and
    // is tried again as any failed activation is.
    void refuseActivation(const QString& reason);
    void failUnstarted(const QString& cause);
    void endUnstarted(const QString& report);
    // The error report of an activation that ran no openvpn: a refusal, or any text.
    QString refusalReport(const QString& reason) const;
    QString unstartedReport(const QString& text) const;
    QString createErrorInfo(const QString& host) const;
    bool setOtherCloserVpnInstance();
    void dropDhcpRouteWatcher();

    VpnMonitor monitor;
    VpnMgmt mgmt;
    VpnAuthData authData;
    VpnServerListBackend serverList;
    QString currentCluster;
    QStringList failedHosts;
    QTimer statisticsTimer;
    ActivationState state;
    bool vpnProcessStarted = false;
    // From the start of a launch until it is known whether the new openvpn runs,
    // including the stop of a stray one found in its way.
    bool launching = false;
    bool closing = false;
    bool authFailedAnswerPending = false;
    unsigned long long reactivationDelay = 0;
    bool wasConnected = false;
    bool recoverDnsOnActivated = false;
    QTimer dhcpRefreshedTimer;
    QTimer dhcpNotRefreshedTimer;
    // A deactivation that openvpn does not finish in time ends by the process's pid.
    QTimer deactivationTimer;
    // Watches resolv.conf while Activated.
    ResolvConfWatch resolverWatch;
    RoutingTableWatchThread* dhcpRouteWatcher = nullptr;
    bool routeChangedDuringDhcpWait = false;
};
