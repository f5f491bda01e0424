#include "client/app/AppCtl.h"
#include "client/app/BrowserEngineLoader.h"
#include "client/app/StartupEnvironment.h"
#include "client/app/Welcome.h"

#include "client/api/ClientConfig.h"
#include "client/api/ClientLog.h"
#include "client/api/Config.h"
#include "client/api/Folders.h"
#include "client/api/account/Storage.h"
#include "client/api/brand/BrandConfig.h"
#include "client/api/brand/BrandItem.h"
#include "client/api/brand/coBranding.h"
#include "client/api/host/SingleInstance.h"
#include "client/api/host/SystemFunctions.h"
#include "client/app/OzmApplication.h"
#include "client/i18n/I18n.h"
#include "client/link/transport/Ozm.h"
#include "client/ui/browser/NativeBrowser.h"
#include "client/ui/browser/NativeBrowserImpl.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "client/ui/UiFonts.h"
#include "client/ui/UiResources.h"
#include "shared/AppConstants.h"
#include "shared/FolderManager.h"
#include "shared/SharedMetaTypes.h"
#include "shared/TerminationSignals.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

const QString gSupportPhoneNumber = QStringLiteral(OZM_SUPPORT_PHONE);

constexpr int MessageTimeoutMs = 5000;
constexpr int QuitWaitSteps = 20;
constexpr int QuitWaitStepMs = 1000;
constexpr int QuitWaitMs = QuitWaitSteps * QuitWaitStepMs;

void waitOneStep()
{
    QEventLoop step;
    QTimer::singleShot(QuitWaitStepMs, &step, &QEventLoop::quit);
    step.exec();
}

// The person who started this one reads it on the terminal: no log is open.
void tellCaller(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

void tellNotReceived()
{
    tellCaller(QStringLiteral("The running %1 client did not answer.").arg(gApplicationNameUI));
}

// True once no client holds the lock, looking once a step; false when one still
// does after the last step.
bool waitForEnd(const SingleInstance& instance)
{
    for (int step = 0; step <= QuitWaitSteps; ++step) {
        if (!instance.instanceExists())
            return true;
        if (step < QuitWaitSteps)
            waitOneStep();
    }
    return false;
}

// Needs no display: only the running client's socket is touched.
int runQuitMode(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(gSingleApplicationID);
    // Only looked at: were "quit" to take the lock, a client starting meanwhile
    // would hand its start to this process and be gone.
    if (!instance.instanceExists()) {
        tellCaller(QStringLiteral("No %1 client is running.").arg(gApplicationNameUI));
        return 0;
    }
    // Waited for is the client asked, not the lock: a start made meanwhile takes
    // the lock the moment that client lets it go, and runs on as the client.
    switch (instance.sendMessageAndWaitForEnd(QStringLiteral("quit"), MessageTimeoutMs, QuitWaitMs)) {
    case SingleInstance::Delivery::NotTaken:
        tellNotReceived();
        return 1;
    case SingleInstance::Delivery::Taken:
        qWarning("Timeout waiting of application instance to quit");
        break;
    case SingleInstance::Delivery::Gone:
        break;
    }
    return 0;
}

void prepareGuiFramework()
{
    QGuiApplication::setDesktopSettingsAware(false);
    QApplication::setStyle(QStringLiteral("windows"));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    qputenv("QT_SCALE_FACTOR", "1");
    // Qt's GLX integration loads the GL driver (Mesa's software one with all of
    // LLVM) for the first window, whether anything draws with GL or not, and it
    // stays. The windows draw with the raster engine, and the browser's pages
    // are composited in software without it.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void showBox(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, gApplicationNameUI, text, QMessageBox::Ok);
    box.exec();
}

// Without the lock nothing tells whether a client runs already, and two would
// fight over the backend, the settings and the account store: none starts.
void refuseWithoutLock(const QString& problem)
{
    const QString text =
        QApplication::translate("QApplication", "%1 cannot start: %2.").arg(gApplicationNameUI, problem);
    qCritical().noquote() << "ERROR" << text;
    showBox(QMessageBox::Critical, text);
}

// True when this process is the client from now on. Otherwise its message went
// to the running client, or could not, and the start ends with exitCode. A
// client that is quitting is waited for, and this start takes its place.
bool becomeTheClient(OzmApplication& app, const QString& message, int& exitCode)
{
    const SingleInstance onlooker(gSingleApplicationID);
    for (;;) {
        switch (app.claimInstance()) {
        case SingleInstance::Claim::Instance:
            return true;
        case SingleInstance::Claim::NoLock:
            refuseWithoutLock(app.instanceProblem());
            exitCode = 1;
            return false;
        case SingleInstance::Claim::Running:
            break;
        }
        switch (app.sendMessage(message, MessageTimeoutMs)) {
        case SingleInstance::Delivery::Taken:
            exitCode = 0;
            return false;
        case SingleInstance::Delivery::NotTaken:
            qCritical("ERROR A running client holds the single-instance lock but did not take the message.");
            tellNotReceived();
            exitCode = 1;
            return false;
        case SingleInstance::Delivery::Gone:
            if (waitForEnd(onlooker))
                break;
            qCritical("ERROR The running client is quitting but did not end.");
            tellCaller(QStringLiteral("The running %1 client is quitting but did not end.").arg(gApplicationNameUI));
            exitCode = 1;
            return false;
        }
    }
}

// An installation that fails its check is repaired once with the administrator's
// consent; false when it stays unsound.
bool secureInstallation()
{
    if (ozm::self_check())
        return true;
    showBox(QMessageBox::Information,
            QApplication::translate("QApplication",
                                    "At the first launch %1 needs to change ownership and permissions of the program "
                                    "files to secure it. Please enter an administrator password to allow %1 to make "
                                    "changes.")
                .arg(gApplicationNameUI));
    if (ozm::self_repair() && ozm::self_check())
        return true;
    showBox(QMessageBox::Critical,
            QApplication::translate("QApplication",
                                    "%1 could not complete all required changes. Please uninstall and reinstall %1. "
                                    "If this does not fix the issue please contact Customer Support at %2 or send us "
                                    "an email to %3.")
                .arg(gApplicationNameUI, gSupportPhoneNumber, coBranding::inst()->support_email->getStrData()));
    QCoreApplication::processEvents();
    return false;
}

// The client goes on; the person learns what it could not do. The box waits
// beside the main window, which owns it.
void warnBesideMainWindow(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, gApplicationNameUI, text, QMessageBox::Ok, Welcome::inst());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// The client goes on with the settings it has; changes made now will not last.
void tellOfUnsavedSettings()
{
    const ClientConfig* const settings = ClientConfig::instanceClient();
    if (settings->problem().isEmpty())
        return;
    warnBesideMainWindow(
        QApplication::translate("QApplication",
                                "%1 cannot save its settings in %2: %3. Settings changed now "
                                "are lost when %1 quits.")
            .arg(gApplicationNameUI, QDir::toNativeSeparators(settings->fileName()), settings->problem()));
}

// The stored account was out of reach: the client starts signed out, and the
// person learns why and where the old file is.
void tellOfUnreadableAccount(const AppCtl& controller)
{
    const QString problem = controller.accountStoreProblem();
    if (problem.isEmpty())
        return;
    const QString file = controller.accountStoreFileName();
    warnBesideMainWindow(QApplication::translate("QApplication",
                                                 "%1 cannot read the account it keeps in %2: %3. The file is kept "
                                                 "as %4; sign in to go on.")
                             .arg(gApplicationNameUI, file, problem, file + Storage::UnreadableSuffix));
}

// No controller yet: a quit request from a second start ends the client at once.
void quitOnRequest(OzmApplication& app)
{
    QObject::connect(&app, &OzmApplication::quitRequest, &app, &OzmApplication::quit);
}

// A termination that came before the loop ran (during the installation check,
// the backend link's start or the controller's) has been answered already; the
// backend clients go as they would when the loop ends.
int runLoop(OzmApplication& app, const bool& terminated)
{
    if (!terminated)
        return app.exec();
    app.onQuitCleanUp();
    return 0;
}

int runWithoutBackend(OzmApplication& app, const bool& terminated)
{
    QSharedPointer<QOZMHamburgerMenuSignalHandler> relay = QOZMHamburgerMenuSignalHandler::inst();
    QObject::connect(relay.data(), &QOZMHamburgerMenuSignalHandler::hmbrgrQuit, &app, &OzmApplication::quit);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // Without this a waiting `ozm quit` would leave the error screen standing.
    quitOnRequest(app);
    Welcome::inst()->showErrorConnectToService(Ozm::inst() ? Ozm::inst()->refusal() : QString());
    const int result = runLoop(app, terminated);
    relay.reset();
    return result;
}

void setMenuStyleSheet(OzmApplication& app)
{
    app.setStyleSheet(QStringLiteral(
        "QMenu { font: solid \"Arial\"; font-size: 14px; border: 1px solid gray; color: black; "
        "background-color: white; padding: 2px 0px 2px 0px; }"
        "QMenu::item { color: black; }"
        "QMenu::item:selected { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #A2D052, "
        "stop: 0.3 #A2D052, stop: 0.31 #72B81F, stop: 1 #399C03); color: white; }"
        "QMenu::item:disabled { color: gray; }"
        "QMenu::item:disabled:selected { color: lightgray; }"));
}

void connectController(OzmApplication& app, AppCtl& controller, TerminationSignals& termination)
{
    QObject::connect(&app, &OzmApplication::serviceUnexpectedlyClosed, &controller,
                     &AppCtl::onServiceUnexpectedCloseError);
    QObject::disconnect(&app, &OzmApplication::quitRequest, &app, nullptr);
    QObject::connect(&app, &OzmApplication::quitRequest, &controller, &AppCtl::onQuit);
    QObject::connect(&controller, &AppCtl::quitStarted, &app, &OzmApplication::onQuitStarted);
    QObject::connect(&controller, &AppCtl::quit, &app, &OzmApplication::quit);
    QObject::connect(&app, &OzmApplication::activateAppFromDock, &controller, &AppCtl::showStatus);
    QObject::connect(&app, &OzmApplication::activateStatus, &controller, &AppCtl::showStatus);
    // From now on a quit or a termination takes the VPN down first, as a quit from the menu does.
    QObject::disconnect(&termination, &TerminationSignals::received, &app, nullptr);
    QObject::connect(&termination, &TerminationSignals::received, &controller, &AppCtl::onQuit);
}

int runClient(OzmApplication& app, TerminationSignals& termination, bool& terminated)
{
    if (!app.initBackendService())
        return runWithoutBackend(app, terminated);
    // Building the controller takes a while and lets events through; a quit that
    // comes meanwhile needs no VPN to come down, and the loop must not start after it.
    QObject::connect(&app, &OzmApplication::quitRequest, &app, [&app, &terminated] {
        terminated = true;
        app.quit();
    });
    setMenuStyleSheet(app);
    AppCtl controller(nullptr);
    tellOfUnreadableAccount(controller);
    QCoreApplication::processEvents();
    connectController(app, controller, termination);
    if (terminated)
        return runLoop(app, terminated);
    const bool linked = Ozm::inst() && Ozm::inst()->serviceIsRunning();
    QMetaObject::invokeMethod(&controller, linked ? "start" : "onServiceUnexpectedCloseError", Qt::QueuedConnection);
    return runLoop(app, terminated);
}

void tearDown()
{
    // The link ends here, after the loop: its thread stops and the backend process
    // is waited for before the singletons it may still call go.
    Ozm::dropInstance();
    // Nobody owns the main window; it goes while the settings it reads are there.
    delete Welcome::inst();
    Config::drop();
    I18n::drop();
    // The browser engine's own shutdown, which runs with the application object's,
    // must not find the last lines still in the buffer.
    ClientLog::flush();
}

int runClientMode(int& argc, char** argv)
{
    prepareGuiFramework();
    OzmApplication app(argc, argv);
    TerminationSignals termination{SIGTERM, SIGINT};
    bool terminated = false;
    QObject::connect(&termination, &TerminationSignals::received, &app, [&app, &terminated] {
        terminated = true;
        app.quit();
    });

    QCoreApplication::setApplicationName(gApplicationName);
    OZDialog::windowTitle_ = gApplicationNameUI;
    OZDialog::windowTitleShort_ = gApplicationNameUI;
    Folders::setAppFolder(FolderManager::appFolder());
    Folders::setAppDataFolder(FolderManager::appDataFolder());
    // Before the first file goes in, the log first of all: a first start on this
    // account has no data folder yet, and the log and the settings would make it
    // with the usual rights, readable by everyone.
    Folders::makeAppDataFolder();
    OzmApplication::initLogFile(Folders::app_data_folder + QDir::separator() + QLatin1String("log.txt"));

    int handedOver = 0;
    if (!becomeTheClient(app, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(), handedOver))
        return handedOver;

    // Events and checker results cross threads as these types.
    registerSharedMetaTypes();
    ClientConfig::instanceClient();
    I18n::instance()->setLanguage(I18n::DefaultLocale);
    UiFonts::install();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    coBranding::inst()->loadDefaultImages();
    coBranding::inst()->loadCachedResources();
    initUiResources();
    // The online pages are the brand's.
    I18n::instance()->setBrandText([](const QString& item) {
        const BrandItem* const found = coBranding::inst()->getItemByName(item);
        return found ? found->getStrData() : QString();
    });
    // The browser engine puts its own handlers in for the termination signals
    // when its first page is made; they are taken back at once, so a
    // termination still ends the client through its loop.
    BrowserEngineLoader browserEngine(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(OZM_BROWSER_ENGINE)));
    NativeBrowserImpl::setFactory([&browserEngine, &termination](NativeBrowser* owner) {
        NativeBrowserImpl* const engine = browserEngine.create(owner);
        if (engine)
            QObject::connect(engine, &NativeBrowserImpl::viewCreated, &termination, &TerminationSignals::reclaim);
        return engine;
    });
    Welcome::inst()->applyBrandInfo();
    Welcome::inst()->startInitialOpening();
    tellOfUnsavedSettings();

    int result = 1;
    if (secureInstallation()) {
        QCoreApplication::processEvents();
        result = runClient(app, termination, terminated);
    }
    tearDown();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const QString executableFolder = QFileInfo(QFile::decodeName(argv[0])).path();
    StartupEnvironment::fixTemporaryFolder();
    StartupEnvironment::enterContentsFolder(executableFolder);
    if (argc > 1 && qstrcmp(argv[1], "quit") == 0)
        return runQuitMode(argc, argv);
    return runClientMode(argc, argv);
}
