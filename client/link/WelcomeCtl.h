#pragma once

#include "client/api/account/Subscription.h"
#include "client/api/http/HttpCommandCode.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ClientAuthData;
class EncryptPasswordCommand;
class GetSerialCommand;
class HttpAccess;
class HttpCommand;
class ProfileCommand;
class RegisterCommand;
class RenameDeviceCommand;
class VerifyPasswordCommand;

// The account and device flow, one per client, on the application's thread. It
// brings the account to the configured state (a known e-mail address, the
// service's form of the password, this computer registered as a device with its
// VPN serial, the subscription and the device counts) through a chain of service
// commands, and tells the windows what to show next only through its signals.
// It pauses while the computer has no network and starts again when it is back.
// What follows a configuration, the automatic activation, is AutoActivationCtl's.
class WelcomeCtl : public QObject
{
    Q_OBJECT
public:
    explicit WelcomeCtl(QObject* parent = nullptr);
    ~WelcomeCtl() override;

    void init(QSharedPointer<HttpAccess>& access, QSharedPointer<ClientAuthData>& authData);

    // Ends a configuration: configurationEnding() and configured(), or, while
    // still configuring, the retries.
    void configurationFinished();
    // The common judgement of a finished command: true when the flow may go on.
    bool handleCommandResult(HttpCommand* cmd, bool exchangeOk, bool deleteLater);

    void startGetSerial();
    void startEncryptPassword(const QString& password);
    void startRegistration();
    void startPasswordValidation();
    void startRenamingDevice();

    bool isConfiguringNow() const;
    // A check of the network outside the flow keeps the configuration open
    // while it runs: the flow counts as configuring, and a check that starts
    // while nothing is configuring shows configuringNow().
    void holdConfiguration();
    // The check is over or given up; it ends no configuration by itself.
    void releaseConfiguration();

signals:
    // A configuration ends: what must follow it at once (the automatic
    // activation) runs on this, before configured().
    void configurationEnding();
    void configured();
    void resetPassword();
    void configuringNow();
    void needEmailPrompt(QString email);
    void needDevicePrompt(QString email, bool hasPassword, QString deviceName);
    void needNewDevicePrompt(QString email);
    void passwordChangedExternaly();
    void deviceRegistered();
    void deviceLimitReachedFor(QString email);
    void subscriptionInactive(SubscriptionPointer subscription, HttpCommandCode::CommandCode code, QString text);
    void authenticationError(int count);
    void incorrectPassword(int count);
    void networkReplyError(QNetworkReply::NetworkError error, QString commandName);
    void disconnectedState(bool disconnected);
    void errorOccured(QString text, QStringList args, bool flag);
    // Whether the service answered what the flow waits for before it can
    // start (the desktop flow's brand information); false once a request has
    // failed through all its retries.
    void serviceReachable(bool reachable);

public slots:
    // The first step of every chain; a subclass may extend it.
    virtual void startProfile();
    void start();
    void showRegistration();
    void onWelcomeEmail(const QString& email);
    void onWelcomeDevice(const QString& deviceName, const QString& password, bool countAttempt);
    void onWelcomeResetPassword();
    void onWelcomeRetry();
    void onAuthenticationFailure();
    void allowHandleCommandErrors(bool allow);
    void configuringNowByCalls();
    void callsConfigurationFinished();
    // The Internet is back: the failed commands of a configuration that runs
    // go again, else a new configuration starts; its end brings the activation.
    void configureAndActivateIfMustByConfig();
    // Network lost: configuring and disconnected; back: a new configuration.
    void onLocalConnectionIsChanged();

protected:
    QSharedPointer<ClientAuthData> authData() const { return m_authData; }
    QSharedPointer<HttpAccess> access() const { return m_access; }

private:
    void onProfileCompleted(bool exchangeOk);
    void applyProfile(const ProfileCommand& cmd);
    void onRegistrationCompleted(bool exchangeOk);
    void onGetSerialCompleted(bool exchangeOk);
    void onPasswordValidationCompleted(bool exchangeOk);
    void onEncryptPasswordCompleted(bool exchangeOk);
    void onRenamingDeviceCompleted(bool exchangeOk);
    void onVerifyPasswordCompleted(bool exchangeOk);

    // The pattern of every step: the command of that kind before it is let go,
    // the new one is made, followed and sent.
    template <typename Command>
    Command* replaceCommand(QPointer<Command>& member, const ClientAuthData& data,
                            void (WelcomeCtl::*completion)(bool));
    // Lets a command go without its completion reaching this controller: it may
    // be the one whose signal is being delivered right now.
    void release(HttpCommand* cmd);
    void addToRetryList(HttpCommand* cmd);
    bool isBackendRunning() const;

    QSharedPointer<ClientAuthData> m_authData;
    QSharedPointer<HttpAccess> m_access;

    QPointer<ProfileCommand> m_profileCommand;
    QPointer<RegisterCommand> m_registerCommand;
    QPointer<GetSerialCommand> m_getSerialCommand;
    QPointer<EncryptPasswordCommand> m_encryptPasswordCommand;
    QPointer<RenameDeviceCommand> m_renameDeviceCommand;
    QPointer<VerifyPasswordCommand> m_verifyPasswordCommand;

    QList<QPointer<HttpCommand>> m_retryList;

    bool m_allowErrors = true;
    bool m_verifyOnAuthFailure = false;
    QString m_previousDeviceName;
    int m_wrongPasswordCount = 0;
    bool m_countAttempt = false;
    bool m_networkDown = false;
    bool m_configuringByCalls = true;
    bool m_heldByNetworkCheck = false;
};
