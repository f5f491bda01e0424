// The main window's answers to the account flow and its error screens, on the offscreen platform.
#include "client/api/account/ClientAuthData.h"
#include "client/i18n/I18n.h"
#include "client/link/NetworkCtlClient.h"
#include "shared/AppConstants.h"
#include "tests/client/app/WelcomeProbe.h"
#include "tests/client/ui/UiTestKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCodec>

#include <functional>

using namespace WelcomeProbe;

using Call = std::function<void(Welcome&)>;
// QTest stores column values as QVariant, so the std::function type must be a registered metatype
// before prompts_data and errors_data can add a Call column or QFETCH it.
Q_DECLARE_METATYPE(Call)

namespace {

// The two reports prompts feeds to NetworkCtlClient::takeReport; the two "configuring" rows differ
// only in which one they use, and they expect different screens and ownership.
const QStringList NetworkUp{"0", "1", "1", "Wired connection", "", "0", "1", "0"};
const QStringList NetworkDown{"0", "0", "0", "No connection", "", "0", "0", "0"};

// A subscription whose answers the row chooses.
class ScriptedSubscription : public Subscription
{
public:
    // Only validity, expiry and type vary per row; the base always gets the same two strings, and
    // isPermanent always answers false.
    ScriptedSubscription(bool valid, bool expired, int type)
        : Subscription("Plan", "plan")
        , m_valid(valid)
        , m_expired(expired)
        , m_type(type)
    {}
    bool isValid() const override { return m_valid; }
    bool isExpired() const override { return m_expired; }
    bool isPermanent() const override { return false; }
    // The data rows use 0, 1 and 2. Expired rows of type 0 expect top-up texts, type 1 expects
    // renew texts, and type 2 leaves the window on page_email.
    int type() const override { return m_type; }

private:
    bool m_valid;
    bool m_expired;
    int m_type;
};

// The screen a person sees: the page and the one text that tells it.
QString seen(const Welcome& window, const char* label)
{
    // While the top-level stack shows the main welcome page, the inner stackedWidget names the
    // screen; any other top-level page is itself the screen.
    QString page = pageOf(&window, "topLevelStackedWidget") == QLatin1String("page_main_welcome_page")
        ? pageOf(&window, "stackedWidget")
        : pageOf(&window, "topLevelStackedWidget");
    if (*label) {
        const QWidget* widget = part(&window, label);
        if (auto* edit = qobject_cast<const QLineEdit*>(widget))
            page += ": " + edit->text();
        else if (auto* text = qobject_cast<const QLabel*>(widget))
            page += ": " + text->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            page += ": " + button->text();
    }
    return page;
}

// The expiredHeaderLbl_2 text expected when the account has expired and there is either no
// subscription or one of type 1.
const QString Ended =
    "<html><head/><body style=\"color:white;\"><span style=\"font-size:24px;font-weight:bold;\">Your subscription "
    "has ended.<br></span><span style=\"font-size:14px;\">But we make it easy to stay protected online.</span>";
// Replaces Ended only when an expired type-0 subscription meets AccountExpired.
const QString DataLimit =
    "<html><head/><body style=\"color:white;\"><span style=\"font-size:24px;font-weight:bold;\">Your pay as you go "
    "data limit<br>has been reached.<br></span><span style=\"font-size:14px;\">But we make it easy to stay protected "
    "online.</span>";

// Builds the expected lbCommonError screen. The final period is added even to an empty reason, so
// inactive("") ends in "activated.\n.", which is what the "no reason" row expects.
QString inactive(const QString& reason)
{
    return "page_commonError: Inactive subscription\nSecure connection cannot be activated.\n" + reason + ".";
}

} // namespace

class tst_WelcomeReports : public QObject
{
    Q_OBJECT

private slots:
    // NetworkCtlClient::inst() must exist before prompts calls takeReport on it.
    void initTestCase()
    {
        UiTestKit::prepare();
        NetworkCtlClient::initDetachedInstance(this);
    }

    // Each answer shows its screen and says whether the activation screens
    // may take the window back; the window starts on the activated screen.
    void prompts_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QStringList>("network");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("activationOwns");

        const QString noMatch = "page_device: The password you entered does not match our records. Please try again.";
        // network defaults to NetworkUp, so only the row that needs the network down passes a
        // report.
        const auto row = [&](const char* name, Call call, const char* label, const QString& screen, bool owns,
                             const QStringList& network = NetworkUp) {
            QTest::newRow(name) << call << network << QString(label) << screen << owns;
        };
        row(
            "configuring", [](Welcome& w) { w.showConfiguring(); }, "", "page_configured", false);
        row(
            "configuring, network down", [](Welcome& w) { w.showConfiguring(); }, "", "page_connected", true,
            NetworkDown);
        row(
            "e-mail prompt, first start", [](Welcome& w) { w.showEmailPrompt(""); }, "leEmail", "page_email: ", false);
        // The address typed into the field is dropped. The field shows the account's address that
        // prompts set through init.
        row(
            "back to e-mail",
            [](Welcome& w) {
                part<QLineEdit>(&w, "leEmail")->setText("typed@example.com");
                w.backToEmail();
            },
            "leEmail", "page_email: me@example.com", false);
        // Clicking the new-device page's back button must reach the same screen as backToEmail.
        row(
            "back button of the new-device page", [](Welcome& w) { part<QPushButton>(&w, "btnNoThanks_2")->click(); },
            "leEmail", "page_email: me@example.com", false);
        row(
            "device prompt, new password", [](Welcome& w) { w.showDevicePrompt("me@example.com", false, "box"); },
            "label_12", "page_device: Create Password", false);
        row(
            "device prompt, known password", [](Welcome& w) { w.showDevicePrompt("me@example.com", true, "box"); },
            "label_12", "page_device: Enter Password", false);
        row(
            "new device", [](Welcome& w) { w.showNewDevicePrompt("me@example.com"); }, "", "page_connected", false);
        // With a count of 2 the window stays on the device page and shows the mismatch text. With
        // 3 it moves to the three-times page, and showIncorrectPassword behaves the same for 2 and
        // 7.
        row(
            "authentication error, 2", [](Welcome& w) { w.showAuthenticationError(2); }, "passwordMatchErrorLbl",
            noMatch, false);
        row(
            "authentication error, 3", [](Welcome& w) { w.showAuthenticationError(3); }, "",
            "page_error_password_3times", false);
        row(
            "incorrect password, 2", [](Welcome& w) { w.showIncorrectPassword(2); }, "passwordMatchErrorLbl", noMatch,
            false);
        row(
            "incorrect password, 7", [](Welcome& w) { w.showIncorrectPassword(7); }, "", "page_error_password_3times",
            false);
        // The only prompt row, apart from the network-down one, that leaves the activation screens
        // owning the window.
        row(
            "password reset keeps the activation screens",
            [](Welcome& w) { w.showForgotPasswordMessage(true, "Sent"); }, "", "page_connected", true);
        row(
            "password changed elsewhere", [](Welcome& w) { w.showPasswordChangedExternally(); }, "",
            "page_password_changed_externally", false);
        row(
            "device limit", [](Welcome& w) { w.showManageDivicesForAccount("me@example.com"); },
            "lbMaximumDevicesRegisteredFor",
            "page_manage_devices: You already have the maximum number of devices registered for this account "
            "(me@example.com).",
            false);
        row(
            "subscription inactive",
            [](Welcome& w) { w.showSubscriptionInactive({}, HttpCommandCode::UserCanceled, {}); }, "",
            "page_commonError", false);
    }

    void prompts()
    {
        QFETCH(Call, call);
        QFETCH(QStringList, network);
        QFETCH(QString, label);
        QFETCH(QString, screen);
        QFETCH(bool, activationOwns);

        // The network state is fed in before the window opens, so the "configuring" rows see the
        // report chosen for them.
        NetworkCtlClient::inst()->takeReport(network);
        QSharedPointer<ClientAuthData> account(new ClientAuthData);
        account->setEmail("me@example.com");
        auto window = openedWindow();
        // The account's address is what the back-to-email rows expect in leEmail.
        window->init(account);
        // Each row starts from the activated state, so activationOwns reflects only what the row's
        // call did.
        window->setActivationState(Activated);
        call(*window);
        // seen takes a C string; the widget names in the rows are plain ASCII, so toLatin1 keeps
        // them unchanged.
        QCOMPARE(seen(*window, label.toLatin1().constData()), screen);
        QCOMPARE(activationScreensOwn(window.get()), activationOwns);
    }

    void checkEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("validator");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "me@example.com" << true << true;
        // Blanks around the address are tolerated, but one inside it, a missing top-level part or
        // an empty string is rejected.
        QTest::newRow("blanks around") << "  me@example.com \t" << true << true;
        QTest::newRow("blank inside") << "me @example.com" << true << false;
        QTest::newRow("unfinished") << "me@example" << true << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("no validator yet") << "me@example.com" << false << false;
    }

    void checkEmail()
    {
        QFETCH(QString, email);
        QFETCH(bool, validator);
        QFETCH(bool, accepted);
        Welcome window;
        // Without finishInitialOpening the window has no validator yet, and checkEmail answers
        // false even for a plain address.
        if (validator)
            window.finishInitialOpening();
        QCOMPARE(window.checkEmail(email), accepted);
    }

    void subscriptionInactive_data()
    {
        QTest::addColumn<SubscriptionPointer>("subscription");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("screen");

        // A null pointer, used for the rows where no subscription is known.
        const SubscriptionPointer none;
        const SubscriptionPointer meteredValid(new ScriptedSubscription(true, false, 0));
        const SubscriptionPointer unlimitedValid(new ScriptedSubscription(true, false, 1));
        const SubscriptionPointer meteredExpired(new ScriptedSubscription(true, true, 0));
        const SubscriptionPointer unlimitedExpired(new ScriptedSubscription(true, true, 1));
        const SubscriptionPointer otherExpired(new ScriptedSubscription(true, true, 2));
        // Not valid yet expired: it shows the same canceled screen as having no subscription, so
        // validity is checked before expiry.
        const SubscriptionPointer unlimitedInvalid(new ScriptedSubscription(false, true, 1));
        const QString expired = "page_subscription_inactive: ";
        const int canceled = HttpCommandCode::UserCanceled;
        const int suspended = HttpCommandCode::UserSuspended;
        const int accountExpired = HttpCommandCode::AccountExpired;

        // Without a subscription, or with a valid one, the code alone picks the screen.
        // AccountExpired shows the ended header, canceled and suspended give fixed reasons, and
        // any other code shows info as the reason.
        QTest::newRow("none, 712") << none << accountExpired << ""
                                   << "expiredHeaderLbl_2" << expired + Ended;
        QTest::newRow("none, 12") << none << canceled << ""
                                  << "lbCommonError" << inactive("Your account was canceled");
        QTest::newRow("none, 13") << none << suspended << ""
                                  << "lbCommonError" << inactive("Your account was suspended");
        QTest::newRow("none, other") << none << 99 << "Payment overdue"
                                     << "lbCommonError" << inactive("Payment overdue");
        QTest::newRow("none, other, no reason") << none << 99 << ""
                                                << "lbCommonError" << inactive("");
        QTest::newRow("valid metered, 12") << meteredValid << canceled << ""
                                           << "lbCommonError" << inactive("Your account was canceled");
        QTest::newRow("valid unlimited, 13") << unlimitedValid << suspended << ""
                                             << "lbCommonError" << inactive("Your account was suspended");
        QTest::newRow("valid unlimited, 712") << unlimitedValid << accountExpired << ""
                                              << "expiredHeaderLbl_2" << expired + Ended;
        QTest::newRow("not valid, 12") << unlimitedInvalid << canceled << ""
                                       << "lbCommonError" << inactive("Your account was canceled");
        QTest::newRow("expired metered, 712") << meteredExpired << accountExpired << ""
                                              << "expiredHeaderLbl_2" << expired + DataLimit;
        // An expired subscription sends canceled and suspended codes to the buy page instead of
        // the common error, with the button text set by the type.
        QTest::newRow("expired metered, 12") << meteredExpired << canceled << ""
                                             << "btnBuy_6" << expired + "Top up now";
        QTest::newRow("expired unlimited, 13") << unlimitedExpired << suspended << ""
                                               << "btnBuy_7" << expired + "Renew now";
        // With an expired subscription the info "x" is never shown. The buy text for the type
        // appears instead, and gApplicationNameUI is joined in so the expected text follows the
        // build's application name.
        QTest::newRow("expired unlimited, other") << unlimitedExpired << 99 << "x"
                                                  << "buyInfoLbl_2"
                                                  << expired
                + "<html><head/><body style=\"color:black;\"><span style=\"font-size:13px;\">Thank you for "
                  "using "
                + gApplicationNameUI
                + "&trade;. To keep your WiFi signal<br>encrypted and your "
                  "private information secure, you can buy a<br>one-month or one-year subscription now at a "
                  "great low rate.";
        QTest::newRow("expired metered, text") << meteredExpired << 99 << "x"
                                               << "buyInfoLbl_2"
                                               << expired
                + "<html><head/><body style=\"color:black;\"><span style=\"font-size:13px;\">Thank you for "
                  "using "
                + gApplicationNameUI
                + "&trade;.<br>To keep your WiFi signal encrypted and your "
                  "private<br>information secure, you should top up your account now.";
        // A type the window does not handle leaves the page opened before it, and the empty label
        // compares the page name alone.
        QTest::newRow("expired, other type, 12") << otherExpired << canceled << ""
                                                 << ""
                                                 << "page_email";
    }

    void subscriptionInactive()
    {
        QFETCH(SubscriptionPointer, subscription);
        QFETCH(int, code);
        QFETCH(QString, info);
        QFETCH(QString, label);
        QFETCH(QString, screen);

        auto window = openedWindow();
        // Opening the e-mail page first makes a call that changes nothing readable as page_email.
        window->showEmailPrompt("");
        // The code travels through the data table as an int and is cast back to the enum here.
        window->showSubscriptionInactive(subscription, HttpCommandCode::CommandCode(code), info);
        QCOMPARE(seen(*window, label.toLatin1().constData()), screen);
    }

    // The locale's codec need not be UTF-8: the client clears LANG at its start.
    void reasonOutsideAscii()
    {
        QTextCodec* const before = QTextCodec::codecForLocale();
        // ISO-8859-1 has no em dash, so a reason sent through the locale codec would come out
        // changed.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        const QString reason = QString::fromUtf8("Zahlung überfällig — Konto gesperrt");
        auto window = openedWindow();
        window->showSubscriptionInactive({}, HttpCommandCode::CommandCode(99), reason);
        // The codec is restored before the comparison, because a failing QCOMPARE returns at once
        // and would leave Latin-1 set for later tests.
        QTextCodec::setCodecForLocale(before);
        QCOMPARE(seen(*window, "lbCommonError"), inactive(reason));
    }

    void errors_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("retry");

        // A reply error while the window is hidden changes nothing: the e-mail page stays and Try
        // Again stays hidden.
        QTest::newRow("reply error while hidden")
            << Call([](Welcome& w) { w.showNetworkReplyError(QNetworkReply::HostNotFoundError, "profile"); }) << false
            << "page_email: " << false;
        // NoError here means the reply could not be used, and it still offers Try Again.
        QTest::newRow("reply not usable")
            << Call([](Welcome& w) { w.showNetworkReplyError(QNetworkReply::NoError, "profile"); }) << true
            << "page_error: Server replied with incorrect data to 'profile' command." << true;
        // The localized error is followed by the QNetworkReply code in parentheses.
        QTest::newRow("host not found") << Call([](Welcome& w) {
            w.showNetworkReplyError(QNetworkReply::HostNotFoundError, "profile");
        }) << true
                                        << "page_error: Failed to communicate with server:<br> "
                + I18n::localizeNetworkReplyError(QNetworkReply::HostNotFoundError) + " (3)"
                                        << true;
        QTest::newRow("account flow error")
            << Call([](Welcome& w) { w.localizeAndShowError("Command %1 failed.", {"register"}, false); }) << true
            << "page_error: Command register failed." << false;
        // Arguments fill placeholders by number, not by position, so "%2 before %1" with {"b",
        // "a"} reads "a before b".
        QTest::newRow("account flow error, may retry") << Call([](Welcome& w) {
            w.localizeAndShowError("%2 before %1", {"b", "a"}, true);
        }) << true << "page_error: a before b" << true;
        // An empty message still switches to page_error, with an empty label.
        QTest::newRow("empty error") << Call([](Welcome& w) { w.localizeAndShowError("", {}, false); }) << true
                                     << "page_error: " << false;
        QTest::newRow("common error") << Call(
            [](Welcome& w) { w.handleCommonError(ErrorMessageCtl::VpnConnectionEpicFail, "Title", "Text"); })
                                      << true << "page_commonError: Title\nText" << false;
    }

    void errors()
    {
        QFETCH(Call, call);
        QFETCH(bool, visible);
        QFETCH(QString, screen);
        QFETCH(bool, retry);

        auto window = openedWindow();
        window->showEmailPrompt("");
        window->setVisible(visible);
        call(*window);
        const QString page = pageOf(window.get(), "stackedWidget");
        // Pages other than the two error pages are read through leEmail, which matches the
        // hidden-window row.
        const char* label = page == "page_error" ? "lbError" : page == "page_commonError" ? "lbCommonError" : "leEmail";
        QCOMPARE(seen(*window, label), screen);
        // isVisibleTo is relative to the window, so it answers even when the row has hidden the
        // window itself.
        QCOMPARE(part(window.get(), "tryAgainButton")->isVisibleTo(window.get()), retry);
    }

    // The update of a text names the error's type even where no text changes;
    // the type decides whether an Activating report replaces the error page.
    void updateErrorTextOnReadyPage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("activationOwns");
        QTest::newRow("connection failed") << int(ErrorMessageCtl::VpnConnectionEpicFail) << true;
        QTest::newRow("subscription missing") << int(ErrorMessageCtl::SubscriptionMissing) << false;
    }

    void updateErrorTextOnReadyPage()
    {
        QFETCH(int, type);
        QFETCH(bool, activationOwns);
        auto window = openedWindow();
        // On the ready page, the update must leave the page and both error labels as they were.
        window->showScreen(Welcome::ScreenReady, {});
        const QString commonError = part<QLabel>(window.get(), "lbCommonError")->text();
        const QString error = part<QLabel>(window.get(), "lbError")->text();
        window->updateErrorText(ErrorMessageCtl::ErrorTypes(type), "Title", "Text");
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_ready"));
        QCOMPARE(part<QLabel>(window.get(), "lbCommonError")->text(), commonError);
        QCOMPARE(part<QLabel>(window.get(), "lbError")->text(), error);
        // Showing the common error afterwards shows that the type given to updateErrorText was
        // kept. A failed connection lets the activation screens take the window back; a missing
        // subscription does not.
        window->showScreen(Welcome::ScreenCommonError, {"Title", "Text"});
        QCOMPARE(activationScreensOwn(window.get()), activationOwns);
    }
};

QTEST_MAIN(tst_WelcomeReports)
#include "tst_WelcomeReports.moc"
