// The main window's screens, pop-up rule and activation screens, on the offscreen platform.
#include "client/api/Config.h"
#include "client/api/Folders.h"
#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/UnlimitedSubscription.h"
#include "client/api/host/SystemFunctions.h"
#include "client/app/Welcome.h"
#include "client/i18n/SharedTexts.h"
#include "shared/VpnServer.h"
#include "tests/client/ui/UiTestKit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// Counts how often a screen change brought the window up.
class CountingWelcome : public Welcome
{
public:
    int broughtUp = 0;
    using Welcome::display;
    // Declaring display() here would hide Welcome's other display overloads; the using-declaration
    // above keeps display(screen, nullptr) callable from outside, which popUpRule uses to drive
    // the window without adding to broughtUp.
    void display() override
    {
        ++broughtUp;
        // Forwards to the base so the window still comes up. Without it the override would only
        // count, and every isVisible() check after a screen change would fail.
        Welcome::display();
    }
};

// Settings whose first-run answer the test chooses.
class ScriptedConfig : public Config
{
public:
    // Creates a ScriptedConfig and stores it in Config's instance_, so Config code that reads
    // instance_ gets the scripted first-run answer. The raw pointer is returned so the test can
    // flip firstRun later. cleanupTestCase calls Config::drop() once all tests are done.
    static ScriptedConfig* install()
    {
        auto* config = new ScriptedConfig;
        instance_ = config;
        return config;
    }
    bool isFirstRun() const override { return firstRun; }
    // Defaults to false. Only activateAfterConfiguration sets it, and it puts it back to false
    // right after its call.
    bool firstRun = false;
};

// Runs both opening steps in the order a normal start does, so the window is past its opening
// phase; emailCheck shows that some controls stay disabled until finishInitialOpening. Passing
// false skips show() for tests that need a hidden window. The unique_ptr destroys the window when
// the test slot returns.
std::unique_ptr<CountingWelcome> openedWindow(bool visible = true)
{
    auto window = std::make_unique<CountingWelcome>();
    window->startInitialOpening();
    window->finishInitialOpening();
    if (visible)
        window->show();
    return window;
}

// findChild searches all descendants by objectName and returns null when the name is absent or the
// widget is not a T. qFatal then ends the whole run with the missing name, instead of letting a
// null pointer be dereferenced in a comparison.
template <typename T = QWidget>
T* part(QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Returns the objectName of the stack's current page. The tests read three stacks:
// topLevelStackedWidget, stackedWidget and swConfigured.
QString pageOf(QWidget* window, const char* stack)
{
    return part<QStackedWidget>(window, stack)->currentWidget()->objectName();
}

// Lists each active timer of the two as "name interval" in a fixed order, joined with ", ". An
// active close timer of 6000 ms gives "closeDelayTimer 6000", and no active timer gives an empty
// string, which is what rows without a timer expect.
QString runningTimer(QWidget* window)
{
    QStringList running;
    for (const char* name : {"closeDelayTimer", "autoTransferTimer"}) {
        const QTimer* timer = window->findChild<QTimer*>(QLatin1String(name));
        if (timer->isActive())
            running << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(timer->interval());
    }
    return running.join(", ");
}

// Returns, in the order of the list, the names of those five widgets that are visible. isVisible()
// is false for every child of a window that is not shown, so the screens test uses a shown window.
QStringList visibleOfInterest(QWidget* window)
{
    QStringList visible;
    for (const char* name : {"tryAgainButton", "btnBuy", "btnContinue", "widget_no_thanks", "trafficSw"})
        if (part(window, name)->isVisible())
            visible << QLatin1String(name);
    return visible;
}

// The shortest argument list each screen accepts, for tests where the screen's contents do not
// matter. Expired takes a bool and three strings, the three error screens take a title and a text,
// and the other screens get an empty list.
QList<QVariant> typicalArgs(Welcome::ScreenType screen)
{
    switch (screen) {
    case Welcome::ScreenError:
        return {"Boom"};
    case Welcome::ScreenExpired:
        return {false, "Head", "Info", "Buy it"};
    case Welcome::ScreenCommonError:
    case Welcome::ScreenSubscriptionError:
    case Welcome::ScreenBackendServiceError:
        return {"Title", "Text"};
    default:
        return {};
    }
}

// The options are wrapped as the ErrorOptions flag type, the form showScreen gets them in its
// argument list. Other rows pass a plain int and a string instead, to cover options given as other
// variant types.
const QVariant Retry = QVariant::fromValue(Welcome::ErrorOptions(Welcome::ErrorOptionRetry));
const QVariant RetryBuy =
    QVariant::fromValue(Welcome::ErrorOptions(Welcome::ErrorOptionRetry | Welcome::ErrorOptionBuy));
// Exact text both wrong-password rows expect in passwordMatchErrorLbl.
const QString NoMatch = "The password you entered does not match our records. Please try again.";

// Every translated text reads «source», so a re-applied text is told from a kept one.
class MarkingTranslator : public QTranslator
{
public:
    // Reporting non-empty matters because installTranslator does not send the LanguageChange event
    // for a translator that says it is empty, and without that event the window would never
    // re-apply its texts.
    bool isEmpty() const override { return false; }
    // Only texts in the Welcome context with a non-empty source come back marked, so "Back"
    // becomes «Back». A null QString means no translation, so texts from other contexts keep their
    // source text.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return QLatin1String(context) == QLatin1String("Welcome") && *source
            ? QStringLiteral("«%1»").arg(QString::fromUtf8(source))
            : QString();
    }
};

// The form's texts as the language packs know them.
const std::pair<const char*, const char*> Texts[] = {
    {"labelEmail", "Email"},
    {"btnEmail", "Continue"},
    {"btnRegister", "Continue"},
    {"btnContinue", "Continue"},
    {"btnRegister_2", "Continue"},
    {"btnContinue_3", "Continue"},
    {"btnNoThanks_2", "No, thanks"},
    {"btnContinue_2", "Yes, continue"},
    {"passwordMatchErrorLbl", "The password you entered does not match our records. Please try again."},
    {"label_12", "Create Password"},
    {"labelPasswordConfirm", "Re-enter Password"},
    {"forgotPasswordBtn", "Forgot your password?"},
    {"forgotPasswordBtn_2", "Forgot your password?"},
    {"toolShowPassword", "..."},
    {"label_11", "Name this device"},
    {"btnBackToEmail", "Back"},
    {"btnBackToEmail_2", "Back"},
    {"btnBackToEmail_3", "Back"},
    {"btnErrorBack", "Back"},
    {"manageDevicesBtn", "Manage Your Devices"},
    {"label_18", "or enter a different email by using the \"Back\" button."},
    {"lbPasswdChngdExternally", "Your password was changed."},
    {"passwordMatchErrorLbl_3",
     "The password you entered does not match our records. Please contact customer support."},
    {"btnEmailCustomerSupport", "Email Customer Support"},
    {"label_22", "All emails will be answered within 60 minutes."},
    {"label_2", "<p style=\" font-size: 62px; font-family: KievitComp-Bold;\">Configured</p>"},
    {"titleLabel_3", "Configuring Ozmira<br>Please wait"},
    {"closeButton", "Close"},
    {"btnCloseCommonError", "Close"},
    {"activateButton", "Activate"},
    {"label_5", "<span style=\" font-size: 62px; font-family: KievitComp-Bold;\">Secure</span>"},
    {"label_4", "Your current internet connection is secure:"},
    {"lbConnType", "WPA/2 or wired connection"},
    {"lbNoSecureIsNeeded", "No additional encryption is needed"},
    {"label_6", "<span style=\" font-size: 62px; font-family: KievitComp-Bold;\">Unsecure</span>"},
    {"label_15", "This connection is not encrypted"},
    {"label_31", "<p style=\" font-size: 62px; font-family: KievitComp-Bold; line-height: 90%;\">Activating</p>"},
    {"cancelActivationButton", "Cancel"},
    {"label_7",
     "<p style=\" font-size: 62px; font-family: KievitComp-Bold; line-height: 85%;\">Encrypted</p>\n"
     "<p style=\" font-size: 16px; font-family: KievitComp-Bold;\">Your communication is now encrypted and "
     "secure.</p>"},
    {"label_9", "Your device is not connected to the Internet."},
    {"label_20",
     "<p style=\" font-size: 62px; font-family: KievitComp-Bold;\">Disconnected</p>\n<p style=\" "
     "font-size: 16px; font-family: KievitComp-Bold;\">To connect one of our secure servers,<br>you must "
     "first connect your device to an access point<br>or Internet-enabled network.</p>"},
    {"btnRunConnectivityTest", "Run Connectivity Test"},
    {"btnBuy", "Buy"},
    {"tryAgainButton", "Try Again"},
    {"label_7_1", "Deactivating"},
    {"lbRefreshText", "Refresh Data Amount"},
    {"btnBuy_4", "Top up now"},
    {"btnActivate_2", "No thanks"},
    {"btnExpiredNoThanks_2", "No thanks"},
    {"btnCloseExpired", "No thanks"},
    {"btnBuy_6", "Buy now"},
    {"btnBuy_7", "Buy now"},
    {"expiredFooterLbl_2",
     "All public WiFi hotspots are unsecured. Use Ozmira&trade; VPN whenever you connect to WiFi "
     "in coffee shops, parks, hotels and air ports. Ozmira&trade; encrypts everything you do "
     "online, protecting your privacy and security."},
    {"titleLabelTT",
     "<html><head/><body><p><span style=\" font-family:'KievitComp-Medi'; color:#202020;\">To get "
     "started, enter your email address below and click </span><span style=\" "
     "font-family:'KievitComp-Bold'; color:#202020;\">Continue.</span></p></body></html>"},
    {"label_3",
     "<html><head/><body><p align=\"center\"><span style=\" font-size:16px;\">This email is already "
     "associated with an <br/>existing account. Would you like to add this<br/>new device to your "
     "account?</span></p></body></html>"},
    {"lbRegisterYourDevice",
     "<html><head/><body><p align=\"center\"><span style=\" font-size:17px; font-family: "
     "KievitComp-Bold; color: #202020;\">Register your device.</span></p></body></html>"},
    {"label_19",
     "<html><head/><body><p align=\"center\"><span style=\" font-size: 17px; font-family: "
     "KievitComp-Bold; color: #202020;\">Please continue with the registration "
     "process.</span></p></body></html>"},
    {"label_13",
     "<html><head/><body><p align=\"center\"><span style=\" font-size: 17px; font-family: "
     "KievitComp-Bold; color: #202020;\">Enter new password:</span></p></body></html>"},
    {"lbGetStarted",
     "<html><head/><body><p align=\"center\"><span style=\" font-size: 17px; font-family: "
     "KievitComp-Bold; color: #202020;\">To get started, click activate below.</span></p></body></html>"},
};

} // namespace

// QTest runs the private slots in declaration order after initTestCase, and calls init before each
// one; the process-wide counter checked in popUpRule depends on that order.
class tst_Welcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Called before any widget is built, so every window in the run is created under the kit's
        // setup.
        UiTestKit::prepare();
        // Installed once for the whole run. Tests reach it through m_config and put every value
        // they change back.
        m_config = ScriptedConfig::install();
    }
    void cleanupTestCase() { Config::drop(); }
    // Reset before each test, so suppressedPopUps' true does not leak into later tests.
    void init() { OZDialog::notBlinkVudevo_ = false; }

    // The display counter lives as long as the process: this test runs first.
    void popUpRule()
    {
        // Built by hand rather than with openedWindow, so the state between the two opening steps
        // can be checked.
        CountingWelcome window;
        window.startInitialOpening();
        // startInitialOpening alone already shows the window, through one counted display().
        QVERIFY(window.isVisible());
        QCOMPARE(window.broughtUp, 1);
        window.finishInitialOpening();

        // Once the window is closed, Ready and Secured change the page but must not bring it back
        // up.
        window.close();
        window.showScreen(Welcome::ScreenReady, {});
        window.showScreen(Welcome::ScreenSecured, {});
        QVERIFY(!window.isVisible());
        QCOMPARE(pageOf(&window, "stackedWidget"), QString("page_secure"));

        // CommonError brings the closed window up. Repeating the same screen must not call
        // display() again, while each change to a different screen does: Expired,
        // BackendServiceError and Secured take the count from 2 to 5.
        window.showScreen(Welcome::ScreenCommonError, {"Title", "Text"});
        QVERIFY(window.isVisible());
        QCOMPARE(window.broughtUp, 2);
        window.showScreen(Welcome::ScreenCommonError, {"Title", "Text"});
        QCOMPARE(window.broughtUp, 2);
        window.showScreen(Welcome::ScreenExpired, typicalArgs(Welcome::ScreenExpired));
        window.showScreen(Welcome::ScreenBackendServiceError, {"Title", "Text"});
        window.showScreen(Welcome::ScreenSecured, {});
        QCOMPARE(window.broughtUp, 5);

        // Six counted so far; the counter's top is 32767, and it goes on at 1.
        for (int counted = 6; counted < 32767; ++counted)
            window.display(Welcome::ScreenCommonError, nullptr);
        // After the loop the process-wide counter has reached its top. The checks below expect the
        // rule to hold across the wrap: Ready still leaves a hidden window hidden, and CommonError
        // still shows it.
        window.hide();
        window.display(Welcome::ScreenReady, nullptr);
        QVERIFY(!window.isVisible());
        window.display(Welcome::ScreenCommonError, nullptr);
        QVERIFY(window.isVisible());
        window.hide();
        window.display(Welcome::ScreenReady, nullptr);
        QVERIFY(!window.isVisible());
    }

    // traffic of -1 means setTrafficNotification is not called. pages joins the current pages of
    // the three stacks with '/', visible uses visibleOfInterest's order, texts maps objectNames to
    // their expected text property, an empty focus skips the focus check, timer is runningTimer's
    // string, and diagnostic says whether startConnectionDiagnostic fires once.
    void screens_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QList<QVariant>>("args");
        QTest::addColumn<qint64>("traffic");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QVariantMap>("texts");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<bool>("diagnostic");

        // Most rows end at page_7 of swConfigured. Only the Configured rows turn that inner stack
        // to page_6.
        const QString main = "page_main_welcome_page/";
        const QString close = "closeDelayTimer 6000";
        const QStringList none;
        QTest::newRow("configuring") << int(Welcome::ScreenConfiguring) << QList<QVariant>{} << -1LL
                                     << main + "page_configured/page_7" << none
                                     << QVariantMap{{"titleLabel_3", "Configuring Ozmira<br>Please wait"}} << ""
                                     << "" << false;
        // The e-mail passed in fills leEmail, which also takes the focus.
        QTest::newRow("e-mail prompt") << int(Welcome::ScreenEmailPrompt) << QList<QVariant>{"me@example.com"} << -1LL
                                       << main + "page_email/page_7" << none
                                       << QVariantMap{{"leEmail", "me@example.com"}} << "leEmail"
                                       << "" << false;
        // The first argument goes to leEmail_2 and the second to leDeviceId. Focus moves on to the
        // password field, since both of the fields above are filled.
        QTest::newRow("device prompt") << int(Welcome::ScreenDevicePrompt) << QList<QVariant>{"me@example.com", "box"}
                                       << -1LL << main + "page_device/page_7" << none
                                       << QVariantMap{{"leEmail_2", "me@example.com"}, {"leDeviceId", "box"}}
                                       << "lePassword"
                                       << "" << false;
        // Without a second argument, the device name falls back to ozm::getComputerName().
        QTest::newRow("device prompt, no name") << int(Welcome::ScreenDevicePrompt) << QList<QVariant>{"me@example.com"}
                                                << -1LL << main + "page_device/page_7" << none
                                                << QVariantMap{{"leDeviceId", ozm::getComputerName()}} << "lePassword"
                                                << "" << false;
        QTest::newRow("new device") << int(Welcome::ScreenNewDeviceAdding) << QList<QVariant>{} << -1LL
                                    << main + "page_configured/page_7" << none << QVariantMap{} << ""
                                    << "" << false;
        // With no arguments, Configured starts the 6000 ms close timer. A false first argument in
        // the next row starts no timer at all.
        QTest::newRow("configured, no figure")
            << int(Welcome::ScreenConfigured) << QList<QVariant>{} << -1LL << main + "page_configured/page_6" << none
            << QVariantMap{} << "" << close << false;
        QTest::newRow("configured, may not close") << int(Welcome::ScreenConfigured) << QList<QVariant>{false} << -1LL
                                                   << main + "page_configured/page_6" << none << QVariantMap{} << ""
                                                   << "" << false;
        // These two rows bracket a threshold on the traffic notification. At 499999999 the
        // no-thanks widget shows and no timer starts; at 500000000 only the traffic panel shows,
        // and the 4000 ms auto-transfer timer runs.
        QTest::newRow("configured, low data")
            << int(Welcome::ScreenConfigured) << QList<QVariant>{true, true} << 499999999LL
            << main + "page_configured/page_6" << QStringList{"widget_no_thanks", "trafficSw"} << QVariantMap{} << ""
            << "" << false;
        QTest::newRow("configured, enough data")
            << int(Welcome::ScreenConfigured) << QList<QVariant>{true, true} << 500000000LL
            << main + "page_configured/page_6" << QStringList{"trafficSw"} << QVariantMap{} << ""
            << "autoTransferTimer 4000" << false;
        // Error screens that reach page_error emit startConnectionDiagnostic. The options decide
        // which buttons show: Retry shows Try Again alone.
        QTest::newRow("error, retry") << int(Welcome::ScreenError) << QList<QVariant>{"Boom", Retry} << -1LL
                                      << main + "page_error/page_7" << QStringList{"tryAgainButton"}
                                      << QVariantMap{{"lbError", "Boom"}} << ""
                                      << "" << true;
        QTest::newRow("error, retry and buy")
            << int(Welcome::ScreenError) << QList<QVariant>{"Boom", RetryBuy} << -1LL << main + "page_error/page_7"
            << QStringList{"tryAgainButton", "btnBuy"} << QVariantMap{{"lbError", "Boom"}} << ""
            << "" << true;
        // Options given as a plain number are still read. Options that cannot be read as a number
        // show neither button, and the screen is still entered.
        QTest::newRow("error, options as a number")
            << int(Welcome::ScreenError) << QList<QVariant>{"Boom", 4} << -1LL << main + "page_error/page_7"
            << QStringList{"btnBuy"} << QVariantMap{} << ""
            << "" << true;
        QTest::newRow("error, options not a number")
            << int(Welcome::ScreenError) << QList<QVariant>{"Boom", "x"} << -1LL << main + "page_error/page_7" << none
            << QVariantMap{} << ""
            << "" << true;
        // This exact error text is matched and routed differently: it lands on the configured page
        // with the NoMatch label, and it emits no diagnostic.
        QTest::newRow("error, wrong password")
            << int(Welcome::ScreenError) << QList<QVariant>{"Password entered is incorrect"} << -1LL
            << main + "page_configured/page_7" << none << QVariantMap{{"passwordMatchErrorLbl", NoMatch}} << ""
            << "" << false;
        QTest::newRow("secured") << int(Welcome::ScreenSecured) << QList<QVariant>{} << -1LL
                                 << main + "page_secure/page_7" << none << QVariantMap{} << "" << close << false;
        QTest::newRow("ready") << int(Welcome::ScreenReady) << QList<QVariant>{} << -1LL << main + "page_ready/page_7"
                               << none << QVariantMap{} << ""
                               << "" << false;
        QTest::newRow("activating") << int(Welcome::ScreenActivating) << QList<QVariant>{} << -1LL
                                    << main + "page_connecting/page_7" << none << QVariantMap{} << ""
                                    << "" << false;
        // Activated with no arguments starts the close timer; a false first argument in the next
        // row keeps the window open.
        QTest::newRow("activated") << int(Welcome::ScreenActivated) << QList<QVariant>{} << -1LL
                                   << main + "page_connected/page_7" << none << QVariantMap{} << "" << close << false;
        QTest::newRow("activated, stays open") << int(Welcome::ScreenActivated) << QList<QVariant>{false} << -1LL
                                               << main + "page_connected/page_7" << none << QVariantMap{} << ""
                                               << "" << false;
        // The text argument goes into lbPasswdChngdExternally, and focus goes to leEnterPassword.
        QTest::newRow("forgot password message")
            << int(Welcome::ScreenForgotPasswordMessage) << QList<QVariant>{true, "Mail sent"} << -1LL
            << main + "page_configured/page_7" << none << QVariantMap{{"lbPasswdChngdExternally", "Mail sent"}}
            << "leEnterPassword"
            << "" << false;
        // A false second argument stays on the device page, shows NoMatch and clears lePassword. A
        // true one, in the next row, moves to the three-times page instead.
        QTest::newRow("wrong password") << int(Welcome::ScreenPasswordError) << QList<QVariant>{"x", false} << -1LL
                                        << main + "page_device/page_7" << none
                                        << QVariantMap{{"passwordMatchErrorLbl", NoMatch}, {"lePassword", ""}} << ""
                                        << "" << false;
        QTest::newRow("wrong password thrice")
            << int(Welcome::ScreenPasswordError) << QList<QVariant>{"x", true} << -1LL
            << main + "page_error_password_3times/page_7" << none << QVariantMap{} << ""
            << "" << false;
        // The e-mail is placed in parentheses at the end of the sentence, and Retry shows
        // btnContinue here instead of Try Again.
        QTest::newRow("device limit")
            << int(Welcome::ScreenManageDevicesPage) << QList<QVariant>{"me@example.com", Retry} << -1LL
            << main + "page_manage_devices/page_7" << QStringList{"btnContinue"}
            << QVariantMap{{"lbMaximumDevicesRegisteredFor",
                            "You already have the maximum number of devices registered for this account "
                            "(me@example.com)."}}
            << ""
            << "" << false;
        QTest::newRow("disconnected") << int(Welcome::ScreenDisconnected) << QList<QVariant>{} << -1LL
                                      << main + "page_disconnected/page_7" << none
                                      << QVariantMap{{"label_9", "Your device is not connected to the Internet."}} << ""
                                      << "" << true;
        // The only row whose top-level page changes. stackedWidget still reports page_configured.
        // The fourth argument labels both buy buttons, while the footer and the guide link come
        // from the shared texts.
        QTest::newRow("expired") << int(Welcome::ScreenExpired) << typicalArgs(Welcome::ScreenExpired) << -1LL
                                 << "page_subscription_inactive/page_configured/page_7" << none
                                 << QVariantMap{{"expiredHeaderLbl_2", "Head"},
                                                {"buyInfoLbl_2", "Info"},
                                                {"btnBuy_6", "Buy it"},
                                                {"btnBuy_7", "Buy it"},
                                                {"expiredFooterLbl_2", WelcomeExpiredFooter()},
                                                {"lbSeeGuide", WelcomeSeeGuide()}}
                                 << ""
                                 << "" << false;
        QTest::newRow("password changed elsewhere")
            << int(Welcome::ScreenPasswordChangedExternally) << QList<QVariant>{} << -1LL
            << main + "page_password_changed_externally/page_7" << none
            << QVariantMap{{"lbPasswdChngdExternally", "Your password was changed."}} << "leEnterPassword"
            << "" << false;
        // The title and the text are joined by a newline. With an empty title, CommonError drops
        // the newline, while BackendServiceError (the last row) keeps it, giving "\nText".
        QTest::newRow("common error") << int(Welcome::ScreenCommonError) << QList<QVariant>{"Title", "Text"} << -1LL
                                      << main + "page_commonError/page_7" << none
                                      << QVariantMap{{"lbCommonError", "Title\nText"}} << ""
                                      << "" << true;
        QTest::newRow("common error, no title")
            << int(Welcome::ScreenCommonError) << QList<QVariant>{"", "Text"} << -1LL
            << main + "page_commonError/page_7" << none << QVariantMap{{"lbCommonError", "Text"}} << ""
            << "" << true;
        // Same page and text rule as CommonError, but no diagnostic is emitted.
        QTest::newRow("subscription error")
            << int(Welcome::ScreenSubscriptionError) << QList<QVariant>{"", "Text"} << -1LL
            << main + "page_commonError/page_7" << none << QVariantMap{{"lbCommonError", "Text"}} << ""
            << "" << false;
        // On a fresh window, the text update leaves the page where opening put it.
        QTest::newRow("update text, configuring")
            << int(Welcome::UpdateErrorTextOnPreviousScreen) << QList<QVariant>{"Title", "Text"} << -1LL
            << main + "page_configured/page_7" << none << QVariantMap{} << ""
            << "" << false;
        QTest::newRow("deactivating") << int(Welcome::ScreenDeactivating) << QList<QVariant>{} << -1LL
                                      << main + "page_deactivating/page_7" << none << QVariantMap{} << ""
                                      << "" << false;
        QTest::newRow("service missing") << int(Welcome::ScreenBackendServiceError) << QList<QVariant>{"", "Text"}
                                         << -1LL << main + "page_commonError/page_7" << none
                                         << QVariantMap{{"lbCommonError", "\nText"}} << ""
                                         << "" << false;
    }

    void screens()
    {
        QFETCH(int, screen);
        QFETCH(QList<QVariant>, args);
        QFETCH(qint64, traffic);
        QFETCH(QString, pages);
        QFETCH(QStringList, visible);
        QFETCH(QVariantMap, texts);
        QFETCH(QString, focus);
        QFETCH(QString, timer);
        QFETCH(bool, diagnostic);

        // A shown window, so the visibility checks in visibleOfInterest mean something.
        const auto window = openedWindow();
        if (traffic >= 0)
            window->setTrafficNotification(traffic);
        // The spy is created before showScreen so that an emission during the screen change is
        // counted.
        QSignalSpy diagnostics(window.get(), &Welcome::startConnectionDiagnostic);
        window->showScreen(Welcome::ScreenType(screen), args);

        const QString shown = QStringList{pageOf(window.get(), "topLevelStackedWidget"),
                                          pageOf(window.get(), "stackedWidget"), pageOf(window.get(), "swConfigured")}
                                  .join('/');
        QCOMPARE(shown, pages);
        QCOMPARE(visibleOfInterest(window.get()), visible);
        // Reading property("text") works for both QLabel and QLineEdit, so one map can check
        // either kind of widget.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            QCOMPARE(part(window.get(), qPrintable(it.key()))->property("text").toString(), it.value().toString());
        if (!focus.isEmpty())
            QCOMPARE(window->focusWidget()->objectName(), focus);
        QCOMPARE(runningTimer(window.get()), timer);
        QCOMPARE(diagnostics.count(), diagnostic ? 1 : 0);
    }

    // onEmailPrompt shows the e-mail prompt first. disconnected is set after that and before the
    // screen under test, so each row checks how one screen is let in or replaced in that state.
    void entryRules_data()
    {
        QTest::addColumn<bool>("onEmailPrompt");
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QList<QVariant>>("args");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");

        // On the e-mail prompt, a Disconnected request is ignored and the prompt stays.
        QTest::newRow("disconnected ignored on the e-mail prompt")
            << true << false << int(Welcome::ScreenDisconnected) << QList<QVariant>{} << "page_email"
            << ""
            << "";
        QTest::newRow("ready replaced while disconnected")
            << true << true << int(Welcome::ScreenReady) << QList<QVariant>{} << "page_disconnected"
            << ""
            << "";
        // While disconnected, Error is replaced by the disconnected page, yet lbError is expected
        // to read "[error]" rather than the text passed in.
        QTest::newRow("error replaced while disconnected")
            << false << true << int(Welcome::ScreenError) << QList<QVariant>{"Boom"} << "page_disconnected"
            << "lbError"
            << "[error]";
        // BackendServiceError is let through the disconnected state, and its text is shown.
        QTest::newRow("service error while disconnected") << false << true << int(Welcome::ScreenBackendServiceError)
                                                          << QList<QVariant>{"Title", "Text"} << "page_commonError"
                                                          << "lbCommonError"
                                                          << "Title\nText";
        // While disconnected, the text update writes its first argument into the disconnected
        // page's label_9.
        QTest::newRow("text update while disconnected")
            << false << true << int(Welcome::UpdateErrorTextOnPreviousScreen) << QList<QVariant>{"Offline", "x"}
            << "page_disconnected"
            << "label_9"
            << "Offline";
    }

    void entryRules()
    {
        QFETCH(bool, onEmailPrompt);
        QFETCH(bool, disconnected);
        QFETCH(int, screen);
        QFETCH(QList<QVariant>, args);
        QFETCH(QString, page);
        QFETCH(QString, label);
        QFETCH(QString, text);

        const auto window = openedWindow();
        if (onEmailPrompt)
            window->showScreen(Welcome::ScreenEmailPrompt, {});
        // Called after the optional prompt, so the prompt is already current when the state
        // changes.
        window->setDisconnectedState(disconnected);
        window->showScreen(Welcome::ScreenType(screen), args);
        QCOMPARE(pageOf(window.get(), "stackedWidget"), page);
        // Rows with an empty label only check the page.
        if (!label.isEmpty())
            QCOMPARE(part<QLabel>(window.get(), qPrintable(label))->text(), text);
    }

    void suppressedPopUps()
    {
        // The flag is set after opening, so the initial display is not affected. init resets it
        // for the next test.
        const auto window = openedWindow();
        OZDialog::notBlinkVudevo_ = true;
        const int before = window->broughtUp;
        // With the flag set, Secured still switches the page and starts the close timer, but does
        // not call display(); the e-mail prompt after it still does.
        window->showScreen(Welcome::ScreenSecured, {});
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_secure"));
        QCOMPARE(runningTimer(window.get()), QString("closeDelayTimer 6000"));
        QCOMPARE(window->broughtUp, before);
        window->showScreen(Welcome::ScreenEmailPrompt, {});
        QCOMPARE(window->broughtUp, before + 1);
    }

    // flag applies setActivationState(Activated) first. before is the screen shown next, state is
    // the raw value passed as an ActivationState, and bannerShown says whether currentErrorWidget
    // is still visible afterwards.
    void activationState_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("bannerShown");

        QTest::newRow("disconnected, no flag") << false << int(Welcome::ScreenEmailPrompt) << 0 << "page_email" << true;
        QTest::newRow("disconnected, flag")
            << true << int(Welcome::ScreenActivated) << 0 << "page_disconnected" << false;
        QTest::newRow("secure after activating")
            << true << int(Welcome::ScreenActivating) << 1 << "page_secure" << false;
        QTest::newRow("secure on deactivating")
            << true << int(Welcome::ScreenDeactivating) << 1 << "page_secure" << false;
        QTest::newRow("secure on the e-mail prompt")
            << false << int(Welcome::ScreenEmailPrompt) << 1 << "page_email" << true;
        QTest::newRow("secure on an error, flag") << true << int(Welcome::ScreenError) << 1 << "page_error" << false;
        QTest::newRow("deactivated after activated")
            << true << int(Welcome::ScreenActivated) << 2 << "page_ready" << false;
        QTest::newRow("activating on configured")
            << false << int(Welcome::ScreenConfigured) << 3 << "page_configured" << true;
        // Entering a new page hides the banner as well.
        QTest::newRow("activating on ready") << false << int(Welcome::ScreenReady) << 3 << "page_connecting" << false;
        QTest::newRow("activating on the e-mail prompt")
            << false << int(Welcome::ScreenEmailPrompt) << 3 << "page_email" << true;
        QTest::newRow("activating on other common error")
            << false << int(Welcome::ScreenCommonError) << 3 << "page_commonError" << true;
        QTest::newRow("activated on the e-mail prompt")
            << false << int(Welcome::ScreenEmailPrompt) << 4 << "page_connected" << false;
        QTest::newRow("deactivating on secure") << true << int(Welcome::ScreenSecured) << 5 << "page_secure" << true;
        QTest::newRow("deactivating on activated")
            << true << int(Welcome::ScreenActivated) << 5 << "page_deactivating" << false;
        QTest::newRow("state 6") << true << int(Welcome::ScreenActivated) << 6 << "page_connected" << true;
    }

    void activationState()
    {
        QFETCH(bool, flag);
        QFETCH(int, before);
        QFETCH(int, state);
        QFETCH(QString, page);
        QFETCH(bool, bannerShown);

        // A shown window, so the banner's isVisible() reflects the window's state.
        const auto window = openedWindow();
        if (flag)
            window->setActivationState(Activated);
        const auto screen = Welcome::ScreenType(before);
        window->showScreen(screen, typicalArgs(screen));
        // Puts up the failed-server banner. The check below proves it shows, so the final
        // comparison measures the effect of setActivationState alone.
        window->setFailedServer("Frankfurt");
        QVERIFY(part(window.get(), "currentErrorWidget")->isVisible());
        window->setActivationState(ActivationState(state));
        QCOMPARE(pageOf(window.get(), "stackedWidget"), page);
        QCOMPARE(part(window.get(), "currentErrorWidget")->isVisible(), bannerShown);
    }

    void hiddenWindowShowsStateLater()
    {
        // The window stays hidden through the whole test, so the pending-state path is the one
        // being tested.
        const auto window = openedWindow(false);
        window->showScreen(Welcome::ScreenEmailPrompt, {});
        window->hide();
        // While the window is hidden, a state change does not switch the page. showActivation
        // applies it later without showing the window.
        window->setActivationState(StateSecure);
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_email"));
        window->showActivation();
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_secure"));
        QVERIFY(!window->isVisible());

        // After this value, showActivation is expected to leave the page unchanged.
        window->setActivationState(ActivationState(6));
        window->showActivation();
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_secure"));
    }

    // subscription is a subscription type, or -1 for none. result is the expected return of
    // isCanActivateIfJustConfigured, page is swConfigured's expected page, and trafficPanel says
    // whether trafficSw shows.
    void activateAfterConfiguration_data()
    {
        QTest::addColumn<int>("subscription");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("trafficPanel");

        QTest::newRow("unlimited") << UnlimitedSubscription::Type << true << false << true << "page_7" << false;
        // A metered subscription on a visible window answers false. The same subscription on a
        // hidden window answers true. Both turn swConfigured to page_6 with the traffic panel.
        QTest::newRow("metered, visible") << MeteredSubscription::Type << true << false << false << "page_6" << true;
        QTest::newRow("metered, hidden") << MeteredSubscription::Type << false << false << true << "page_6" << true;
        // On a first run the answer is false, and no traffic panel appears even though page_6 is
        // selected.
        QTest::newRow("first run") << -1 << true << true << false << "page_6" << false;
    }

    void activateAfterConfiguration()
    {
        QFETCH(int, subscription);
        QFETCH(bool, visible);
        QFETCH(bool, firstRun);
        QFETCH(bool, result);
        QFETCH(QString, page);
        QFETCH(bool, trafficPanel);

        // Set before the window is built, so everything from opening to the invoked call sees the
        // first-run answer.
        m_config->firstRun = firstRun;
        const auto window = openedWindow(visible);
        auto account = QSharedPointer<ClientAuthData>::create();
        // init gets the shared account before any subscription is set. The window and the test
        // share the same account object, so the window sees the setSubscription calls below.
        window->init(account);
        if (subscription == MeteredSubscription::Type)
            account->setSubscription(
                SubscriptionPointer(new MeteredSubscription("Data", "metered", 2000000000, 2000000000)));
        else if (subscription == UnlimitedSubscription::Type)
            account->setSubscription(
                SubscriptionPointer(new UnlimitedSubscription("Year", "unlimited", QDateTime::currentDateTimeUtc(),
                                                              QDateTime::currentDateTimeUtc().addDays(30), 30, 30, 0)));
        bool answer = false;
        // Called by name through the meta-object, so the method must be invokable. invokeMethod
        // returns false otherwise, and QVERIFY fails.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "isCanActivateIfJustConfigured", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, answer)));
        // Reset before the comparisons, because a failing QCOMPARE returns from the slot and would
        // otherwise leave firstRun true for later tests.
        m_config->firstRun = false;
        QCOMPARE(answer, result);
        QCOMPARE(pageOf(window.get(), "swConfigured"), page);
        // isVisibleTo is used because isVisible() is false for every child of a hidden window.
        QCOMPARE(part(window.get(), "trafficSw")->isVisibleTo(window.get()), trafficPanel);
        QCOMPARE(window->isVisible(), visible);
    }

    // quota is the third MeteredSubscription argument. figure is the text lbDataRemaining must
    // contain, formatted by trafficInBytesToText. An unknown quota of -1 expects an empty label.
    void trafficLow_data()
    {
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<QString>("figure");

        // At exactly 500000000 the close timer does not start; one byte more starts it.
        QTest::newRow("500,000,000 is low") << 500000000LL << "" << trafficInBytesToText(500000000, true);
        QTest::newRow("500,000,001 is not")
            << 500000001LL << "closeDelayTimer 6000" << trafficInBytesToText(500000001, true);
        QTest::newRow("unknown quota") << -1LL << ""
                                       << "";
    }

    void trafficLow()
    {
        QFETCH(qint64, quota);
        QFETCH(QString, timer);
        QFETCH(QString, figure);

        const auto window = openedWindow(false);
        auto account = QSharedPointer<ClientAuthData>::create();
        window->init(account);
        // The subscription is set after init, through the shared account.
        account->setSubscription(SubscriptionPointer(new MeteredSubscription("Data", "metered", quota, 1000)));
        window->setActivationState(Activated);
        // Applies the Activated state to the hidden window, which puts it on page_connected.
        window->showActivation();
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_connected"));
        QCOMPARE(runningTimer(window.get()), timer);
        const QString remaining = part<QLabel>(window.get(), "lbDataRemaining")->text();
        QCOMPARE(remaining.contains(figure), true);
        // Needed because contains("") is true for any text; this line makes an empty figure demand
        // an empty label.
        QCOMPARE(remaining.isEmpty(), figure.isEmpty());
    }

    void noTrafficFigure()
    {
        const auto window = openedWindow();
        // A known figure first, so the next call can show that -1 leaves it in place.
        window->setTrafficNotification(1200000000);
        const QString before = part<QLabel>(window.get(), "lbDataRemaining")->text();
        part(window.get(), "btnRefresh")->setEnabled(false);
        part<QLabel>(window.get(), "lbRefreshText")->clear();
        // -1 keeps the previous figure but restores the refresh text and re-enables btnRefresh,
        // both spoiled just above.
        window->setTrafficNotification(-1);
        QCOMPARE(part<QLabel>(window.get(), "lbDataRemaining")->text(), before);
        QCOMPARE(part<QLabel>(window.get(), "lbRefreshText")->text(), QString("Refresh Data Amount"));
        QVERIFY(part(window.get(), "btnRefresh")->isEnabled());
        // With the earlier figure still in effect, Configured with no arguments starts the
        // auto-transfer timer instead of the close timer.
        window->showScreen(Welcome::ScreenConfigured, {});
        QCOMPARE(runningTimer(window.get()), QString("autoTransferTimer 4000"));
    }

    void serverTexts()
    {
        const auto window = openedWindow();
        auto* connecting = part<QLabel>(window.get(), "lbConnecting");
        auto* banner = part<QLabel>(window.get(), "lbCurrentError");
        // An empty server name gives the "..." placeholder. A VpnServer gives "name in city", and
        // a plain string gives the name alone.
        window->setActivatingServer(QString());
        QCOMPARE(connecting->text(), QString("Connecting to secure server in ..."));
        VpnServer server;
        server.name = "Rhine";
        server.city = "Bonn";
        window->setActivatingServer(server);
        QCOMPARE(connecting->text(), QString("Connecting to secure server in Rhine in Bonn"));

        window->setFailedServer("Rhine");
        QCOMPARE(banner->text(), QString("Unable to connect to Rhine server."));
        // A new activating server while the banner is up adds a second line, below the failure
        // line.
        window->setActivatingServer("Oder");
        QCOMPARE(banner->text(),
                 QString("Unable to connect to Rhine server.\nAttempting to connect to new server in Oder"));

        // While the window is hidden, a further failure leaves the banner text as it was, and the
        // banner stays visible to the window.
        window->hide();
        window->setFailedServer("Oder");
        QCOMPARE(banner->text(),
                 QString("Unable to connect to Rhine server.\nAttempting to connect to new server in Oder"));
        QVERIFY(part(window.get(), "currentErrorWidget")->isVisibleTo(window.get()));

        window->show();
        // While disconnected, a new activating server and a new failure are both ignored, so
        // lbConnecting keeps the last server accepted.
        window->setDisconnectedState(true);
        window->setActivatingServer("Elbe");
        window->setFailedServer("Elbe");
        QCOMPARE(connecting->text(), QString("Connecting to secure server in Oder"));

        // Clears the banner text and hides the banner widget.
        window->hideErrorMsg();
        QVERIFY(banner->text().isEmpty());
        QVERIFY(!part(window.get(), "currentErrorWidget")->isVisibleTo(window.get()));
    }

    void disconnectedOnce()
    {
        const auto window = openedWindow();
        QSignalSpy diagnostics(window.get(), &Welcome::startConnectionDiagnostic);
        // The second true is ignored, so the diagnostic starts only once. false alone does not
        // leave the disconnected page.
        window->setDisconnectedState(true);
        window->setDisconnectedState(true);
        QCOMPARE(diagnostics.count(), 1);
        window->setDisconnectedState(false);
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_disconnected"));
    }

    void serviceMissing_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("shown");
        // A null refusal gives the generic not-installed text. A refusal reason is put into the
        // sentence and followed by the data folder line.
        QTest::newRow("not reached") << QString()
                                     << "Service missing\nThe application cannot start because its service is not "
                                        "installed or not running. Try to reinstall the application.";
        QTest::newRow("refused") << "data folder not private to the user"
                                 << "Service missing\nThe application cannot start because its service refused it: "
                                    "data folder not private to the user.\nData folder: /home/u/.local/share/Ozmira";
    }

    // A backend that refused the client said why; the person reads it there.
    void serviceMissing()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        // This folder appears word for word in the "refused" row's expected text.
        Folders::setAppDataFolder("/home/u/.local/share/Ozmira");
        const auto window = openedWindow();
        const int before = window->broughtUp;
        // Set first, to check that the service error still takes the page in the disconnected
        // state.
        window->setDisconnectedState(true);
        window->showErrorConnectToService(refusal);
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_commonError"));
        QCOMPARE(part<QLabel>(window.get(), "lbCommonError")->text(), shown);
        // The error brings the window up through display(), whatever the count was before.
        QVERIFY(window->broughtUp > before);
    }

    // As the client shows it when its backend cannot be reached: the window's
    // opening never finishes, and its menu offers Quit alone.
    void serviceMissingMenu()
    {
        CountingWelcome window;
        window.startInitialOpening();
        // Shown before finishInitialOpening. Of the eight menu buttons checked, the test expects
        // only btnQuit to be enabled, and the activate button to read "Activate".
        window.showErrorConnectToService();
        QStringList enabled;
        for (const char* name : {"btnActivateHmbrgr", "btnStatus", "btnUsage", "btnSettings", "btnAccount", "btnHelp",
                                 "btnAbout", "btnQuit"})
            if (part<QPushButton>(&window, name)->isEnabled())
                enabled << QString::fromLatin1(name);
        QCOMPARE(enabled, QStringList{"btnQuit"});
        QCOMPARE(part<QPushButton>(&window, "btnActivateHmbrgr")->text(), QString("Activate"));
    }

    void closing()
    {
        const auto window = openedWindow();
        // A small figure plus {true, true} sets up the Configured screen whose close is tested
        // below.
        window->setTrafficNotification(1000);
        window->showScreen(Welcome::ScreenConfigured, {true, true});
        QSignalSpy closed(window.get(), &Welcome::welcomeClosed);
        QSignalSpy activate(window.get(), &Welcome::readyToActivateTriggered);
        QSignalSpy visible(window.get(), &Welcome::becomeVisible);
        // One close emits welcomeClosed, readyToActivateTriggered and becomeVisible(false), once
        // each.
        window->close();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(activate.count(), 1);
        QCOMPARE(visible.count(), 1);
        QCOMPARE(visible.at(0).at(0).toBool(), false);

        // Showing again emits becomeVisible(true) as the second signal.
        window->show();
        QCOMPARE(visible.at(1).at(0).toBool(), true);
        window->showScreen(Welcome::ScreenExpired, typicalArgs(Welcome::ScreenExpired));
        // expiredSw is turned to index 1 before btnCloseExpired is clicked.
        part<QStackedWidget>(window.get(), "expiredSw")->setCurrentIndex(1);
        // That close hides the window without a second readyToActivateTriggered, and turns the
        // top-level stack back to the main page.
        part<QPushButton>(window.get(), "btnCloseExpired")->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(activate.count(), 1);
        QCOMPARE(pageOf(window.get(), "topLevelStackedWidget"), QString("page_main_welcome_page"));
    }

    void emailCheck_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accepted");
        // A plus sign and several dots are accepted. A missing dot after the at sign and a second
        // at sign are rejected, and a long top-level domain is accepted.
        QTest::newRow("plain") << "jo.doe+vpn@mail.example.org" << true;
        QTest::newRow("no dot after the at sign") << "jo@localhost" << false;
        QTest::newRow("two at signs") << "jo@doe@example.org" << false;
        QTest::newRow("long top level") << "jo@example.photography" << true;
    }

    void emailCheck()
    {
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        CountingWelcome window;
        window.startInitialOpening();
        // Before finishInitialOpening, btnEmail stays disabled whatever the address. After it, the
        // same call enables the button only for an accepted address.
        window.showScreen(Welcome::ScreenEmailPrompt, {email});
        QVERIFY(!part(&window, "btnEmail")->isEnabled());
        window.finishInitialOpening();
        window.showScreen(Welcome::ScreenEmailPrompt, {email});
        QCOMPARE(part(&window, "btnEmail")->isEnabled(), accepted);
    }

    void registerButton()
    {
        const auto window = openedWindow();
        auto* device = part<QLineEdit>(window.get(), "leDeviceId");
        auto* password = part<QLineEdit>(window.get(), "lePassword");
        auto* button = part(window.get(), "btnRegister");
        // A device name of only spaces counts as empty. btnRegister needs both a device name and a
        // password.
        device->setText("   ");
        password->setText("secret");
        QVERIFY(!button->isEnabled());
        device->setText("box");
        QVERIFY(button->isEnabled());
        password->clear();
        QVERIFY(!button->isEnabled());
        // A 60-character name is cut to 50, and the length-reached label is expected to stay
        // hidden after this call.
        device->setText(QString(60, 'x'));
        QCOMPARE(device->text().size(), 50);
        QVERIFY(!part(window.get(), "leSorryDevLengthReached")->isVisibleTo(window.get()));
    }

    void languageChange()
    {
        const auto window = openedWindow();
        window->setFailedServer("Rhine");
        // Every label is spoiled with "stale", so only texts the window re-applies on a language
        // change show up as marked.
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        for (QLabel* label : labels)
            label->setText("stale");
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // Removes the translator even when a QCOMPARE returns early, so later tests see
        // untranslated texts.
        const auto uninstall = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        // Lets the language-change events reach the window before any text is checked.
        QCoreApplication::processEvents();

        // Each listed widget must show its source text wrapped in «», proving it was re-applied
        // from the Welcome context.
        for (const auto& [name, source] : Texts) {
            QWidget* widget = part(window.get(), name);
            QCOMPARE(widget->property("text").toString(), QStringLiteral("«%1»").arg(QLatin1String(source)));
        }
        // The failed-server banner set above is cleared by the language change, not translated.
        QCOMPARE(part<QLabel>(window.get(), "lbCurrentError")->text(), QString());
        QCOMPARE(part<QLabel>(window.get(), "lbWelcomeText")->text(), WelcomeWelcomeText());
        // The base window title is kept, and only the suffix is translated, so it reads as the
        // base title plus "« - Welcome»".
        QCOMPARE(window->windowTitle(), OZDialog::windowTitle_ + "« - Welcome»");
        QCOMPARE(part<QLabel>(window.get(), "leSorryDevLengthReached")->text(),
                 QString("«Device name limit of 50 characters has been reached.»"));
    }

    void singleton()
    {
        // inst() hands back the same window on every call until it is deleted.
        Welcome* first = Welcome::inst();
        QCOMPARE(Welcome::inst(), first);
        first->startInitialOpening();
        first->finishInitialOpening();
        first->showScreen(Welcome::ScreenSecured, {});
        // After the delete, inst() builds a fresh window on page_email. Secured, shown on the
        // first window, must not carry over.
        delete first;
        Welcome* second = Welcome::inst();
        QVERIFY(second);
        QCOMPARE(pageOf(second, "stackedWidget"), QString("page_email"));
        delete second;
    }

    // request is the screen number the child process passes to showScreen, always with the single
    // argument "one". 0, 3 and 23 are rejected as unknown screens, and 18 is rejected for its
    // argument count.
    void fatalRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << "0"
                              << "Internal logic error : welcome screen number 0 is unknown!";
        QTest::newRow("unused value") << "3"
                                      << "Internal logic error : welcome screen number 3 is unknown!";
        QTest::newRow("size") << "23"
                              << "Internal logic error : welcome screen number 23 is unknown!";
        QTest::newRow("short list")
            << "18"
            << "Internal logic error! Wrong number(1) of the passed arguments in the Welcome::showScreen(screen=18)";
    }

    void fatalRequests()
    {
        QFETCH(QString, request);
        QFETCH(QString, message);
        // The failing request runs in a child process started from this same executable, because
        // the expected failure ends its process.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OZM_WELCOME_REQUEST", request);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // Waits up to 60 s. The child must crash, and its stderr must contain the message;
        // QVERIFY2 prints the expected message if it does not.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
    }

private:
    // Not owned by the test. Set in initTestCase from ScriptedConfig::install.
    ScriptedConfig* m_config = nullptr;
};

// A request that breaks showScreen's contract ends the process; the test runs it in a child.
int main(int argc, char** argv)
{
    // Created first in both modes, since every Welcome is a widget and needs the application
    // object.
    QApplication app(argc, argv);
    // A non-empty variable selects child mode, which fatalRequests uses.
    const QByteArray request = qgetenv("OZM_WELCOME_REQUEST");
    if (!request.isEmpty()) {
        // Built without the opening steps and given one argument. Reaching the return means
        // showScreen did not end the process, so the parent sees a normal exit and the test fails.
        Welcome window;
        window.showScreen(Welcome::ScreenType(request.toInt()), {"one"});
        return 0;
    }
    // Written out instead of QTEST_MAIN so the child branch can run before QTest starts.
    tst_Welcome test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Welcome.moc"
