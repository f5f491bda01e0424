#include "client/link/VpnCtlClient.h"

#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/transport/OzmCommunicator.h"
#include "client/link/PowerNotifier.h"

#include "client/api/Config.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/LogVPNErrorCommand.h"
#include "client/api/commands/ProfileCommand.h"
#include "client/api/commands/SetupConnectionCommand.h"
#include "client/api/commands/VerifyPasswordCommand.h"
#include "client/api/host/SystemFunctions.h"
#include "client/api/http/HttpAccess.h"
#include "shared/VpnAuthFailedClientAnswer.h"
#include "shared/VpnServerList.h"
#include "shared/wire/LinkProtocol.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

VpnCtlClient* instance = nullptr;

// Never the password itself: the log travels in support reports.
// The VPN user name and password are credentials alike: neither is logged.
const QString Hidden = QStringLiteral("***");

const char* const ProfileCheckAfterActivated = "VPN Activated: server-side reported no profile errors";

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Sends a request whose answer does not matter.
bool tell(const char* name, const QString& a1 = QString(), const QString& a2 = QString())
{
    return OzmCommunicator(name).request(a1, a2);
}

// The two argument lines of "OZM_SET_SERVERS_LIST": the servers, then the
// clusters, each list at least one record long.
QStringList serverListLines(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters)
{
    QStringList serverTexts;
    for (const VpnServer& server : servers)
        serverTexts << server.toString();
    if (serverTexts.isEmpty())
        serverTexts << VpnServer().toString();
    QStringList clusterTexts;
    for (const VpnCluster& cluster : clusters)
        clusterTexts << cluster.toString();
    if (clusterTexts.isEmpty())
        clusterTexts << VpnCluster().toString();
    return {LinkProtocol::joinList(serverTexts), LinkProtocol::joinList(clusterTexts)};
}

// Releases a command whose completion must not reach the session any more.
template <typename Command>
void release(QPointer<Command>& command, QObject* receiver)
{
    if (!command)
        return;
    command->disconnect(receiver);
    command->deleteLater();
    command = nullptr;
}

// Takes the command whose completion is running: from here on the session no
// longer holds it, so nothing the completion sets off deletes it under its feet.
template <typename Command>
Command* takeCompleted(QPointer<Command>& command, QObject* sender)
{
    if (!command || command != sender)
        return nullptr;
    Command* const taken = command;
    command = nullptr;
    taken->deleteLater();
    return taken;
}

} // namespace

VpnCtlClient* VpnCtlClient::initInstance(QObject* parent)
{
    if (instance)
        return instance;
    Ozm* const link = Ozm::inst();
    if (!link)
        qFatal("VpnCtlClient: cannot init instance without Ozm() instance");
    instance = new VpnCtlClient(parent);
    connect(instance, &QObject::destroyed, [] { instance = nullptr; });
    instance->m_events.registerWith(*link);
    return instance;
}

VpnCtlClient* VpnCtlClient::inst()
{
    return instance;
}

// Done here and not in the destructor: the wait runs queued slots of this object,
// which must find it whole.
void VpnCtlClient::dropInstance()
{
    if (!instance)
        return;
    if (instance->m_state >= Activating && instance->deactivateToQuit()) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(instance, &VpnCtlClient::activationStateChanged, &loop, [&loop](ActivationState state) {
            if (isDeactivatedState(state))
                loop.quit();
        });
        limit.start(QuitDeactivationWaitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    delete instance;
}

VpnCtlClient::VpnCtlClient(QObject* parent)
    : QObject(parent)
    , m_totalTraffic(Config::instance()->getTotalBytesServed())
{
    PowerNotifier* const power = PowerNotifier::instance();
    connect(power, &PowerNotifier::systemSleep, this, &VpnCtlClient::onSystemSleep);
    connect(power, &PowerNotifier::systemWake, this, &VpnCtlClient::onSystemWake);

    for (QTimer* timer : {&m_profileCheckTimer, &m_serverListRetryTimer, &m_reactivateTimer, &m_logicRequestTimer})
        timer->setSingleShot(true);
    m_profileCheckTimer.setInterval(ProfileCheckDelayMs);
    m_serverListRetryTimer.setInterval(ServerListRetryMs);
    m_logicRequestTimer.setInterval(LogicRequestDelayMs);
    connect(&m_profileCheckTimer, &QTimer::timeout, this,
            [this] { checkProfile(QLatin1String(ProfileCheckAfterActivated)); });
    connect(&m_serverListRetryTimer, &QTimer::timeout, this, [this] { onActivate(m_retryManual); });
    connect(&m_reactivateTimer, &QTimer::timeout, this, &VpnCtlClient::activate);
    connect(&m_logicRequestTimer, &QTimer::timeout, this, &VpnCtlClient::activationRequestedByLogic);

    connect(&m_events, &VpnEventDecoder::activationRequestedByLogic, this, &VpnCtlClient::activationRequestedByLogic);
    connect(&m_events, &VpnEventDecoder::activationRequestedOnInternetRestored, this,
            &VpnCtlClient::onInternetRestored);
    connect(&m_events, &VpnEventDecoder::activationFailed, this, &VpnCtlClient::activationFailed);
    connect(&m_events, &VpnEventDecoder::activationRefused, this, &VpnCtlClient::onActivationRefused);
    connect(&m_events, &VpnEventDecoder::forcedActivationFailed, this, &VpnCtlClient::forcedActivationFailed);
    connect(&m_events, &VpnEventDecoder::vpnConnectionEpicFail, this, &VpnCtlClient::vpnConnectionEpicFail);
    connect(&m_events, &VpnEventDecoder::authenticationFailed, this, &VpnCtlClient::authenticationFailed);
    connect(&m_events, &VpnEventDecoder::connectionToVpnProcessFailed, this,
            &VpnCtlClient::connectionToVpnProcessFailed);
    connect(&m_events, &VpnEventDecoder::vpnAuthFailed, this, &VpnCtlClient::onVpnAuthFailed);
    connect(&m_events, &VpnEventDecoder::activationStateChanged, this, &VpnCtlClient::onBackendServiceState);
    connect(&m_events, &VpnEventDecoder::activatingServerChanged, this, &VpnCtlClient::onActivatingServerChanged);
    connect(&m_events, &VpnEventDecoder::vpnStatisticsUpdated, this, &VpnCtlClient::onVpnStatisticsUpdated);
    connect(&m_events, &VpnEventDecoder::restoreSavedClusterAndServer, this,
            &VpnCtlClient::onRestoreSavedClusterAndServer);
    connect(&m_events, &VpnEventDecoder::errorReport, this, &VpnCtlClient::logVPNError);
}

void VpnCtlClient::init(QSharedPointer<HttpAccess>& access, QSharedPointer<ClientAuthData>& authData,
                        QSharedPointer<VpnServerList>& servers, QSharedPointer<QString>& clientIp)
{
    if (m_servers)
        m_servers->disconnect(this);
    m_access = access;
    m_authData = authData;
    m_servers = servers;
    m_clientIp = clientIp;
    connect(m_servers.data(), &VpnServerList::updated, this, &VpnCtlClient::onServersChanged);
}

bool VpnCtlClient::isDeactivatedState(ActivationState state)
{
    return state == Disconnected || state == StateSecure || state == Deactivated;
}

bool VpnCtlClient::isJustActivationStateChanged() const
{
    return m_stateTimer.isValid() && m_stateTimer.elapsed() < JustChangedMs;
}

VpnServer VpnCtlClient::getServer() const
{
    return m_servers ? m_servers->findByHost(m_auth.host) : VpnServer();
}

ActivationState VpnCtlClient::initialActivationState()
{
    OzmCommunicator communicator(LinkProtocol::Request::InitialActivationState);
    if (communicator.request() && communicator.answer().size() == 1)
        return ActivationState(communicator.answer().first().toInt());
    return Disconnected;
}

void VpnCtlClient::updateVpnStatistics()
{
    tell(LinkProtocol::Request::UpdateVpnStatistics);
}

void VpnCtlClient::setState(ActivationState state)
{
    qDebug().noquote() << "VpnCtlClient: set state: " + activationStateName(state)
            + ". Current state: " + activationStateName(m_state);
    if (state == m_state)
        return;
    // A session that ends or starts again (openvpn counts from zero once more)
    // adds what it carried to the total.
    if (state < Activating || state == Activated)
        addSessionToTotal();
    if (state != Activated)
        m_profileCheckTimer.stop();
    if (state == Activated) {
        // Whatever was refused before may be refused again and is told again then.
        m_refusal.clear();
        const SubscriptionPointer subscription = m_authData ? m_authData->subscription() : SubscriptionPointer();
        if (m_authData && (!subscription || !subscription->isValid() || subscription->isExpired()))
            m_profileCheckTimer.start();
    }
    qDebug().noquote() << "VpnCtlClient: Activation state change:" << activationStateName(state) << "from"
                       << activationStateName(m_state);
    m_state = state;
    m_stateTimer.restart();
    emit activationStateChanged(m_state);
    // Asked only now: the request waits in a nested loop, where a state set
    // meanwhile must not be overwritten by this one.
    if (state < Activating)
        updateVpnStatistics();
}

void VpnCtlClient::addSessionToTotal()
{
    if (m_sessionTraffic == 0)
        return;
    m_totalTraffic += m_sessionTraffic;
    m_sessionTraffic = 0;
    Config::instance()->setTotalBytesServed(m_totalTraffic);
}

bool VpnCtlClient::activate()
{
    if (isActivationHeld())
        return false;
    return onActivate(false);
}

bool VpnCtlClient::activateByManualClick()
{
    qDebug("manual activate");
    // Whoever asks by hand hears the answer, even one given before.
    m_refusal.clear();
    if (isActivationHeld())
        return false;
    if (!NetworkCtlClient::inst() || !NetworkCtlClient::inst()->isConnectionEnabled())
        emit showStatusWindow();
    return onActivate(true);
}

bool VpnCtlClient::activateByUser()
{
    // A wake that never came (logind restarted meanwhile) must not keep the
    // person's tunnel down. The tunnel brought up now stands for the one the
    // wake would have brought back.
    if (m_asleep) {
        qDebug("VpnCtlClient: activated by the person: the computer is awake");
        m_asleep = false;
        m_sleptWhileActive = false;
    }
    return activateByManualClick();
}

bool VpnCtlClient::onActivate(bool manual)
{
    emit enableStatusShowing();
    if (m_state == Activating || m_starting)
        return true;
    if (m_state == Activated)
        return false;
    m_serverListRetryTimer.stop();
    m_reactivateTimer.stop();
    m_logicRequestTimer.stop();
    m_vpnStarted = false;
    if (!NetworkCtlClient::inst() || !NetworkCtlClient::inst()->isConnectionEnabled()) {
        emit cantEstablishConnection();
        return false;
    }
    if (!m_authData || !m_authData->isEmailValid() || !m_authData->isPasswordValid()) {
        emit authenticationFailed();
        return false;
    }

    m_starting = true;
    if (manual)
        tell(LinkProtocol::Request::ResetReconnectionLogic);
    if (!m_starting)
        return false;
    m_auth.user.clear();
    m_auth.password.clear();
    if (m_auth.host.isEmpty()) {
        Config* const config = Config::instance();
        const QString host = m_servers
            ? m_servers->getClosestServerHost(config->getCurrentCluster(), config->getCurrentServer())
            : QString();
        if (host.isEmpty()) {
            m_starting = false;
            m_retryManual = manual;
            m_serverListRetryTimer.start();
            return false;
        }
        m_auth.host = host;
    }
    notifyActivationServerChanged();
    tell(LinkProtocol::Request::SetCurrentCluster, Config::instance()->getCurrentCluster());
    if (!m_starting)
        return false;
    m_starting = false;
    setState(Activating);
    startSetupConnection();
    return true;
}

void VpnCtlClient::stopPendingActivation()
{
    m_starting = false;
    m_serverListRetryTimer.stop();
    m_reactivateTimer.stop();
}

void VpnCtlClient::notifyActivationServerChanged()
{
    if (!m_servers)
        return;
    const VpnServer& server = m_servers->findByHost(m_auth.host);
    emit activatingServerChanged(server, m_servers->findClusterByServer(server).name);
}

void VpnCtlClient::notifyCurrentActivationState()
{
    emit activationStateChanged(m_state);
}

void VpnCtlClient::startSetupConnection()
{
    release(m_setupCommand, this);
    m_setupCommand = new SetupConnectionCommand(*m_authData, m_auth.host, this);
    m_setupCommand->setupRetries(5, 2000, 1000);
    connect(m_setupCommand.data(), &HttpCommand::completed, this, &VpnCtlClient::onSetupConnectionCompleted);
    m_setupCommand->execute(m_access.data());
}

void VpnCtlClient::onSetupConnectionCompleted(bool ok)
{
    SetupConnectionCommand* const command = takeCompleted(m_setupCommand, sender());
    if (!command)
        return;
    if (m_state != Activating) {
        qDebug("VpnCtlClient: SetupConnection command complete, but activation is not started anymore. Abort "
               "connection.");
        return;
    }
    qDebug().noquote() << "VpnCtlClient: SetupConnection command complete. Success status:" << yesNo(ok);
    if (!command->isSuccess()) {
        onSetupConnectionFailed(command->resultCode(), command->resultText());
        return;
    }
    qDebug().noquote() << "VpnConfig: got username" << (command->user.isEmpty() ? QString() : Hidden) << "password"
                       << (command->password.isEmpty() ? QString() : Hidden) << "host" << command->host
                       << "isEncrypted =" << yesNo(command->isEncrypted);
    m_auth.host = command->host;
    m_auth.user = command->user;
    m_auth.password = command->password;
    m_auth.is_encrypted = command->isEncrypted;
    if (m_auth.host.isEmpty() || m_auth.user.isEmpty() || m_auth.password.isEmpty()) {
        qDebug("VpnCtlClient: Vpn cannot be started with invalid auth data!");
        setState(initialActivationState());
        emit activationFailed(m_auth.host);
        return;
    }
    if (command->hasNewServerList) {
        qDebug("Servers and clusters updated from SetupConnection responce");
        emit serversUpdatedFromSetupConnection(command->servers, command->clusters);
    }
    if (command->hasNewLocation) {
        qDebug("Location updated from SetupConnection responce");
        emit locationUpdatedFromSetupConnection(command->location);
    }
    notifyActivationServerChanged();
    startVpn();
}

void VpnCtlClient::startVpn()
{
    if (m_state != Activating)
        return;
    m_vpnStarted = true;
    // Without the backend's word the tunnel is not coming: the user hears of it
    // rather than watching an activation that never ends.
    if (!tell(LinkProtocol::Request::VpnActivate, m_auth.toString()) && m_state == Activating) {
        fallBackToIdle();
        emit activationFailed(m_auth.host);
    }
}

// The list is written on a thread of the pool while the window goes on
// answering, as it does while the backend answers a request: a big account's
// list takes long to write. It is still sent before anything that follows it,
// such as the activation it came with.
void VpnCtlClient::onServersChanged()
{
    const quint64 list = ++m_serverListsTaken;
    QFutureWatcher<QStringList> writing;
    QEventLoop loop;
    connect(&writing, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    writing.setFuture(QtConcurrent::run(&serverListLines, m_servers->allServers(), m_servers->clusters()));
    loop.exec();
    // A newer list came meanwhile, and has been sent in its place.
    if (list != m_serverListsTaken)
        return;
    const QStringList lines = writing.result();
    tell(LinkProtocol::Request::SetServersList, lines.at(0), lines.at(1));
    ozm::releaseFreedMemorySoon();
}

bool VpnCtlClient::deactivate()
{
    qDebug("deactivate");
    stopPendingActivation();
    release(m_setupCommand, this);
    release(m_profileCommand, this);
    m_profileCheckTimer.stop();
    if (isDeactivated() || m_state == Deactivating)
        return m_state == Deactivating;
    if (!m_vpnStarted) {
        setState(initialActivationState());
        return false;
    }
    m_vpnStarted = false;
    if (!OzmCommunicator(LinkProtocol::Request::VpnDeactivate).request()) {
        setState(initialActivationState());
        return false;
    }
    return true;
}

void VpnCtlClient::cancelActivate()
{
    qDebug("cancel activate");
    m_logicRequestTimer.stop();
    deactivate();
}

void VpnCtlClient::reactivate(int delay)
{
    if (m_state == Activated || (m_state == Activating && m_vpnStarted)) {
        tell(LinkProtocol::Request::VpnReactivate, QString::number(delay));
    } else if (m_state == Activating) {
        deactivate();
        qDebug().noquote() << "VpnCtlClient: Reactivate request in" << delay << "ms";
        m_reactivateTimer.start(delay);
    }
}

// Whoever asks, the automatic activation on a network change, the backend's
// logic or the account flow: a tunnel started here would go down with the
// computer or the process, and come back torn down and rebuilt.
bool VpnCtlClient::isActivationHeld() const
{
    if (m_quitting)
        qDebug("VpnCtlClient: no activation while quitting");
    else if (m_asleep)
        qDebug("VpnCtlClient: no activation while the computer sleeps");
    return m_quitting || m_asleep;
}

bool VpnCtlClient::deactivateToQuit()
{
    m_quitting = true;
    m_logicRequestTimer.stop();
    return deactivate();
}

void VpnCtlClient::onSystemSleep()
{
    qDebug("VpnCtlClient: Going to sleep");
    m_asleep = true;
    m_logicRequestTimer.stop();
    if (isDeactivated() || m_state == Deactivating) {
        m_sleptWhileActive = false;
        return;
    }
    m_sleptWhileActive = true;
    deactivate();
}

void VpnCtlClient::onSystemWake()
{
    qDebug("VpnCtlClient: Waking up");
    m_asleep = false;
    if (!m_sleptWhileActive)
        return;
    m_sleptWhileActive = false;
    tell(LinkProtocol::Request::VpnActivateOnInternetExisted);
}

void VpnCtlClient::onBackendServiceState(ActivationState state)
{
    if (m_state >= Activating && state == Disconnected)
        m_logicRequestTimer.start();
    if (m_state != Activating)
        setState(state);
    else if ((state == StateSecure || state == Deactivated) && !m_vpnStarted)
        return;
    else if (state == Disconnected)
        deactivate();
    else
        setState(state);
}

void VpnCtlClient::fallBackToIdle()
{
    setState(initialActivationState());
}

void VpnCtlClient::fallBackToIdleWhileActivating()
{
    if (m_state == Activating)
        fallBackToIdle();
}

void VpnCtlClient::onSetupConnectionFailed(int code, const QString& text)
{
    qDebug().noquote() << "Config request error: " + HttpCommandCode::nameOf(code) << text;
    logVPNError(text);
    if (code == HttpCommandCode::AuthenticationError) {
        emit authenticationFailed();
        fallBackToIdle();
    } else if (code == HttpCommandCode::DeviceNotFound) {
        m_authData->resetDevName();
        emit deviceNotFound();
        fallBackToIdle();
    } else if (code == HttpCommandCode::API_CODE_SETUP_CONNECTION_SERVER_IS_NOT_READY) {
        vpnConfigInstanceNotReady();
    } else if (code > HttpCommandCode::API_CODE_SETUP_CONNECTION_SERVER_IS_NOT_READY) {
        checkProfile(text);
    } else {
        emit activationFailed(m_auth.host);
        fallBackToIdle();
    }
}

void VpnCtlClient::vpnConfigInstanceNotReady()
{
    if (!NetworkCtlClient::isInternetConnectionExisted()) {
        qDebug("VpnCtlClient: VPN re-connection on internet existed");
        tell(LinkProtocol::Request::VpnActivateOnInternetExisted);
        return;
    }
    OzmCommunicator next(LinkProtocol::Request::GetNextReconnectionServer);
    if (!next.request(getServer().toString()) || next.answer().size() != 1)
        return;
    const VpnServer server = VpnServer::fromString(next.answer().first());
    if (server.host.isEmpty()) {
        qDebug("VpnCtlClient: VPN re-connection: cannot find server for reconnection. Stop");
        deactivate();
        emit vpnConnectionEpicFail();
        return;
    }
    m_auth.host = server.host;
    notifyActivationServerChanged();
    reactivate(NextServerDelayMs);
}

void VpnCtlClient::checkProfile(QString reason_to_check)
{
    release(m_profileCommand, this);
    m_profileCommand = new ProfileCommand(*m_authData, this);
    m_profileReason = reason_to_check;
    m_profileCommand->setupRetries(5, 2000, 1000);
    connect(m_profileCommand.data(), &HttpCommand::completed, this, &VpnCtlClient::onProfileCompleted);
    m_profileCommand->execute(m_access.data());
}

void VpnCtlClient::onProfileCompleted(bool ok)
{
    ProfileCommand* const command = takeCompleted(m_profileCommand, sender());
    if (!command)
        return;
    qDebug().noquote() << "VpnCtlClient: Profile command complete. Success status:" << yesNo(ok);
    if (!ok) {
        // After Activated the tunnel is up whatever the service said.
        if (m_state == Activating) {
            fallBackToIdle();
            emit activationFailed(m_auth.host);
        }
        return;
    }
    const int code = command->resultCode();
    const QString text = command->resultText();
    const bool expiredAccount = code == HttpCommandCode::AccountExpired;
    // An error reply carries no profile: what the account holds stays.
    if (command->isSuccess() || expiredAccount) {
        m_authData->setMyDeviceRegistered(command->myDeviceRegistered);
        m_authData->setSubscription(command->subscription);
    }
    const SubscriptionPointer subscription = m_authData->subscription();
    const bool inactive = expiredAccount || (subscription && subscription->isValid() && subscription->isExpired());
    const auto commandCode = HttpCommandCode::CommandCode(code);

    if (!command->isSuccess()) {
        qDebug().noquote().nospace() << "VpnCtlClient: profileCommand STATUS CODE: " << code << " " << text;
        fallBackToIdleWhileActivating();
        if (code == HttpCommandCode::AuthenticationError) {
            emit authenticationFailed();
        } else if (code == HttpCommandCode::DeviceNotFound || code == HttpCommandCode::DeviceIdMissing) {
            m_authData->resetDevName();
            emit deviceNotFound();
        } else if (!expiredAccount && !inactive) {
            emit subscriptionInactive(SubscriptionPointer(), commandCode, text);
        }
    }
    if (inactive) {
        qCritical("Cannot activate secure connection with inactive tariff");
        fallBackToIdleWhileActivating();
        emit subscriptionInactive(subscription, commandCode, text);
        return;
    }
    if (!command->isSuccess()) {
        if (subscription && subscription->isValid())
            qDebug("Control reached unhandled unsuccess profile call result");
        else
            fallBackToIdleWhileActivating();
        return;
    }
    if (command->deviceLimitReached) {
        qDebug("VpnCtlClient: Profile reply shows device limit reached");
        fallBackToIdleWhileActivating();
        emit subscriptionInactive(SubscriptionPointer(), HttpCommandCode::CommandCode(-1),
                                  QStringLiteral("Device quota for your subscription is exceeded"));
    } else if (!command->myDeviceRegistered) {
        qDebug("VpnCtlClient: device is not registered");
        fallBackToIdleWhileActivating();
        m_authData->resetDevName();
        emit deviceNotFound();
    } else if (m_state == Activating) {
        qDebug().noquote() << "VpnCtlClient: Profile reply is success, when setup_connection reported an error:"
                           << m_profileReason;
        emit activationFailed(m_auth.host);
        vpnConfigInstanceNotReady();
    } else {
        qDebug("Control reached unhandled success profile after unsuccess sutup_connection call result");
    }
}

// Each report runs to its end: failures come in runs (a refused password ends
// the tunnel, then the session), and a later report must not cancel an earlier
// one, whose openvpn log is often the one that tells why.
void VpnCtlClient::logVPNError(QString description)
{
    const VpnServer server = getServer();
    const QString cluster = m_servers ? m_servers->findClusterByServer(server).name : QString();
    auto* const report =
        new LogVPNErrorCommand(*m_authData, m_clientIp ? *m_clientIp : QString(), m_auth.host, server.name, cluster,
                               description, long(QDateTime::currentSecsSinceEpoch()), this);
    connect(report, &HttpCommand::completed, report, &QObject::deleteLater);
    report->execute(m_access.data());
}

// A refusal is the backend's considered answer: asked again as it stands, it gives
// the same one. So the backend's idle state after it asks for no new attempt, and
// the user hears the reason once, not at every attempt something else starts.
void VpnCtlClient::onActivationRefused(const QString& reason)
{
    m_logicRequestTimer.stop();
    if (reason == m_refusal)
        return;
    m_refusal = reason;
    qCritical().noquote() << "ERROR VpnCtlClient: the VPN cannot start:" << reason;
    emit activationRefused(reason);
}

void VpnCtlClient::onInternetRestored()
{
    // An activation held up for the Internet (its server was not ready and the
    // web host did not answer) goes on here; whoever decides on activation sees
    // it under way and would leave it waiting for ever.
    if (m_state == Activating && !m_vpnStarted && !m_setupCommand)
        startSetupConnection();
    emit activationRequestedOnInternetRestored();
}

void VpnCtlClient::onVpnAuthFailed()
{
    release(m_verifyCommand, this);
    m_verifyCommand = new VerifyPasswordCommand(*m_authData, this);
    connect(m_verifyCommand.data(), &HttpCommand::completed, this, &VpnCtlClient::onVerifyPasswordCompleted);
    m_verifyCommand->execute(m_access.data());
}

void VpnCtlClient::onVerifyPasswordCompleted(bool ok)
{
    VerifyPasswordCommand* const command = takeCompleted(m_verifyCommand, sender());
    VpnAuthFailedClientAnswer answer = AnswerCheckFailed;
    if (command && ok) {
        const int code = command->resultCode();
        if (code == HttpCommandCode::PasswordIsChanged || code == HttpCommandCode::PasswordIsIncorrect)
            answer = AnswerPasswordInvalid;
        else if (code == HttpCommandCode::PasswordVerifyingIsSuccessful)
            answer = AnswerPasswordValid;
    }
    tell(LinkProtocol::Request::OnVpnAuthFailedAnswer, QString::number(answer));
}

void VpnCtlClient::onActivatingServerChanged(const QString& host)
{
    m_auth.host = host;
    notifyActivationServerChanged();
}

void VpnCtlClient::onVpnStatisticsUpdated(bool hasFigures, quint64 received, quint64 sent)
{
    // Only a session that is up has figures of its own; late figures of one
    // that ended are in the total already.
    if (!hasFigures || (m_state != Activated && m_state != Deactivating)) {
        emit vpnStatisticsUpdated(0, m_totalTraffic);
        return;
    }
    const quint64 session = received + sent;
    // Lower figures are a tunnel that started again: what the last one carried stays counted.
    if (session < m_sessionTraffic)
        addSessionToTotal();
    m_sessionTraffic = session;
    emit vpnStatisticsUpdated(m_sessionTraffic, m_totalTraffic + m_sessionTraffic);
}

void VpnCtlClient::onRestoreSavedClusterAndServer()
{
    m_auth.host.clear();
    Config* const config = Config::instance();
    emit activatingServerChanged(m_servers ? m_servers->findByHost(config->getCurrentServer()) : VpnServer(),
                                 config->getCurrentCluster());
}
