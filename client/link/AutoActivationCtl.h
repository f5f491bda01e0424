#pragma once

#include "shared/ActivationState.h"
#include "shared/ConnectionPhysicalState.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class ConnectionChecker;
class QTimer;
class WelcomeCtl;

// The automatic activation that follows an account flow, on the application's
// thread. By the user's activate option, the security of the current network
// and the user's own latest command it asks the VPN session to go up or down:
// when a configuration of the flow ends, when the session's own logic asks, and
// when the computer moves to another network while the VPN is down. Such a
// network is diagnosed first, and the flow counts as configuring until the
// diagnosis says the network is usable. It talks to the session only through
// its signals.
class AutoActivationCtl : public QObject
{
    Q_OBJECT
public:
    // A network change while the VPN is on its way up or down is looked at again
    // this long after the last one.
    static constexpr int NetworkRecheckMs = 1000;
    // How often a log-in page in the way (a captive portal) is checked again.
    static constexpr int DiagnosisRepeatMs = 10000;

    // A child of the flow it follows, gone with it.
    explicit AutoActivationCtl(WelcomeCtl* flow);
    ~AutoActivationCtl() override;

    // method: a slot or invokable of receiver without arguments that returns bool;
    // false holds back the activation that would follow a configuration.
    void setActivatePromptCallback(QObject* receiver, const char* method);

    // Asks for activation or deactivation so that the VPN matches the activate
    // option; true when nothing had to be done.
    bool ensureActivationStateAsByConfig();
    bool isShouldBeActivated() const;
    bool isAlreadyActivate() const;

signals:
    void activateTriggered();
    void deactivateTriggered();
    void autoActivateAllowTriggered();
    void readyShowActivation();
    void connectionDiagnosticError(ConnectionPhysicalState state, bool httpLoginMayBeRequired, bool repeated);

public slots:
    void setActivationState(ActivationState state);
    void activateIfMustByConfig();
    void requestActivationOnConfigured();
    // The user's own commands; the latest one outlasts sleep and network loss,
    // over whatever the activate option says.
    void onActivateByManualClick();
    void onDeactivateByManualClick();
    void onLocalConnectionIsChanged();
    void onCurrentNetworkChanged();

private:
    // The flow's configuration ends: the callback has its say, then the activation.
    void onConfigurationEnding();
    void onCheckerFinished(ConnectionPhysicalState state, bool httpLoginMayBeRequired);
    // The callback's answer; a call that cannot be made counts as a yes.
    bool activationAllowedByCallback();
    bool mustBeActive() const;
    // Lets the current connection checker go; false when there was none.
    bool dropChecker();

    WelcomeCtl* const m_flow;
    ActivationState m_activationState = Deactivated;
    // The last network this controller was told of was enabled.
    bool m_networkSeenUp = false;
    bool m_manualOff = false;
    bool m_manualOn = false;

    QPointer<QObject> m_callbackReceiver;
    QByteArray m_callbackMethod;

    QTimer* m_recheckTimer = nullptr;
    QTimer* m_diagnosisTimer = nullptr;
    QSharedPointer<ConnectionChecker> m_checker;
    bool m_repeatedDiagnosis = false;
};
