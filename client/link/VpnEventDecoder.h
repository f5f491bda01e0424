#pragma once

#include "shared/ActivationState.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Ozm;

// The backend's events about the VPN session, turned from their values on the
// wire into the signals below. One table says, for each event name, what its
// values carry and which signal it becomes; what an event with the wrong count
// of values does is the table's too. Lives on the application's thread.
class VpnEventDecoder : public QObject
{
    Q_OBJECT
public:
    explicit VpnEventDecoder(QObject* parent = nullptr);

    // Every event of the table with the link, in the table's order. Events
    // handed over once the link no longer runs (a lost link calls every
    // receiver once more, without values) are dropped.
    void registerWith(Ozm& link);
    // One event; a name the table does not hold does nothing.
    void decode(const QString& name, const QStringList& values);

signals:
    void activationRequestedByLogic();
    void activationRequestedOnInternetRestored();
    void activationFailed(QString host);
    void forcedActivationFailed(QString host);
    void vpnConnectionEpicFail();
    void authenticationFailed();
    void connectionToVpnProcessFailed();
    void vpnAuthFailed();
    void activationStateChanged(ActivationState state);
    // An empty host: the event named none.
    void activatingServerChanged(QString host);
    // Without figures the backend's event carried none that could be read.
    void vpnStatisticsUpdated(bool hasFigures, quint64 received, quint64 sent);
    void restoreSavedClusterAndServer();
    // The backend would not start openvpn, for the reason given; after the
    // failure's own signal.
    void activationRefused(QString reason);
    // What the service is told of a failure; after the failure's own signal.
    void errorReport(QString description);
};
