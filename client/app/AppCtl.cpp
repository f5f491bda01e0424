/*
 * Builds the client's windows and controllers, hands them one service access point and the shared
 * account data, and wires their signals together. Tray, menus, dialogs and the VPN session then
 * drive one another through those signals. The constructor wires first and only then raises the
 * initial states and loads the stored account. start asks for brand data; the account flow,
 * updater and location refresh begin once brand data needs no update. Activation requests from
 * every surface meet in activate, deactivate and cancelActivation, and quitting waits for the VPN
 * to report deactivated, bounded by a fallback timer, before emitting quit.
 */
#include "client/app/AppCtl.h"

#include "client/app/AppUpdater.h"
#include "client/app/TrayIcon.h"
#include "client/app/Welcome.h"
#include "client/app/WelcomeCtlDesktopClient.h"

#include "client/api/ClientConfig.h"
#include "client/api/ErrorMessageCtl.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/account/Storage.h"
#include "client/api/brand/coBranding.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpAccessCreator.h"
#include "client/diagnostics/ConnectivityTest.h"
#include "client/i18n/I18n.h"
#include "client/link/AutoActivationCtl.h"
#include "client/link/ConnectionChecker.h"
#include "client/link/LocationStatusUpdater.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtlWiring.h"
#include "client/link/WelcomeCtl.h"
#include "client/ui/About.h"
#include "client/ui/account/Account.h"
#include "client/ui/account/AccountCtl.h"
#include "client/ui/browser/Browser.h"
#include "client/ui/ExternalUrl.h"
#include "client/ui/help/MainHelp.h"
#include "client/ui/OZDialog.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "client/ui/status/Status.h"
#include "client/ui/usage/Usage.h"
#include "client/ui/status/platform/WarningSound.h"
#include "client/ui/status/platform/WifiNameProbe.h"
#include "shared/OzmVersion.h"
#include "shared/VpnServerList.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

// True only when the transport singleton exists and reports its service running; callers skip work
// meant for a live link otherwise.
bool isLinkRunning()
{
    return Ozm::inst() && Ozm::inst()->serviceIsRunning();
}

} // namespace

AppCtl::AccountFlowFactory AppCtl::desktopAccountFlow()
{
    // Each call of the returned factory makes a new desktop flow parented to the given object and
    // binds the three callbacks to it. The lambdas capture the raw pointer, so they are usable
    // only while that flow lives.
    return [](QObject* parent) {
        auto* flow = new WelcomeCtlDesktopClient(parent);
        AccountFlow made;
        made.flow = flow;
        made.startBrandInfoCommand = [flow] { return flow->startBrandInfoCommand(); };
        made.askBrandInfoNow = [flow] { flow->askBrandInfoNow(); };
        made.postDeviceInfoData = [flow] { flow->postDeviceInfoData(); };
        return made;
    };
}

// m_welcomeCtl and m_autoActivation are built on the flow object the factory returns, and
// m_welcomeCtl is used below without a check, so the factory must return a flow.
AppCtl::AppCtl(QObject* parent, const AccountFlowFactory& accountFlow)
    : QObject(parent)
    , m_trayIcon(new TrayIcon(this))
    , m_settings(new Settings)
    , m_status(new Status)
    , m_usage(new Usage)
    , m_browser(new Browser)
    , m_account(new Account)
    , m_help(new MainHelp)
    , m_about(new About)
    , m_errorCtl(new ErrorMessageCtl(this))
    , m_accountFlow(accountFlow(this))
    , m_welcomeCtl(m_accountFlow.flow)
    , m_autoActivation(new AutoActivationCtl(m_welcomeCtl))
    , m_welcome(Welcome::inst())
    , m_accountCtl(new AccountCtl(this))
    , m_updater(new AppUpdater)
    , m_locationUpdater(new LocationStatusUpdater(this))
    , m_connectivityTest(new ConnectivityTest(this))
    , m_authData(new ClientAuthData)
    , m_serverList(new VpnServerList)
    , m_location(new QString)
    , m_storage(new Storage)
    , m_menuRelay(QOZMHamburgerMenuSignalHandler::inst())
    , m_reactivation(new QTimer(this))
    , m_quitFallback(new QTimer(this))
{
    // One-shot. After a server change in the settings has deactivated the VPN, this timer brings
    // it back after ReactivationDelayMs as if by a manual click. deactivate, cancelActivation and
    // onQuit stop it.
    m_reactivation->setSingleShot(true);
    m_reactivation->setInterval(ReactivationDelayMs);
    connect(m_reactivation, &QTimer::timeout, this, [] {
        if (VpnCtlClient* vpn = VpnCtlClient::inst())
            vpn->activateByManualClick();
    });
    // Bounds the wait in onQuit: if no deactivated state arrives within QuitDeactivationWaitMs,
    // quit is emitted regardless. onActivationStateChanged stops it when the state does arrive.
    m_quitFallback->setSingleShot(true);
    m_quitFallback->setInterval(QuitDeactivationWaitMs);
    connect(m_quitFallback, &QTimer::timeout, this, [this] {
        qWarning("AppCtl: the VPN did not come down in time; quitting anyway");
        emit quit();
    });

    m_welcome->finishInitialOpening();
    // The automatic activation asks the welcome window, through the method named here, whether it
    // may activate right after configuration.
    m_autoActivation->setActivatePromptCallback(m_welcome, "isCanActivateIfJustConfigured");

    // One access point for the service API, shared by every controller initialised below. Its
    // replyTooLarge goes to the error controller, so a reply cut off for size in any of them ends
    // up there.
    QSharedPointer<HttpAccess> access = HttpAccessCreator::serverApi(nullptr);
    VpnCtlClient::inst()->init(access, m_authData, m_serverList, m_location);
    m_account->init(m_authData);
    m_welcomeCtl->init(access, m_authData);
    m_welcome->init(m_authData);
    m_accountCtl->init(access, m_authData);
    m_updater->init(access, m_authData);
    m_locationUpdater->init(access, m_authData);
    connect(access.data(), &HttpAccess::replyTooLarge, m_errorCtl, &ErrorMessageCtl::replyTooLarge);
    m_connectivityTest->init(access, m_authData);
    m_usage->init(access, m_authData);
    m_settings->init(access, m_authData, m_serverList);
    m_help->init(m_authData);

    // Wired before the calls below, so whatever they emit reaches receivers already connected.
    connectSignals();

    m_welcomeCtl->onLocalConnectionIsChanged();
    m_autoActivation->onLocalConnectionIsChanged();
    m_autoActivation->onCurrentNetworkChanged();
    VpnCtlClient::inst()->notifyCurrentActivationState();
    // The stored account is loaded only after wiring, so any subscriptionChanged it emits reaches
    // the tray and setSubscription.
    m_authData->initFromStorage(m_storage);
    QCoreApplication::processEvents();

    ClientConfig* const config = ClientConfig::instanceClient();
    // Set only when never set, so a choice not to load on startup stands.
    if (!config->hasLoadOnStartup())
        config->setLoadOnStartup(true);
    // The running build's version is written on every start.
    config->setVersion(QLatin1String(OZM_VERSION));
    I18n::instance()->notifyApp();
}

// The windows that were made here go before the main window, which main
// deletes after the controller.
AppCtl::~AppCtl()
{
    // The tray icon is hidden, and pending events processed, before any window or shared data is
    // deleted.
    m_trayIcon->hide();
    QCoreApplication::processEvents();
    delete m_settings;
    delete m_status;
    delete m_usage;
    delete m_browser;
    delete m_account;
    delete m_about;
    // The account store and the shared location, server list and account data go after the windows
    // that use them and before the updater, the test and the Help window.
    m_storage.reset();
    m_location.reset();
    m_serverList.reset();
    m_authData.reset();
    // The updater takes its offer window with it.
    delete m_updater.data();
    // The connectivity test docks its dialogs into the Help window's test tab.
    delete m_connectivityTest;
    delete m_help;
    m_menuRelay.reset();
}

// Each group connects one source's signals. connectOthers comes last because it raises
// brandInfoDataIsLoaded, which must find every receiver already connected.
void AppCtl::connectSignals()
{
    connectWelcome();
    connectHmbrgrMenus();
    connectTrayIcon();
    connectWelcomeCtl();
    connectVpnCtl();
    connectDialogs();
    connectOthers();
}

void AppCtl::connectWelcome()
{
    // Receivers of one signal run in the order connected when delivered directly. So the account
    // flow hears errorRetry, emailEntered and deviceEntered before the location updater does.
    connect(m_welcome, &Welcome::deviceEntered, m_welcomeCtl, &WelcomeCtl::onWelcomeDevice);
    connect(m_welcome, &Welcome::emailEntered, m_welcomeCtl, &WelcomeCtl::onWelcomeEmail);
    connect(m_welcome, &Welcome::errorRetry, m_welcomeCtl, &WelcomeCtl::onWelcomeRetry);
    // Whatever the person asks of the service asks again for a location refused for its size.
    connect(m_welcome, &Welcome::errorRetry, m_locationUpdater, &LocationStatusUpdater::askAgainAfterRefusal);
    connect(m_welcome, &Welcome::askServiceNow, m_locationUpdater, &LocationStatusUpdater::askAgainAfterRefusal);
    connect(m_welcome, &Welcome::emailEntered, m_locationUpdater, &LocationStatusUpdater::askAgainAfterRefusal);
    connect(m_welcome, &Welcome::deviceEntered, m_locationUpdater, &LocationStatusUpdater::askAgainAfterRefusal);
    connect(m_welcome, &Welcome::forgotPassword, m_welcomeCtl, &WelcomeCtl::onWelcomeResetPassword);
    connect(m_welcome, &Welcome::openDeviceManagementPage, this, &AppCtl::openDeviceManagementPage);
    connect(m_welcome, &Welcome::quickStartActivated, this, &AppCtl::openQuickStartGuide);
    connect(m_welcome, &Welcome::readyToActivateTriggered, m_autoActivation,
            &AutoActivationCtl::activateIfMustByConfig);
    connect(m_welcome, &Welcome::cancelActivateTriggered, this, &AppCtl::cancelActivation);
    connect(m_welcome, &Welcome::welcomeClosed, m_status, &Status::onWelcomeClosed);
    connect(m_welcome, &Welcome::buy, this, &AppCtl::openByPage);
    connect(m_welcome, &Welcome::runTest, m_help, &MainHelp::displayAndRunConnectivityTest);
    connect(m_welcome, &Welcome::activateVpnMandatory, this, &AppCtl::activate);
    connect(m_welcome, &Welcome::updateSubscription, this, &AppCtl::refreshSubscription);
    connect(m_welcome, &Welcome::startConnectionDiagnostic, this, &AppCtl::startSingleConnectionDiagnostic);
    connect(m_welcome, &Welcome::disableStatusShowing, this, &AppCtl::disableStatusShowing);
    connect(m_welcome, &Welcome::enableStatusShowing, this, &AppCtl::enableStatusShowing);
    connect(m_welcome, &Welcome::startDeviceRegistrationSignal, m_welcomeCtl, &WelcomeCtl::showRegistration);
    connect(m_welcome, &Welcome::becomeVisible, m_welcomeCtl, &WelcomeCtl::allowHandleCommandErrors);
    // Closing the first-run guide lets the automatic activation act, through onGuideClosed.
    connect(m_browser, &Browser::FirstGuidehown, this, &AppCtl::onGuideClosed);
}

void AppCtl::connectHmbrgrMenus()
{
    using Relay = QOZMHamburgerMenuSignalHandler;
    Relay* const relay = m_menuRelay.data();
    // The relay hears every activation state change, as the tray and the windows do further on.
    connect(VpnCtlClient::inst(), &VpnCtlClient::activationStateChanged, relay, &Relay::onHmbrgrMenuActStateChngd);
    connect(relay, &Relay::hmbrgrAbout, this, &AppCtl::showAbout);
    connect(relay, &Relay::hmbrgrHelp, this, &AppCtl::showHelp);
    connect(relay, &Relay::hmbrgrAccount, this, &AppCtl::showAccount);
    connect(relay, &Relay::hmbrgrSettings, this, &AppCtl::showSettings);
    connect(relay, &Relay::hmbrgrUsage, this, &AppCtl::showUsage);
    connect(relay, &Relay::hmbrgrStatus, this, &AppCtl::showStatus);
    connect(relay, &Relay::hmbrgrActivate, this, &AppCtl::activate);
    connect(relay, &Relay::hmbrgrDeactivate, this, &AppCtl::deactivate);
    connect(relay, &Relay::hmbrgrCancelActivate, this, &AppCtl::cancelActivation);
    connect(relay, &Relay::hmbrgrQuit, this, &AppCtl::onQuit);
}

void AppCtl::connectTrayIcon()
{
    // The tray offers the menu's actions and ends in the same slots, so both behave alike.
    connect(m_trayIcon, &TrayIcon::activate, this, &AppCtl::activate);
    connect(m_trayIcon, &TrayIcon::cancelActivate, this, &AppCtl::cancelActivation);
    connect(m_trayIcon, &TrayIcon::deactivate, this, &AppCtl::deactivate);
    connect(m_trayIcon, &TrayIcon::settings, this, &AppCtl::showSettings);
    connect(m_trayIcon, &TrayIcon::usage, this, &AppCtl::showUsage);
    connect(m_trayIcon, &TrayIcon::status, this, &AppCtl::showStatus);
    connect(m_trayIcon, &TrayIcon::account, this, &AppCtl::showAccount);
    connect(m_trayIcon, &TrayIcon::help, this, &AppCtl::showHelp);
    connect(m_trayIcon, &TrayIcon::about, this, &AppCtl::showAbout);
    connect(m_trayIcon, &TrayIcon::quit, this, &AppCtl::onQuit);
}

void AppCtl::connectWelcomeCtl()
{
    connect(m_welcomeCtl, &WelcomeCtl::errorOccured, m_welcome, &Welcome::localizeAndShowError);
    connect(m_welcomeCtl, &WelcomeCtl::networkReplyError, m_welcome, &Welcome::showNetworkReplyError);
    connect(m_welcomeCtl, &WelcomeCtl::serviceReachable, m_welcome, &Welcome::setServiceReachable);
    // A factory may leave any of the three callbacks empty, so each is checked before use here, in
    // start and in setSubscription.
    connect(m_welcome, &Welcome::askServiceNow, this, [this] {
        if (m_accountFlow.askBrandInfoNow)
            m_accountFlow.askBrandInfoNow();
    });
    connect(m_autoActivation, &AutoActivationCtl::connectionDiagnosticError, m_errorCtl,
            &ErrorMessageCtl::connectionDiagnosticError);
    connect(m_welcomeCtl, &WelcomeCtl::configuringNow, m_welcome, &Welcome::showConfiguring);
    connect(m_autoActivation, &AutoActivationCtl::readyShowActivation, m_welcome, &Welcome::showActivation);
    // onConfigured shows the first-run guide and asks for the services list once.
    connect(m_welcomeCtl, &WelcomeCtl::configured, this, &AppCtl::onConfigured);
    connect(m_welcomeCtl, &WelcomeCtl::disconnectedState, m_welcome, &Welcome::setDisconnectedState);
    connect(m_welcomeCtl, &WelcomeCtl::resetPassword, m_accountCtl, &AccountCtl::resetPassword);
    connect(m_welcomeCtl, &WelcomeCtl::needEmailPrompt, m_welcome, &Welcome::showEmailPrompt);
    connect(m_welcomeCtl, &WelcomeCtl::needDevicePrompt, m_welcome, &Welcome::showDevicePrompt);
    connect(m_welcomeCtl, &WelcomeCtl::needNewDevicePrompt, m_welcome, &Welcome::showNewDevicePrompt);
    connect(m_welcomeCtl, &WelcomeCtl::passwordChangedExternaly, m_welcome, &Welcome::showPasswordChangedExternally);
    connect(m_welcomeCtl, &WelcomeCtl::deviceLimitReachedFor, m_welcome, &Welcome::showManageDivicesForAccount);
    connect(m_welcomeCtl, &WelcomeCtl::subscriptionInactive, m_welcome, &Welcome::showSubscriptionInactive);
    connect(m_welcomeCtl, &WelcomeCtl::authenticationError, m_welcome, &Welcome::showAuthenticationError);
    connect(m_welcomeCtl, &WelcomeCtl::incorrectPassword, m_welcome, &Welcome::showIncorrectPassword);
}

void AppCtl::connectVpnCtl()
{
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    connect(vpn, &VpnCtlClient::enableStatusShowing, this, &AppCtl::enableStatusShowing);
    connect(vpn, &VpnCtlClient::showStatusWindow, m_status, &Status::display);
    connect(vpn, &VpnCtlClient::activationFailed, this, &AppCtl::onServerFailedSoft);
    connect(vpn, &VpnCtlClient::activationRefused, m_errorCtl, &ErrorMessageCtl::activationRefused);
    connect(vpn, &VpnCtlClient::activationStateChanged, m_errorCtl, &ErrorMessageCtl::setActivationState);
    connect(vpn, &VpnCtlClient::forcedActivationFailed, m_errorCtl, &ErrorMessageCtl::serverFailed);
    connect(vpn, &VpnCtlClient::connectionToVpnProcessFailed, m_errorCtl, &ErrorMessageCtl::cantConnectToVpnProcess);
    connect(vpn, &VpnCtlClient::vpnConnectionEpicFail, m_errorCtl, &ErrorMessageCtl::vpnConnectionEpicFail);
    connect(vpn, &VpnCtlClient::cantEstablishConnection, this, &AppCtl::onCantEstablishConnectionSoft);
    connect(vpn, &VpnCtlClient::subscriptionInactive, m_welcome, &Welcome::showSubscriptionInactive);
    // This handler also ends a quit that waits on deactivation.
    connect(vpn, &VpnCtlClient::activationStateChanged, this, &AppCtl::onActivationStateChanged);
    // The account flow, its automatic activation and the session meet as the
    // account-flow tests wire them: one wiring for both.
    wireWelcomeCtl(m_welcomeCtl, m_autoActivation, vpn, NetworkCtlClient::inst());
    connect(vpn, &VpnCtlClient::activationStateChanged, m_welcome, &Welcome::setActivationState);
    connect(vpn, &VpnCtlClient::activationStateChanged, m_status, &Status::setActivationState);
    connect(vpn, &VpnCtlClient::activationStateChanged, m_trayIcon, &TrayIcon::onActivationState);
    connect(vpn, &VpnCtlClient::activationStateChanged, m_locationUpdater, &LocationStatusUpdater::setActivationState);
    connect(vpn, &VpnCtlClient::activatingServerChanged, this, &AppCtl::onVpnCtlActivatingServerChanged);
    connect(vpn, &VpnCtlClient::vpnStatisticsUpdated, m_usage, &Usage::setTraffic);
    connect(vpn, &VpnCtlClient::locationUpdatedFromSetupConnection, m_status, &Status::setLocation);
    connect(vpn, &VpnCtlClient::locationUpdatedFromSetupConnection, this, &AppCtl::setLocation);
    // Servers and location learned while setting up the connection update the same list and
    // location that the location updater feeds in connectOthers.
    connect(vpn, &VpnCtlClient::serversUpdatedFromSetupConnection, m_serverList.data(), &VpnServerList::set);
}

void AppCtl::connectDialogs()
{
    connect(m_accountCtl, &AccountCtl::passwordResetFinished, m_welcome, &Welcome::showForgotPasswordMessage);
    connect(m_accountCtl, &AccountCtl::authenticationError, m_welcomeCtl, &WelcomeCtl::onAuthenticationFailure);
    connect(m_account, &Account::updateSubscription, this, &AppCtl::refreshSubscription);
    connect(m_account, &Account::openAccountManagementPage, m_accountCtl, &AccountCtl::openAccountManagementPage);
    connect(m_account, &Account::openChangePasswordManagementPage, m_accountCtl,
            &AccountCtl::openChangePasswordManagementPage);
    connect(m_account, &Account::openDeviceManagementPage, this, &AppCtl::openDeviceManagementPage);
    connect(m_account, &Account::showChangePasswd, m_accountCtl, &AccountCtl::showChangePassword);
    connect(m_account, &Account::buy, this, &AppCtl::openByPage);
    connect(m_status, &Status::activate, this, &AppCtl::activate);
    connect(m_status, &Status::cancelActivate, this, &AppCtl::cancelActivation);
    connect(m_status, &Status::deactivate, this, &AppCtl::deactivate);
    connect(m_status, &Status::disableStatusShowing, this, &AppCtl::disableStatusShowing);
    connect(m_status, &Status::enableStatusShowing, this, &AppCtl::enableStatusShowing);
    connect(m_settings, &Settings::settingsApplied, this, &AppCtl::onSettingsApplied);
    connect(m_settings, &Settings::servicesListUpdated, m_usage, &Usage::updateServicesList);
    connect(m_help, &MainHelp::connectivityTestActivated, this, &AppCtl::startConnectivityTest);
    connect(m_help, &MainHelp::cancelConnectivityTest, m_connectivityTest, &ConnectivityTest::cancelConnectivityTest);
    connect(m_help, &MainHelp::cancelGeneratingReport, m_connectivityTest, &ConnectivityTest::cancelGeneratingReport);
    connect(m_help, &MainHelp::quickStartActivated, this, &AppCtl::openQuickStartGuide);
    // Browser::display is overloaded; qOverload picks the one taking an online content type.
    connect(m_help, &MainHelp::browse, m_browser, qOverload<OnlineContentTypes>(&Browser::display));
    connect(m_browser, &Browser::helpActivated, this, &AppCtl::showHelp);
    connect(m_errorCtl, &ErrorMessageCtl::commonErrorOccured, m_welcome, &Welcome::handleCommonError);
    connect(m_errorCtl, &ErrorMessageCtl::updateErrorText, m_welcome, &Welcome::updateErrorText);
}

void AppCtl::connectOthers()
{
    coBranding* const brand = coBranding::inst();
    connect(m_locationUpdater, &LocationStatusUpdater::locationUpdated, m_status, &Status::setLocation);
    connect(m_locationUpdater, &LocationStatusUpdater::locationUpdated, this, &AppCtl::setLocation);
    connect(m_locationUpdater, &LocationStatusUpdater::serversUpdated, m_serverList.data(), &VpnServerList::set);
    connect(m_authData.data(), &ClientAuthData::subscriptionChanged, m_trayIcon, &TrayIcon::onSubscriptionChanged);
    connect(m_authData.data(), &ClientAuthData::subscriptionChanged, this, &AppCtl::setSubscription);
    connect(m_connectivityTest, &ConnectivityTest::purgeMainHelpTabLayout, m_help, &MainHelp::purgeMainHelpTabLayout);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_account, &Account::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_accountCtl, &AccountCtl::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_about, &About::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_welcome, &Welcome::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_usage, &Usage::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_status, &Status::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_help, &MainHelp::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_settings, &Settings::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_updater.data(), &AppUpdater::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, m_browser, &Browser::applyBrandInfo);
    connect(brand, &coBranding::brandInfoDataIsLoaded, this, &AppCtl::OnBrandInfoDataIsLoaded);
    // Raised once here, after every receiver is connected. Brand data already loaded is thus
    // applied to each window, and OnBrandInfoDataIsLoaded can start the account flow without
    // waiting for a later load.
    emit brand->brandInfoDataIsLoaded();
}

// Asks for brand data, posts device data only for a valid stored e-mail, then shows the tray icon.
void AppCtl::start()
{
    if (m_accountFlow.startBrandInfoCommand)
        m_accountFlow.startBrandInfoCommand();
    if (m_authData->isEmailValid() && m_accountFlow.postDeviceInfoData)
        m_accountFlow.postDeviceInfoData();
    m_trayIcon->show();
    // The icon is still shown; a desktop without a tray only gets an info line.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qInfo("AppCtl: the desktop shows no tray; the main window and a second start lead back to the client");
}

// Later brand data only refreshes what the windows show.
void AppCtl::OnBrandInfoDataIsLoaded()
{
    // Runs on each brand load but starts the flow at most once, and not while brand data still
    // needs an update; a later load that needs none starts it.
    if (m_accountFlowStarted || coBranding::inst()->needUpdate())
        return;
    m_accountFlowStarted = true;
    m_welcomeCtl->start();
    // m_updater may hold null, so it is checked before use.
    if (m_updater)
        m_updater->start();
    m_locationUpdater->update();
    // updateVpnStatistics is static, yet it is called only when the VPN controller exists.
    if (VpnCtlClient::inst())
        VpnCtlClient::updateVpnStatistics();
}

void AppCtl::activate()
{
    // The automatic activation hears of the manual click even when no VPN controller exists.
    if (VpnCtlClient* vpn = VpnCtlClient::inst())
        vpn->activateByUser();
    m_autoActivation->onActivateByManualClick();
}

// A stop by hand holds until the person asks again: the automatic activation stops
// bringing the VPN up by itself, the main window stops popping up, and the
// re-activation a server change left waiting is called off.
void AppCtl::deactivate()
{
    if (VpnCtlClient* vpn = VpnCtlClient::inst())
        vpn->deactivate();
    m_autoActivation->onDeactivateByManualClick();
    disableStatusShowing();
    cancelReactivation();
}

// Stopping an activation under way counts as a stop by hand.
void AppCtl::cancelActivation()
{
    if (VpnCtlClient* vpn = VpnCtlClient::inst())
        vpn->cancelActivate();
    m_autoActivation->onDeactivateByManualClick();
    disableStatusShowing();
    cancelReactivation();
}

// Asked for, the status window comes in front of the user's other dialogs.
void AppCtl::showStatus()
{
    m_status->displayByManualClick();
}

void AppCtl::showUsage()
{
    m_usage->display();
}

void AppCtl::showSettings()
{
    m_settings->display();
}

void AppCtl::showAccount()
{
    m_account->display();
}

void AppCtl::showHelp()
{
    m_help->display();
}

void AppCtl::showAbout()
{
    m_about->display();
}

void AppCtl::openDeviceManagementPage()
{
    m_accountCtl->openDeviceManagementPage();
}

void AppCtl::refreshSubscription()
{
    m_accountCtl->updateSubscriptionSlot();
}

void AppCtl::disableStatusShowing()
{
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    if (!vpn)
        return;
    // Refused, with only a log line, while the VPN is activated or activating.
    if (vpn->isActivated() || vpn->isActivating()) {
        qCritical("blinking: trying to disbale status swhowing when VPN is activating/activated");
        return;
    }
    // A static flag on OZDialog, so it holds for every dialog until enableStatusShowing clears it;
    // enabling has no such check.
    OZDialog::notBlinkVudevo_ = true;
    qDebug("blinking: welcome window showing is disabled");
}

void AppCtl::enableStatusShowing()
{
    OZDialog::notBlinkVudevo_ = false;
    qDebug("blinking: welcome window showing is enabled");
}

void AppCtl::onConfigured()
{
    // The quick start guide pops up on a configuration during the first run. The first-run mark is
    // then cleared, so it shows only that once.
    if (Config::instance()->isFirstRun()) {
        m_browser->display(OnlineQuickStartGuidePopUp);
        ClientConfig::instanceClient()->clearFirstRun();
    }
    // The services list is asked for only on the first configuration of each run; nothing shown
    // here clears m_servicesListRequested.
    if (m_servicesListRequested)
        return;
    m_servicesListRequested = true;
    m_settings->updateServicesList();
}

void AppCtl::onActivationStateChanged(ActivationState)
{
    // The state argument is unused; the controller is asked directly. Activating and any other
    // state do nothing here.
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    if (vpn->isActivated()) {
        m_settings->setSessionDone();
    } else if (vpn->isDeactivated()) {
        m_settings->updateServicesLocaly();
        // A quit waiting on deactivation ends here, and the fallback timer is stopped so it does
        // not emit quit as well.
        if (m_quitting) {
            m_quitFallback->stop();
            emit quit();
        }
    }
}

QString AppCtl::accountStoreProblem() const
{
    // Empty text when no store is held.
    return m_storage ? m_storage->problem() : QString();
}

QString AppCtl::accountStoreFileName() const
{
    return m_storage ? m_storage->fileName() : QString();
}

void AppCtl::onQuit()
{
    // m_quitting makes a later deactivated state emit quit.
    m_quitting = true;
    emit quitStarted();
    cancelReactivation();
    // Started first: the deactivation waits for the backend's answers, and a
    // backend that stopped answering would hold a quit or a termination there
    // forever; quitting ends that wait too. A stuck backend or a reconnection
    // under way may also never report the deactivated state; the ordinary
    // teardown still takes the tunnel down.
    m_quitFallback->start();
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    // True means a deactivation is under way, and quit then comes from onActivationStateChanged or
    // the fallback timer. Otherwise, or without a VPN controller, the timer is stopped and quit is
    // emitted at once.
    if (vpn && vpn->deactivateToQuit())
        return;
    m_quitFallback->stop();
    emit quit();
}

void AppCtl::onServiceUnexpectedCloseError()
{
    // Quits at once, without the deactivation wait or the fallback timer of onQuit.
    emit quit();
}

void AppCtl::onGuideClosed()
{
    m_autoActivation->activateIfMustByConfig();
}

void AppCtl::onServerFailedSoft(const QString& server)
{
    // The welcome window always learns the failed server; a separate error appears only while that
    // window is hidden.
    m_welcome->setFailedServer(server);
    if (!m_welcome->isVisible())
        m_errorCtl->serverFailed(server);
}

void AppCtl::onCantEstablishConnectionSoft()
{
    // The same split: a visible welcome window shows the disconnection itself, otherwise the error
    // controller reports it.
    if (m_welcome->isVisible())
        m_welcome->showDisconnected();
    else
        m_errorCtl->cantEstablishConnection();
}

void AppCtl::onSettingsApplied(const Settings::ApplyResult& result)
{
    // Applies new settings to a session that is running or starting, since only the deactivated
    // state returns early.
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    if (!vpn)
        return;
    if (vpn->isDeactivated()) {
        // With the VPN down only a changed activate option matters; the automatic activation is
        // brought in line with the configuration.
        if (result.activateOptionChanged)
            m_autoActivation->ensureActivationStateAsByConfig();
        return;
    }
    // Without servers or clusters no closest server can be chosen, so the session is left as it
    // is.
    if (m_serverList->allServers().isEmpty() || m_serverList->clusters().isEmpty())
        return;
    const QString running = vpn->getServer().host;
    const QString wanted = m_serverList->getClosestServerHost(Config::instance()->getCurrentCluster(),
                                                              Config::instance()->getCurrentServer());
    // A different closest server means a new tunnel. For example, with host a running and b
    // chosen, the VPN is deactivated now and activated again when the reactivation timer fires.
    // With the same host it is only reactivated with the given delay, unless result.noReconfig is
    // set.
    if (running != wanted) {
        vpn->deactivate();
        m_reactivation->start();
    } else if (!result.noReconfig) {
        vpn->reactivate(int(result.delay));
    }
}

void AppCtl::cancelReactivation()
{
    // Stopping a timer that is not running has no effect.
    m_reactivation->stop();
}

void AppCtl::onVpnCtlActivatingServerChanged(const VpnServer&, const QString& clusterName)
{
    // Only the cluster name is shown; the server argument is not used.
    m_welcome->setActivatingServer(clusterName);
    m_status->setActivatingServer(clusterName);
}

void AppCtl::startConnectivityTest()
{
    // The test gets the whole list, then starts from the server found for the configured current
    // host.
    m_connectivityTest->setServers(m_serverList->allServers());
    m_connectivityTest->start(m_serverList->findByHost(Config::instance()->getCurrentServer()));
}

void AppCtl::startSingleConnectionDiagnostic()
{
    // A new checker for each request, owned by this controller and deleted after it reports, so
    // several can run at once.
    auto* const checker = new ConnectionChecker(this);
    connect(checker, &ConnectionChecker::finished, this,
            [this, checker](ConnectionPhysicalState state, bool httpLoginMayBeRequired) {
                checker->deleteLater();
                // The error controller hears of it only while the link runs and the state is
                // anything but Connected.
                if (isLinkRunning() && state != Connected)
                    m_errorCtl->connectionDiagnosticError(state, httpLoginMayBeRequired, true);
            });
    checker->start();
}

void AppCtl::setSubscription(SubscriptionPointer subscription)
{
    // Valid needs a subscription that exists and reports itself valid. With the link down nothing
    // changes, not even the menu.
    const bool valid = subscription && subscription->isValid();
    if (!isLinkRunning())
        return;
    emit m_menuRelay->setAccountMenuEnabled(valid);
    // A valid subscription also sends the device data again.
    if (valid && m_accountFlow.postDeviceInfoData)
        m_accountFlow.postDeviceInfoData();
}

void AppCtl::openByPage()
{
    const QString text = coBranding::inst()->buy_url->getStrData();
    // An empty address is only logged.
    if (text.isEmpty()) {
        qCritical("Buy page url is empty.");
        return;
    }
    // The address comes from the service: only a web page may leave the program.
    const QUrl url = QUrl::fromUserInput(text);
    // fromUserInput turns text without a scheme, such as a bare host and path, into an http
    // address, so that case still opens; a file path or any other scheme stops here.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Only the first 200 characters of the address reach the log.
        qWarning() << "AppCtl: the buy page is not a web page and stays closed:" << text.left(200);
        return;
    }
    ozm::openExternalUrl(url);
}

void AppCtl::openQuickStartGuide()
{
    m_browser->display(OnlineQuickStartGuide);
}

void AppCtl::setLocation(const Location& location)
{
    // A location missing its address or description leaves the last text in place. Otherwise the
    // shared string also handed to VpnCtlClient::init gets the text form of the address.
    if (location.ip.isNull() || location.description.isNull())
        return;
    *m_location = locationToText(location.ip, true);
}
