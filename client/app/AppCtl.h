#pragma once

#include "client/api/account/Location.h"
#include "client/api/account/Subscription.h"
#include "client/ui/settings/Settings.h"
#include "shared/ActivationState.h"
#include "shared/VpnServer.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class About;
class Account;
class AccountCtl;
class AppUpdater;
class AutoActivationCtl;
class Browser;
class ClientAuthData;
class ConnectivityTest;
class ErrorMessageCtl;
class LocationStatusUpdater;
class MainHelp;
class QOZMHamburgerMenuSignalHandler;
class Status;
class Storage;
class TrayIcon;
class Usage;
class VpnServerList;
class Welcome;
class WelcomeCtl;

// The client's application controller: it makes the tray icon, the dialogs,
// the error catalogue, the account flow and the other controllers, shares the
// account data, the server list and the location text among them, wires all
// their signals in one place and reacts to what comes back. It draws nothing.
class AppCtl : public QObject
{
    Q_OBJECT
public:
    // The account flow as the controller drives it: the flow itself (a child of
    // the given parent) and its desktop duties, the brand-information request
    // (at start, and at once when the user asks to try again) and the
    // device-information post.
    struct AccountFlow
    {
        WelcomeCtl* flow = nullptr;
        std::function<bool()> startBrandInfoCommand;
        std::function<void()> askBrandInfoNow;
        std::function<void()> postDeviceInfoData;
    };
    using AccountFlowFactory = std::function<AccountFlow(QObject* parent)>;

    // How long a quit waits for the VPN to come down before it goes anyway.
    static constexpr int QuitDeactivationWaitMs = 10000;
    // How long after a server change the VPN comes up again on the new host.
    static constexpr int ReactivationDelayMs = 2000;

    explicit AppCtl(QObject* parent = nullptr, const AccountFlowFactory& accountFlow = desktopAccountFlow());
    ~AppCtl() override;

    // Why the stored account could not be read; empty when it could.
    QString accountStoreProblem() const;
    QString accountStoreFileName() const;

    static AccountFlowFactory desktopAccountFlow();

    void connectSignals();

signals:
    void quit();
    // A quit has begun: the VPN comes down first, then quit().
    void quitStarted();

public slots:
    void start();
    void OnBrandInfoDataIsLoaded();

    // What the person asks for. Every place that offers it (the tray menu, the
    // windows' menus, the main window, the dialogs) calls the one slot here, so
    // an intent asks the same of the VPN, the account flow and the windows
    // whichever place it came from.
    void activate();
    void deactivate();
    void cancelActivation();
    void showStatus();
    void showUsage();
    void showSettings();
    void showAccount();
    void showHelp();
    void showAbout();
    void openQuickStartGuide();
    void openByPage();
    void openDeviceManagementPage();
    void refreshSubscription();
    void onQuit();

    void onServiceUnexpectedCloseError();
    void onConfigured();
    void onActivationStateChanged(ActivationState state);
    void onGuideClosed();
    void onServerFailedSoft(const QString& server);
    void onCantEstablishConnectionSoft();
    void onSettingsApplied(const Settings::ApplyResult& result);
    void onVpnCtlActivatingServerChanged(const VpnServer& server, const QString& clusterName);
    void startConnectivityTest();
    void startSingleConnectionDiagnostic();
    void disableStatusShowing();
    void enableStatusShowing();
    void setSubscription(SubscriptionPointer subscription);
    void setLocation(const Location& location);

private:
    void connectWelcome();
    void connectHmbrgrMenus();
    void connectTrayIcon();
    void connectWelcomeCtl();
    void connectVpnCtl();
    void connectDialogs();
    void connectOthers();
    // A manual stop or a quit calls off a re-activation still waiting.
    void cancelReactivation();

    TrayIcon* m_trayIcon;
    Settings* m_settings;
    Status* m_status;
    Usage* m_usage;
    Browser* m_browser;
    Account* m_account;
    MainHelp* m_help;
    About* m_about;
    ErrorMessageCtl* m_errorCtl;
    AccountFlow m_accountFlow;
    WelcomeCtl* m_welcomeCtl;
    AutoActivationCtl* m_autoActivation;
    Welcome* m_welcome;
    AccountCtl* m_accountCtl;
    // Guarded: the updater is no child of the controller.
    QPointer<AppUpdater> m_updater;
    LocationStatusUpdater* m_locationUpdater;
    ConnectivityTest* m_connectivityTest;
    QSharedPointer<ClientAuthData> m_authData;
    QSharedPointer<VpnServerList> m_serverList;
    QSharedPointer<QString> m_location;
    bool m_quitting = false;
    // Started once by the first brand data the service sends.
    bool m_accountFlowStarted = false;
    // The services list is asked for once, when the account is first configured.
    bool m_servicesListRequested = false;
    QSharedPointer<Storage> m_storage;
    // Held so that the wiring to the hamburger menus lasts as long as the controller.
    QSharedPointer<QOZMHamburgerMenuSignalHandler> m_menuRelay;

    // Children, so that neither fires into a controller that is gone.
    QTimer* m_reactivation;
    QTimer* m_quitFallback;
};
