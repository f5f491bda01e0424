/*
 * Decides when the VPN session is asked to go up or down, and diagnoses a newly joined network
 * before the flow may finish configuring. When the flow's configuration ends, the optional
 * callback is asked first and then activateIfMustByConfig runs. A local connection change that
 * shows a move to another network while the VPN is down leads to onCurrentNetworkChanged. That
 * method drops any running checker, holds the flow's configuration and starts a ConnectionChecker.
 * The checker's answer either reports an error, repeats through the diagnosis timer while a log-in
 * page may be in the way, or releases and finishes the configuration.
 */
#include "client/link/AutoActivationCtl.h"

#include "client/link/ConnectionChecker.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtl.h"

#include "client/api/Config.h"

#include <QDebug>
#include <QTimer>

namespace {

// A missing link object and a stopped service both count as not running, and
// activateIfMustByConfig and ensureActivationStateAsByConfig both stop there.
bool isBackendRunning()
{
    return Ozm::inst() && Ozm::inst()->serviceIsRunning();
}

} // namespace

AutoActivationCtl::AutoActivationCtl(WelcomeCtl* flow)
    : QObject(flow)
    , m_flow(flow)
{
    connect(m_flow, &WelcomeCtl::configurationEnding, this, &AutoActivationCtl::onConfigurationEnding);
    // The network client's changes are connected only here, so a client created after this
    // controller is never heard from.
    if (NetworkCtlClient* network = NetworkCtlClient::inst())
        connect(network, &NetworkCtlClient::localConnectionIsChanged, this,
                &AutoActivationCtl::onLocalConnectionIsChanged);
}

// The timers and the checker are children and go with the controller.
AutoActivationCtl::~AutoActivationCtl() = default;

void AutoActivationCtl::setActivatePromptCallback(QObject* receiver, const char* method)
{
    // Because this is a QPointer, a receiver deleted later reads as null, and the callback is then
    // skipped as if it were unset.
    m_callbackReceiver = receiver;
    m_callbackMethod = QByteArray(method);
}

void AutoActivationCtl::setActivationState(ActivationState state)
{
    m_activationState = state;
}

bool AutoActivationCtl::activationAllowedByCallback()
{
    if (!m_callbackReceiver || m_callbackMethod.isEmpty())
        return true;
    bool allowed = true;
    // The answer is needed at once, so the method runs directly on this thread and must take no
    // arguments and return bool.
    if (!QMetaObject::invokeMethod(m_callbackReceiver.data(), m_callbackMethod.constData(), Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, allowed))) {
        qWarning().noquote() << "WelcomeCtl: activate-prompt callback" << m_callbackMethod
                             << "could not be called; activation is not held back";
        return true;
    }
    return allowed;
}

// The lines name the flow whose configuration ends, as they always have.
void AutoActivationCtl::onConfigurationEnding()
{
    if (!activationAllowedByCallback()) {
        qDebug() << "WelcomeCtl::configurationFinished() activation postponed due to callback";
        return;
    }
    qDebug() << "WelcomeCtl::configurationFinished() - activateIfMustByConfig()";
    activateIfMustByConfig();
}

bool AutoActivationCtl::mustBeActive() const
{
    const NetworkCtlClient* network = NetworkCtlClient::inst();
    // ActivateNever, and any option value outside the three cases, gives false.
    switch (Config::instance()->getActivateOption()) {
    case Config::ActivateOnAnyConnection:
        return true;
    case Config::ActivateOnUnsecuredWireless:
        // Without a network client the security of the network cannot be read, and the result
        // stays false.
        return network && !network->isConnectionSecured();
    case Config::ActivateNever:
        break;
    }
    return false;
}

bool AutoActivationCtl::isShouldBeActivated() const
{
    // A manual off beats everything and a manual on beats the option. For example, with the option
    // set to any connection and m_manualOff set, the result is false. No network client means no
    // activation at all.
    if (!NetworkCtlClient::inst() || m_manualOff)
        return false;
    return m_manualOn || mustBeActive();
}

bool AutoActivationCtl::isAlreadyActivate() const
{
    return m_activationState == Activating || m_activationState == Activated;
}

void AutoActivationCtl::activateIfMustByConfig()
{
    // While the flow is configuring, nothing is emitted, not even readyShowActivation.
    if (!isBackendRunning() || m_flow->isConfiguringNow())
        return;
    if (!isAlreadyActivate() && isShouldBeActivated())
        emit activateTriggered();
    // This goes out whether or not activation was asked for.
    emit readyShowActivation();
}

bool AutoActivationCtl::ensureActivationStateAsByConfig()
{
    if (!isBackendRunning())
        return false;
    // For example, take the option set to any connection, not configuring: in state Deactivated
    // this emits activateTriggered and returns false, while in state Activating it returns true
    // with no signal. While the flow is configuring, an activation that is due also returns true
    // without being asked for.
    if (isShouldBeActivated()) {
        if (isAlreadyActivate() || m_flow->isConfiguringNow())
            return true;
        emit activateTriggered();
        return false;
    }
    // Only Activating and Activated count as active here, so a controller in any other state that
    // should be off returns true with nothing sent.
    if (isAlreadyActivate()) {
        emit deactivateTriggered();
        return false;
    }
    return true;
}

void AutoActivationCtl::requestActivationOnConfigured()
{
    if (!m_flow->isConfiguringNow())
        emit autoActivateAllowTriggered();
}

void AutoActivationCtl::onActivateByManualClick()
{
    // The two flags are kept exclusive, so the latest click decides.
    m_manualOff = false;
    m_manualOn = true;
}

void AutoActivationCtl::onDeactivateByManualClick()
{
    m_manualOff = true;
    m_manualOn = false;
}

// The backend reports a move straight to another network only as a change of
// the local connection, not of the current network; it gets the same diagnosis.
void AutoActivationCtl::onLocalConnectionIsChanged()
{
    NetworkCtlClient* network = NetworkCtlClient::inst();
    const bool up = network && network->isConnectionEnabled();
    // A move needs the network to have been up at the previous report too, so the first report
    // after start-up or after an outage never counts as a move.
    const bool moved = m_networkSeenUp && up && !network->isSameNetworkAsBefore();
    m_networkSeenUp = up;
    if (moved && VpnCtlClient::isDeactivatedState(m_activationState))
        onCurrentNetworkChanged();
}

bool AutoActivationCtl::dropChecker()
{
    if (!m_checker)
        return false;
    // The checker is disconnected before the reset because it is only deleted later. Until then, a
    // timer timeout or a finished signal must not reach the old checker or this controller.
    disconnect(m_checker.data(), nullptr, this, nullptr);
    if (m_diagnosisTimer)
        disconnect(m_diagnosisTimer, nullptr, m_checker.data(), nullptr);
    m_checker.reset();
    return true;
}

void AutoActivationCtl::onCurrentNetworkChanged()
{
    qDebug() << "01";
    VpnCtlClient* vpn = VpnCtlClient::inst();
    NetworkCtlClient* network = NetworkCtlClient::inst();
    if (!vpn || !network)
        return;
    qDebug() << "02";
    qDebug().nospace() << "networkCtlClient->currentPhysicalState(): " << network->currentPhysicalState();
    // Any state other than Connected returns before the checker or the flow is touched.
    if (network->currentPhysicalState() != Connected)
        return;
    qDebug() << "03";
    if (vpn->isActivated()) {
        qCritical() << "Diagnostic: VPN interface changed/calibrated";
        return;
    }
    qDebug() << "04";
    // A diagnosis dropped here and not replaced must not keep the flow
    // configuring: that would hold back every automatic activation.
    const bool dropped = dropChecker();
    // While the VPN is moving, the diagnosis is put off. The single-shot timer restarts on every
    // call, so it fires NetworkRecheckMs after the last change and calls this method again.
    if (vpn->isActivating() || vpn->isDeactivating()) {
        if (dropped)
            m_flow->releaseConfiguration();
        qDebug() << "05";
        if (!m_recheckTimer) {
            m_recheckTimer = new QTimer(this);
            m_recheckTimer->setSingleShot(true);
            m_recheckTimer->setInterval(NetworkRecheckMs);
            connect(m_recheckTimer, &QTimer::timeout, this, &AutoActivationCtl::onCurrentNetworkChanged);
            qDebug() << "06";
        }
        m_recheckTimer->start();
        qDebug() << "07";
        return;
    }
    qDebug() << "08";
    if (vpn->state() == Deactivated && vpn->isJustActivationStateChanged()) {
        if (dropped)
            m_flow->releaseConfiguration();
        qDebug() << "Diagnostic: Just deactivated - skip network diagnostic";
        return;
    }
    qDebug() << "09";
    // False means an activation or deactivation was just asked for, or the backend is down. In
    // either case no diagnosis is started.
    if (!ensureActivationStateAsByConfig()) {
        if (dropped)
            m_flow->releaseConfiguration();
        qDebug() << "10";
        return;
    }
    // From here until the checker answers Connected without a log-in page, the flow counts as
    // configuring, which keeps activateIfMustByConfig silent.
    m_flow->holdConfiguration();
    qDebug() << "11";
    if (!m_diagnosisTimer) {
        m_diagnosisTimer = new QTimer(this);
        m_diagnosisTimer->setSingleShot(true);
        m_diagnosisTimer->setInterval(DiagnosisRepeatMs);
        qDebug() << "12";
    }
    qDebug() << "13";
    // With deleteLater as the deleter, resetting the pointer never deletes the checker while one
    // of its own signals is still being delivered.
    m_checker = QSharedPointer<ConnectionChecker>(new ConnectionChecker(this), &QObject::deleteLater);
    // A repeat pending from an earlier diagnosis is cancelled, because the new checker starts at
    // once below.
    if (m_diagnosisTimer->isActive()) {
        m_diagnosisTimer->stop();
        qDebug() << "14";
    }
    qDebug() << "15";
    connect(m_diagnosisTimer, &QTimer::timeout, m_checker.data(), &ConnectionChecker::start);
    connect(m_checker.data(), &ConnectionChecker::finished, this, &AutoActivationCtl::onCheckerFinished,
            Qt::DirectConnection);
    m_repeatedDiagnosis = false;
    m_checker->start();
    qDebug() << "21";
}

void AutoActivationCtl::onCheckerFinished(ConnectionPhysicalState state, bool httpLoginMayBeRequired)
{
    qDebug() << "16";
    qDebug().nospace() << "state: " << state;
    if (state != Connected) {
        qDebug() << "17";
        // When the network is not connected, the error is reported and the flow stays held. No
        // repeat is scheduled, so only a later network change starts a new diagnosis.
        emit connectionDiagnosticError(state, httpLoginMayBeRequired, m_repeatedDiagnosis);
        return;
    }
    // When a log-in page may be in the way, the error is reported and the same checker runs again
    // after DiagnosisRepeatMs through the timer. Every report after the first carries repeated set
    // to true.
    if (httpLoginMayBeRequired) {
        qDebug() << "18";
        emit connectionDiagnosticError(Connected, true, m_repeatedDiagnosis);
        m_repeatedDiagnosis = true;
        m_diagnosisTimer->start();
        return;
    }
    qDebug() << "19";
    // The hold taken for this diagnosis is released before configurationFinished is called.
    m_flow->releaseConfiguration();
    m_flow->configurationFinished();
    qDebug() << "20";
}
