#pragma once

#include "client/api/account/Location.h"
#include "client/api/http/RetryBackoff.h"
#include "shared/ActivationState.h"
#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

class ClientAuthData;
class HttpAccess;
class InitCommand;

// Keeps the client's knowledge of where its traffic meets the Internet: asks the
// service when the tunnel comes up, shortly after it goes down and again after a
// failure, and shows a placeholder while an answer is pending. A reply refused
// for its size would come as large again: after one, nothing is asked until the
// person asks or the client starts again.
class LocationStatusUpdater : public QObject
{
    Q_OBJECT
public:
    // After the tunnel went down, the new address needs a moment to settle.
    static constexpr int AfterDeactivationMs = 3000;
    static constexpr int RetryMs = 2000;
    // A failed TLS handshake is usually a captive portal: ask less often.
    static constexpr int RetryAfterHandshakeFailureMs = 10000;
    // Each failure in a row waits twice as long as the one before, up to this.
    static constexpr int LongestRetryMs = 300000;

    explicit LocationStatusUpdater(QObject* parent = nullptr);

    void init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> authData);

signals:
    void locationUpdated(Location location);
    void serversUpdated(QList<VpnServer> vpnServers, QList<VpnCluster> vpnClusters);

public slots:
    void update();
    // The person's own Try Again or sign-in: asks again for a reply refused for its size.
    void askAgainAfterRefusal();
    void setActivationState(ActivationState state);
    void startUpdate();
    void onTimerUpdate();
    void onLocationUpdateCommandCompleted(bool success);

private:
    // What shows while the next answer is awaited: nothing is awaited after a refusal.
    Location placeholder() const;

    QSharedPointer<ClientAuthData> m_authData;
    QSharedPointer<HttpAccess> m_access;
    QPointer<InitCommand> m_command;
    bool m_serversWanted = true;
    bool m_refusedTooLarge = false;
    ActivationState m_lastState = Disconnected;
    QTimer m_timer;
    RetryBackoff m_backoff{RetryMs, LongestRetryMs};
    Location m_lastKnown;
};
