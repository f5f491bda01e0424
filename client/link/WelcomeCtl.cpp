/*
 * Runs the welcome sequence that configures the account: an e-mail leads to a profile request, an
 * entered password is encrypted, then the device is either registered or its password checked, and
 * a serial is fetched, with a device rename if the user changed the name. Each step is one HTTP
 * command held in its own QPointer slot; replaceCommand() drops the slot's previous command before
 * making the next, so only the newest command of a step reaches the completion handler. Each
 * completion goes through handleCommandResult(), which turns reply codes into signals and puts
 * failed exchanges on a retry list that onWelcomeRetry() sends again. configured() is emitted only
 * once neither the call sequence nor the network hold keeps the controller configuring.
 */
#include "client/link/WelcomeCtl.h"

#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"

#include "client/api/Config.h"
#include "client/api/SecretMasking.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/EncryptPasswordCommand.h"
#include "client/api/commands/GetSerialCommand.h"
#include "client/api/commands/ProfileCommand.h"
#include "client/api/commands/RegisterCommand.h"
#include "client/api/commands/RenameDeviceCommand.h"
#include "client/api/commands/VerifyPasswordCommand.h"
#include "client/api/http/HttpAccess.h"

#include <QDebug>

namespace {

// A serial is a device credential: it never reaches the log.
QString maskedSerial(const QString& serial)
{
    rememberSecret(serial);
    return maskSecrets(serial);
}

} // namespace

// The network signal is connected only if NetworkCtlClient's instance exists at construction;
// without it, network changes never reach this controller.
WelcomeCtl::WelcomeCtl(QObject* parent)
    : QObject(parent)
{
    if (NetworkCtlClient* network = NetworkCtlClient::inst())
        connect(network, &NetworkCtlClient::localConnectionIsChanged, this, &WelcomeCtl::onLocalConnectionIsChanged);
}

// Running commands and the automatic activation are children and go with the controller.
WelcomeCtl::~WelcomeCtl() = default;

// Must run before start() or any welcome step, because m_authData and m_access are used without a
// null check.
void WelcomeCtl::init(QSharedPointer<HttpAccess>& access, QSharedPointer<ClientAuthData>& authData)
{
    m_access = access;
    m_authData = authData;
}

template <typename Command>
Command* WelcomeCtl::replaceCommand(QPointer<Command>& member, const ClientAuthData& data,
                                    void (WelcomeCtl::*completion)(bool))
{
    // Passing null is fine for a slot's first use, since release() returns at once.
    release(member.data());
    auto* cmd = new Command(data, this);
    member = cmd;
    connect(cmd, &HttpCommand::completed, this, completion);
    return cmd;
}

// The command may be the sender of the completion that led here, or wait in a
// nested loop further down the stack: it is deleted only once control is back
// in the event loop, and nothing it still says reaches this controller.
void WelcomeCtl::release(HttpCommand* cmd)
{
    if (!cmd)
        return;
    // Disconnected before deletion, so a late completion from the old command cannot re-enter a
    // handler that now reads the slot's new command.
    disconnect(cmd, nullptr, this, nullptr);
    // Without this, Retry would send a command already scheduled for deletion.
    m_retryList.removeAll(QPointer<HttpCommand>(cmd));
    cmd->deleteLater();
}

void WelcomeCtl::addToRetryList(HttpCommand* cmd)
{
    // A command that fails again is listed once, so each Retry sends it once.
    if (!m_retryList.contains(QPointer<HttpCommand>(cmd)))
        m_retryList.append(cmd);
}

bool WelcomeCtl::isBackendRunning() const
{
    // Both must hold: an instance whose service is not running counts as not running.
    return Ozm::inst() && Ozm::inst()->serviceIsRunning();
}

void WelcomeCtl::start()
{
    // The profile path needs a valid e-mail and a run that is not the first; otherwise the user is
    // asked for the e-mail.
    configuringNowByCalls();
    if (m_authData->isEmailValid() && !Config::instance()->isFirstRun())
        startProfile();
    else
        emit needEmailPrompt(QStringLiteral(""));
}

void WelcomeCtl::showRegistration()
{
    // Only a passing profile check (onProfileCompleted) arms verification on an authentication
    // failure; every prompt disarms it.
    m_verifyOnAuthFailure = false;
    if (!m_authData->isEmailValid()) {
        emit needEmailPrompt(QStringLiteral(""));
        return;
    }
    // A valid old-password time means a reply showed the password changed elsewhere; that prompt
    // takes precedence over the device prompt.
    if (m_authData->oldPasswordTime().isValid())
        emit passwordChangedExternaly();
    else
        emit needDevicePrompt(m_authData->email(), true, m_authData->devName());
}

void WelcomeCtl::onWelcomeEmail(const QString& email)
{
    // Re-entering the same address keeps the record and the wrong-password count, so only the
    // profile is fetched again.
    if (email != m_authData->email()) {
        m_wrongPasswordCount = 0;
        m_authData->invalidate();
    }
    m_authData->setEmail(email);
    startProfile();
}

void WelcomeCtl::onWelcomeDevice(const QString& deviceName, const QString& password, bool countAttempt)
{
    configuringNowByCalls();
    m_verifyOnAuthFailure = false;
    // Kept so onGetSerialCompleted can compare it; an empty deviceName leaves the name unchanged,
    // so the two match and no rename follows.
    m_previousDeviceName = m_authData->devName();
    if (!deviceName.isEmpty())
        m_authData->setDevName(deviceName);
    // Read by handleCommandResult, which clears it on every result that is not a success.
    m_countAttempt = countAttempt;
    startEncryptPassword(password);
}

void WelcomeCtl::onWelcomeResetPassword()
{
    emit resetPassword();
}

// Re-sent commands may complete, or be replaced, while the list is walked.
void WelcomeCtl::onWelcomeRetry()
{
    // Entries whose command has already been deleted become null and are dropped first.
    m_retryList.removeAll(QPointer<HttpCommand>());
    const QList<QPointer<HttpCommand>> entries = m_retryList;
    for (const QPointer<HttpCommand>& cmd : entries) {
        // An entry can turn null during the walk if an earlier re-send led to its command's
        // deletion.
        if (cmd)
            cmd->execute(m_access.data());
    }
}

void WelcomeCtl::allowHandleCommandErrors(bool allow)
{
    // When false, failed replies return false from handleCommandResult without any error signal.
    m_allowErrors = allow;
}

void WelcomeCtl::configuringNowByCalls()
{
    // configuringNow is emitted on every call, even if already configuring, unlike
    // holdConfiguration().
    m_configuringByCalls = true;
    emit configuringNow();
}

void WelcomeCtl::callsConfigurationFinished()
{
    // With the backend down the call flag stays set, so configureAndActivateIfMustByConfig() later
    // resends instead of starting over.
    if (!isBackendRunning())
        return;
    m_configuringByCalls = false;
    configurationFinished();
}

void WelcomeCtl::startEncryptPassword(const QString& password)
{
    // The plain password travels only in this carrier, never in the shared
    // record; the carrier lives as long as the command and its retries.
    auto* carrier = new ClientAuthData(this);
    carrier->setEmail(m_authData->email());
    carrier->setPassword(password);
    EncryptPasswordCommand* cmd =
        replaceCommand(m_encryptPasswordCommand, *carrier, &WelcomeCtl::onEncryptPasswordCompleted);
    // Reparented to the command, so the password carrier is deleted with it, including when
    // replaceCommand later releases it.
    carrier->setParent(cmd);
    cmd->execute(m_access.data());
}

void WelcomeCtl::onEncryptPasswordCompleted(bool exchangeOk)
{
    EncryptPasswordCommand* cmd = m_encryptPasswordCommand;
    // The command is only scheduled for deletion, so encryptedPassword can still be read below.
    if (!handleCommandResult(cmd, exchangeOk, true))
        return;
    m_authData->setPassword(cmd->encryptedPassword);
    if (!m_authData->isMyDeviceRegistered())
        startRegistration();
    else
        startPasswordValidation();
}

void WelcomeCtl::startRegistration()
{
    replaceCommand(m_registerCommand, *m_authData, &WelcomeCtl::onRegistrationCompleted)->execute(m_access.data());
}

void WelcomeCtl::onRegistrationCompleted(bool exchangeOk)
{
    RegisterCommand* cmd = m_registerCommand;
    if (!cmd)
        return;
    // Taken from every reply, failed or not; showRegistration() uses it to choose the
    // password-changed prompt.
    m_authData->setOldPasswordTime(cmd->passwordTime);
    // Not deleted on failure, so the command stays available for Retry; on success it is deleted
    // below.
    if (!handleCommandResult(cmd, exchangeOk, false)) {
        // A refused registration is sent again by Retry as well.
        addToRetryList(cmd);
        return;
    }
    qDebug().noquote() << "Registration: got serial" << maskedSerial(cmd->serial);
    emit deviceRegistered();
    m_authData->setSerial(cmd->serial);
    // The device was registered under the name just entered.
    m_previousDeviceName.clear();
    cmd->deleteLater();
    // The profile is fetched again so the newly registered device and its serial are applied.
    startProfile();
}

void WelcomeCtl::startPasswordValidation()
{
    // Shares its slot with startGetSerial(), so whichever starts later releases the other's
    // command.
    replaceCommand(m_getSerialCommand, *m_authData, &WelcomeCtl::onPasswordValidationCompleted)
        ->execute(m_access.data());
}

void WelcomeCtl::onPasswordValidationCompleted(bool exchangeOk)
{
    GetSerialCommand* cmd = m_getSerialCommand;
    if (!cmd)
        return;
    m_authData->setOldPasswordTime(cmd->passwordTime);
    // Success leads to the profile; with a valid password and the serial listed, that profile runs
    // startGetSerial() next.
    if (handleCommandResult(cmd, exchangeOk, true))
        startProfile();
}

void WelcomeCtl::startProfile()
{
    replaceCommand(m_profileCommand, *m_authData, &WelcomeCtl::onProfileCompleted)->execute(m_access.data());
}

void WelcomeCtl::onProfileCompleted(bool exchangeOk)
{
    ProfileCommand* cmd = m_profileCommand;
    if (!cmd)
        return;
    // An error reply carries no account: it must not clear what is known.
    if (!handleCommandResult(cmd, exchangeOk, false)) {
        // A failed exchange keeps the command for Retry; a completed error reply is discarded.
        if (exchangeOk)
            cmd->deleteLater();
        return;
    }
    applyProfile(*cmd);

    const QString email = m_authData->email();
    const bool passwordValid = m_authData->isPasswordValid();
    // The device limit counts only with a valid password; the command stays on the retry list and
    // is not deleted.
    if (passwordValid && cmd->deviceLimitReached) {
        qDebug() << "Device Limit Exceeded";
        // Kept, so that Retry asks again once the user freed a device.
        addToRetryList(cmd);
        emit deviceLimitReachedFor(email);
        return;
    }
    cmd->deleteLater();

    const SubscriptionPointer subscription = cmd->subscription;
    // An expired subscription is reported with NoResultCode and empty text, and the sequence stops
    // there.
    if (subscription && subscription->isValid() && subscription->isExpired() && passwordValid) {
        emit subscriptionInactive(subscription, HttpCommandCode::NoResultCode, QStringLiteral(""));
        return;
    }
    if (m_authData->isMyDeviceRegistered()) {
        if (!cmd->mySerialListed) {
            qWarning() << "Profile reply contains no serial(s) for (this) device";
            emit errorOccured(QStringLiteral("Cannot get serial for this device"), QStringList(), false);
        } else if (passwordValid) {
            // Arms the re-verification that onGetSerialCompleted uses if the serial request fails
            // authentication.
            m_verifyOnAuthFailure = true;
            startGetSerial();
        } else {
            emit needDevicePrompt(email, cmd->hasPassword, m_authData->devName());
        }
    } else if (cmd->existingDeviceCount != 0) {
        emit needNewDevicePrompt(email);
    } else {
        emit needDevicePrompt(email, cmd->hasPassword, QStringLiteral(""));
    }
}

void WelcomeCtl::applyProfile(const ProfileCommand& cmd)
{
    // An empty e-mail or device id is a substring of every serial.
    const QString email = m_authData->email();
    const QString deviceId = m_authData->deviceId();
    // A serial is picked only when none is stored: the first listed one containing both the e-mail
    // and the device id.
    if (m_authData->serial().isEmpty() && !email.isEmpty() && !deviceId.isEmpty()) {
        for (const QString& serial : cmd.serials) {
            if (serial.contains(email) && serial.contains(deviceId)) {
                m_authData->setSerial(serial);
                break;
            }
        }
    }
    // The subscription is stored only while the password is valid.
    if (m_authData->isPasswordValid())
        m_authData->setSubscription(cmd.subscription);
    m_authData->setMyDeviceRegistered(cmd.myDeviceRegistered);
    // A name the user just entered stays until the serial step has compared it.
    if (m_authData->isMyDeviceRegistered() && m_previousDeviceName.isEmpty())
        m_authData->setDevName(cmd.myDeviceName);
    m_authData->setDevicesNumber(cmd.userDeviceLimit, cmd.existingDeviceCount);
}

void WelcomeCtl::startGetSerial()
{
    replaceCommand(m_getSerialCommand, *m_authData, &WelcomeCtl::onGetSerialCompleted)->execute(m_access.data());
}

void WelcomeCtl::onGetSerialCompleted(bool exchangeOk)
{
    GetSerialCommand* cmd = m_getSerialCommand;
    if (!cmd)
        return;
    m_authData->setOldPasswordTime(cmd->passwordTime);
    if (handleCommandResult(cmd, exchangeOk, true)) {
        qDebug().noquote() << "GetSerial: got serial" << maskedSerial(cmd->serial);
        m_authData->setSerial(cmd->serial);
        // Example: the name was "A", the user entered "B"; the serial arrives, "A" differs from
        // "B", so a rename follows; re-entering "A" just clears the saved name.
        if (!m_previousDeviceName.isEmpty() && m_previousDeviceName != m_authData->devName()) {
            startRenamingDevice();
        } else {
            m_previousDeviceName.clear();
            callsConfigurationFinished();
        }
    } else if (cmd->resultCode() == HttpCommandCode::AuthenticationError && m_verifyOnAuthFailure) {
        m_authData->invalidatePassword();
        onAuthenticationFailure();
    }
}

void WelcomeCtl::startRenamingDevice()
{
    qDebug().noquote() << "WelcomeCtl: Renaming device from" << m_previousDeviceName << "to" << m_authData->devName();
    // One attempt: a later configuration does not rename again.
    m_previousDeviceName.clear();
    replaceCommand(m_renameDeviceCommand, *m_authData, &WelcomeCtl::onRenamingDeviceCompleted)
        ->execute(m_access.data());
}

void WelcomeCtl::onRenamingDeviceCompleted(bool exchangeOk)
{
    RenameDeviceCommand* cmd = m_renameDeviceCommand;
    if (!handleCommandResult(cmd, exchangeOk, true)) {
        // handleCommandResult already returns false for a null command; this check only guards the
        // reads below.
        if (!cmd)
            return;
        qDebug().noquote() << "WelcomeCtl: failed to rename device, code:"
                           << HttpCommandCode::nameOf(cmd->resultCode());
        // The refusal has been reported; the account itself is configured. A
        // failed exchange waits for Retry instead.
        if (exchangeOk)
            callsConfigurationFinished();
        return;
    }
    qDebug() << "WelcomeCtl: device successfully renamed";
    callsConfigurationFinished();
}

void WelcomeCtl::onAuthenticationFailure()
{
    // release() only schedules deletion, so the slot is cleared explicitly before the next command
    // is made.
    release(m_verifyPasswordCommand.data());
    m_verifyPasswordCommand.clear();
    m_authData->invalidateSubscription();
    if (m_authData->isEmailValid() && m_authData->isPasswordValid()) {
        replaceCommand(m_verifyPasswordCommand, *m_authData, &WelcomeCtl::onVerifyPasswordCompleted)
            ->execute(m_access.data());
        // Marked configuring after the send; the verification's result restarts the profile or
        // shows a prompt.
        configuringNowByCalls();
        return;
    }
    showRegistration();
    m_authData->invalidatePassword();
}

void WelcomeCtl::onVerifyPasswordCompleted(bool exchangeOk)
{
    VerifyPasswordCommand* cmd = m_verifyPasswordCommand;
    if (!cmd)
        return;
    // Deleted on every path; its fields are read below before control returns to the event loop.
    cmd->deleteLater();
    m_authData->setOldPasswordTime(cmd->passwordTime);
    // This handler skips handleCommandResult, so a failed exchange goes to the registration prompt
    // instead of the retry list.
    if (exchangeOk) {
        if (cmd->resultCode() == HttpCommandCode::PasswordVerifyingIsSuccessful) {
            startProfile();
            return;
        }
        // Any completed result other than success invalidates the password; only PasswordIsChanged
        // gets its own signal.
        m_authData->invalidatePassword();
        if (cmd->resultCode() == HttpCommandCode::PasswordIsChanged) {
            emit passwordChangedExternaly();
            return;
        }
    }
    showRegistration();
}

// True only on success, or for a profile reply with UserNotFound or AccountExpired, so those
// profiles are still applied.
bool WelcomeCtl::handleCommandResult(HttpCommand* cmd, bool exchangeOk, bool deleteLater)
{
    if (!cmd)
        return false;
    if (!exchangeOk) {
        addToRetryList(cmd);
        emit networkReplyError(static_cast<QNetworkReply::NetworkError>(cmd->error()), cmd->commandName());
    } else {
        // A completed exchange leaves the retry list, whatever its result code.
        m_retryList.removeAll(QPointer<HttpCommand>(cmd));
        if (deleteLater)
            cmd->deleteLater();
        // Still valid here: deleteLater() acts only once control is back in the event loop.
        if (cmd->isSuccess())
            return true;
        if (!m_allowErrors)
            return false;
        const bool isProfile = qobject_cast<ProfileCommand*>(cmd) != nullptr;
        bool genericError = false;
        switch (cmd->resultCode()) {
        case HttpCommandCode::AuthenticationError:
        case HttpCommandCode::IncorrectPassword:
            m_authData->invalidatePassword();
            m_authData->invalidateSubscription();
            // Example: with counting on, two IncorrectPassword replies emit incorrectPassword(1)
            // then incorrectPassword(2); a new e-mail or SearchCompleted resets the count.
            if (m_countAttempt)
                ++m_wrongPasswordCount;
            if (cmd->resultCode() == HttpCommandCode::AuthenticationError)
                emit authenticationError(m_wrongPasswordCount);
            else
                emit incorrectPassword(m_wrongPasswordCount);
            break;
        case HttpCommandCode::UserNotFound:
            if (isProfile)
                return true;
            m_authData->invalidate();
            genericError = true;
            break;
        case HttpCommandCode::SearchCompleted:
            m_wrongPasswordCount = 0;
            break;
        case HttpCommandCode::AccountExpired:
            if (isProfile)
                return true;
            emit subscriptionInactive(SubscriptionPointer(), HttpCommandCode::AccountExpired,
                                      cmd->resultText().isEmpty() ? QStringLiteral("Your subscription has expired")
                                                                  : cmd->resultText());
            break;
        case HttpCommandCode::DeviceLimitReached:
            emit deviceLimitReachedFor(m_authData->email());
            break;
        default:
            genericError = true;
        }
        if (genericError) {
            if (!cmd->resultText().isEmpty())
                emit errorOccured(cmd->resultText(), QStringList(), false);
            else
                emit errorOccured(QStringLiteral("Command %1 failed."), QStringList{cmd->commandName()}, false);
        }
    }
    // Reached on every result that returns false, including when errors are suppressed, so a count
    // applies to one attempt only.
    m_countAttempt = false;
    return false;
}

void WelcomeCtl::configurationFinished()
{
    // callsConfigurationFinished() clears the call flag just before this, so here the network hold
    // blocks; listed failures are then sent again.
    if (isConfiguringNow()) {
        m_retryList.removeAll(QPointer<HttpCommand>());
        if (!m_retryList.isEmpty())
            onWelcomeRetry();
        return;
    }
    // configurationEnding always comes before configured.
    emit configurationEnding();
    emit configured();
}

bool WelcomeCtl::isConfiguringNow() const
{
    return m_configuringByCalls || m_heldByNetworkCheck;
}

void WelcomeCtl::holdConfiguration()
{
    const bool wasConfiguring = isConfiguringNow();
    m_heldByNetworkCheck = true;
    // The signal goes out only on the change into configuring, not when a call sequence already
    // set it.
    if (!wasConfiguring)
        emit configuringNow();
}

void WelcomeCtl::releaseConfiguration()
{
    // Releasing emits nothing and does not finish the configuration; a later
    // configurationFinished() must do that.
    m_heldByNetworkCheck = false;
}

void WelcomeCtl::configureAndActivateIfMustByConfig()
{
    // A sequence cut off mid-way resends its failed commands instead of starting from the e-mail
    // again.
    if (m_configuringByCalls)
        onWelcomeRetry();
    else
        start();
}

void WelcomeCtl::onLocalConnectionIsChanged()
{
    NetworkCtlClient* network = NetworkCtlClient::inst();
    // With no network instance the connection counts as up.
    const bool down = network && !network->isConnectionEnabled();
    const bool cameBack = m_networkDown && !down;
    m_networkDown = down;
    if (down)
        configuringNowByCalls();
    emit disconnectedState(down);
    // Only a down-to-up transition restarts the sequence from start().
    if (cameBack)
        start();
}
