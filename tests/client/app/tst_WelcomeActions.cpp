// What the main window's fields and buttons do, on the offscreen platform.
#include "client/api/brand/coBranding.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "tests/client/app/WelcomeProbe.h"
#include "tests/client/ui/DesktopRecorder.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/QtWarningsFail.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace WelcomeProbe;

namespace {

// Accepted and Rejected must match the window's focus style strings character for character,
// because passwordCheck compares them exactly with QCOMPARE.
const QString Accepted = "QLineEdit:focus { border: 1px solid #ABD08B; }";
const QString Rejected = "QLineEdit:focus { border: 1px solid #FD3737; }";
// The label texts passwordCheck expects to see in passwordMatchErrorLbl when that label is
// visible.
const QString LengthRule = "Your password should contain 6 to 50 valid characters.";
const QString Mismatch = "The passwords entered do not match.";

// The device page for an account that sets (or enters) its password.
std::unique_ptr<Welcome> devicePage(bool newPassword)
{
    // The second argument is the negation of newPassword, so a true argument means the password is
    // already known. returnKeys shows that in this mode a single Return sends. The spaces around "
    // box " test trimming, since returnKeys expects deviceEntered to carry "box".
    auto window = openedWindow();
    window->showDevicePrompt("me@example.com", !newPassword, "  box ");
    return window;
}

} // namespace

// Each slot opens its own window through openedWindow or devicePage, so no widget state carries
// between tests. The coBranding and hamburger-menu singletons are shared, and tests set them
// explicitly.
class tst_WelcomeActions : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other slot, so the UI kit is prepared before any window is built.
    void initTestCase() { UiTestKit::prepare(); }

    void passwordCheck_data()
    {
        QTest::addColumn<bool>("newPassword");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("passwordStyle");
        QTest::addColumn<QString>("confirmationStyle");
        QTest::addColumn<QString>("focus");

        // Six and fifty are the accepted length limits, and the rows with 5 and 51 characters test
        // one step outside each limit.
        const QString six(6, 'a'), fifty(50, 'b');
        // When a length check fails, only the password field gets the Rejected style. The
        // confirmation keeps no style, and focus returns to lePassword.
        QTest::newRow("5 characters") << true << "abcde"
                                      << "abcde" << false << LengthRule << Rejected << ""
                                      << "lePassword";
        QTest::newRow("6 characters") << true << six << six << true << "" << Accepted << Accepted << "leDeviceId";
        QTest::newRow("50 characters") << true << fifty << fifty << true << "" << Accepted << Accepted << "leDeviceId";
        QTest::newRow("51 characters") << true << fifty + "b" << fifty + "b" << false << LengthRule << Rejected << ""
                                       << "lePassword";
        // The test expects an empty confirmation to pass the check and leave the confirmation
        // field unstyled.
        QTest::newRow("empty confirmation") << true << six << "" << true << "" << Accepted << ""
                                            << "leDeviceId";
        // The two strings differ only by the case of one letter, so the comparison must be
        // case-sensitive. Here the error is put on the confirmation field.
        QTest::newRow("differs in case") << true << "secret1"
                                         << "Secret1" << false << Mismatch << Accepted << Rejected
                                         << "lePasswordConfirm";
        // With a known password, the test expects no length or match rules to apply: an empty
        // password with any confirmation is valid, and neither field is styled.
        QTest::newRow("known password, anything") << false << ""
                                                  << "x" << true << ""
                                                  << ""
                                                  << ""
                                                  << "leDeviceId";
    }

    void passwordCheck()
    {
        QFETCH(bool, newPassword);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, valid);
        QFETCH(QString, reason);
        QFETCH(QString, passwordStyle);
        QFETCH(QString, confirmationStyle);
        QFETCH(QString, focus);

        auto window = devicePage(newPassword);
        auto* reasonLabel = part<QLabel>(window.get(), "passwordMatchErrorLbl");
        part<QLineEdit>(window.get(), "lePassword")->setText(password);
        part<QLineEdit>(window.get(), "lePasswordConfirm")->setText(confirmation);
        // Focus is parked on leDeviceId before the check. The expected focus is therefore either
        // the field the check moved it to, or leDeviceId when nothing moved it.
        part(window.get(), "leDeviceId")->setFocus();
        QCOMPARE(window->isEnteredPasswordsValid(), valid);
        // A hidden label counts as empty, so text left in a label that isn't shown does not fail a
        // valid row.
        QCOMPARE(reasonLabel->isVisible() ? reasonLabel->text() : QString(), reason);
        QCOMPARE(part(window.get(), "lePassword")->styleSheet(), passwordStyle);
        QCOMPARE(part(window.get(), "lePasswordConfirm")->styleSheet(), confirmationStyle);
        QCOMPARE(window->focusWidget()->objectName(), focus);
    }

    // Return walks the form the way the keyboard user expects, and sends once.
    void returnKeys()
    {
        auto window = openedWindow();
        QSignalSpy email(window.get(), &Welcome::emailEntered);
        window->showEmailPrompt("");
        QTest::keyClicks(part(window.get(), "leEmail"), "  me@example.com ");
        QTest::keyClick(part(window.get(), "leEmail"), Qt::Key_Return);
        QCOMPARE(email.count(), 1);
        QCOMPARE(email.at(0).at(0).toString(), QString("me@example.com"));

        QSignalSpy device(window.get(), &Welcome::deviceEntered);
        // False means a new password. Return in the first field must move focus to the
        // confirmation instead of emitting deviceEntered.
        window->showDevicePrompt("me@example.com", false, "  box ");
        QTest::keyClicks(part(window.get(), "lePassword"), "secret1");
        QTest::keyClick(part(window.get(), "lePassword"), Qt::Key_Return);
        QCOMPARE(device.count(), 0);
        QCOMPARE(window->focusWidget()->objectName(), QString("lePasswordConfirm"));
        QTest::keyClicks(part(window.get(), "lePasswordConfirm"), "secret1");
        QTest::keyClick(part(window.get(), "lePasswordConfirm"), Qt::Key_Return);
        QCOMPARE(device.count(), 1);

        // Going back through the email prompt before the second device prompt resets the device
        // page between the two flows.
        window->showEmailPrompt("");
        window->showDevicePrompt("me@example.com", true, "  box ");
        QTest::keyClicks(part(window.get(), "lePassword"), "old secret");
        QTest::keyClick(part(window.get(), "lePassword"), Qt::Key_Return);
        QCOMPARE(device.count(), 2);
        // The second emission carries the trimmed device id and the password untouched, inner
        // space included, then true. After sending, the password field is disabled.
        QCOMPARE(device.at(1), QList<QVariant>({"box", "old secret", true}));
        QVERIFY(!part(window.get(), "lePassword")->isEnabled());
    }

    void cancelWhileActivating()
    {
        auto window = openedWindow();
        // The activation state is set before showActivation so the page opens in its activating
        // form with the cancel button.
        window->setActivationState(Activating);
        window->showActivation();
        QStringList order;
        // The lambdas append to order in the sequence the signals fire, which lets the test check
        // the order of the four emissions, not just that each happened.
        connect(window.get(), &Welcome::cancelActivateTriggered, [&] { order << "cancelActivateTriggered"; });
        connect(window.get(), &Welcome::disableStatusShowing, [&] { order << "disableStatusShowing"; });
        connect(window.get(), &Welcome::enableStatusShowing, [&] { order << "enableStatusShowing"; });
        connect(window.get(), &Welcome::welcomeClosed, [&] { order << "closed"; });
        part<QPushButton>(window.get(), "cancelActivationButton")->click();
        QCOMPARE(order,
                 QStringList({"cancelActivateTriggered", "disableStatusShowing", "enableStatusShowing", "closed"}));
        QVERIFY(!window->isVisible());
    }

    // The delay ends; the window closes unless it shows something to act on
    // or a menu is open over it.
    void closeDelay_data()
    {
        // The screen is stored as an int column and cast back to Welcome::ScreenType in
        // closeDelay.
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("menuShown");
        QTest::addColumn<bool>("closes");
        QTest::newRow("secure") << int(Welcome::ScreenSecured) << false << true;
        QTest::newRow("secure, menu open") << int(Welcome::ScreenSecured) << true << false;
        QTest::newRow("activated") << int(Welcome::ScreenActivated) << false << true;
        QTest::newRow("disconnected") << int(Welcome::ScreenDisconnected) << false << false;
        QTest::newRow("common error") << int(Welcome::ScreenCommonError) << false << false;
    }

    void closeDelay()
    {
        QFETCH(int, screen);
        QFETCH(bool, menuShown);
        QFETCH(bool, closes);
        auto window = openedWindow();
        window->showScreen(Welcome::ScreenType(screen), {"Title", "Text"});
        // The hamburger handler is a singleton shared by all rows, so each row sets the menu flag
        // itself rather than relying on an earlier row.
        QOZMHamburgerMenuSignalHandler::inst()->setMenuShown(menuShown);
        // The slot is called directly instead of waiting for the real delay timer.
        window->onCloseDelayIsEnd();
        QCOMPARE(window->isVisible(), !closes);
        // Only the menu rows go on to check that, once the menu closes, the same end of delay does
        // close the secured screen.
        if (!menuShown)
            return;
        QOZMHamburgerMenuSignalHandler::inst()->setMenuShown(false);
        window->onCloseDelayIsEnd();
        QVERIFY(!window->isVisible());
    }

    void progress_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("slowAt");
        QTest::addColumn<int>("slowTick");
        // Columns: the screen, its bar, the starting timer interval, the bar value at which the
        // interval changes, and the slower interval. For configuring, 89 ticks leave the bar at 89
        // at 80 ms, and the 90th tick switches to 450 ms.
        QTest::newRow("configuring") << int(Welcome::ScreenConfiguring) << "progressBar_2" << 80 << 90 << 450;
        QTest::newRow("activating") << int(Welcome::ScreenActivating) << "progressBarActivating" << 140 << 80 << 400;
    }

    void progress()
    {
        QFETCH(int, screen);
        QFETCH(QString, bar);
        QFETCH(int, tick);
        QFETCH(int, slowAt);
        QFETCH(int, slowTick);
        auto window = openedWindow();
        window->showEmailPrompt("");
        window->showScreen(Welcome::ScreenType(screen), {});
        // The bar's object name comes from the data row and is converted to a char pointer for
        // part.
        auto* progressBar = part<QProgressBar>(window.get(), bar.toLatin1().constData());
        auto* timer = window->findChild<QTimer*>("progressTimer");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), tick);
        QCOMPARE(progressBar->value(), 0);
        // Each direct call to progressBarAnimation is expected to raise the bar by exactly one
        // from 0, which is what makes slowAt - 1 the value after the loop.
        for (int i = 1; i < slowAt; ++i)
            window->progressBarAnimation();
        QCOMPARE(progressBar->value(), slowAt - 1);
        QCOMPARE(timer->interval(), tick);
        window->progressBarAnimation();
        QCOMPARE(timer->interval(), slowTick);
        // The loop brings the total to 119 ticks, so the bar must stop at 100 however many extra
        // ticks arrive.
        for (int i = slowAt; i < 120; ++i)
            window->progressBarAnimation();
        QCOMPARE(progressBar->value(), 100);

        // The bar is moved to 40 so the next checks can show that leaving the page sets it to 100
        // and stops the timer. Re-entering resets it to 0 and restarts the timer.
        progressBar->setValue(40);
        window->showEmailPrompt("");
        QVERIFY(!timer->isActive());
        QCOMPARE(progressBar->value(), 100);
        window->showScreen(Welcome::ScreenType(screen), {});
        QCOMPARE(progressBar->value(), 0);
        QVERIFY(timer->isActive());
    }

    void devicePageEntry()
    {
        auto window = devicePage(true);
        auto* password = part<QLineEdit>(window.get(), "lePassword");
        // showIncorrectPassword marks the password field with the errorStyle property, and
        // re-entering the device page must clear it.
        window->showIncorrectPassword(1);
        QCOMPARE(password->property("errorStyle").toString(), QString("on"));
        // The device id is cleared and a password typed so the re-entry checks cover a reset from
        // a dirty page. Focus still goes to leDeviceId.
        part<QLineEdit>(window.get(), "leDeviceId")->clear();
        password->setText("typed");
        window->showEmailPrompt("");
        window->changeStackedWidgetIndex(window->getPageDevice());
        QCOMPARE(password->property("errorStyle").toString(), QString("off"));
        QCOMPARE(password->text(), QString());
        QVERIFY(password->isEnabled());
        QVERIFY(!part(window.get(), "passwordMatchErrorLbl")->isVisible());
        QCOMPARE(window->focusWidget()->objectName(), QString("leDeviceId"));
        // "Create Password" is the title because devicePage(true) opened the page for a new
        // password.
        QCOMPARE(part<QLabel>(window.get(), "label_12")->text(), QString("Create Password"));
    }

    void deviceLimit()
    {
        auto window = openedWindow();
        QSignalSpy management(window.get(), &Welcome::openDeviceManagementPage);
        QSignalSpy retry(window.get(), &Welcome::errorRetry);
        window->showEmailPrompt("");
        // Called as the window spells it.
        window->showManageDivicesForAccount("me@example.com");
        auto* proceed = part<QPushButton>(window.get(), "btnContinue");
        QVERIFY(proceed->isVisible());
        // Continue is shown but stays disabled until manageDevicesBtn has been clicked. One click
        // on Continue emits errorRetry and disables it again.
        QVERIFY(!proceed->isEnabled());
        part<QPushButton>(window.get(), "manageDevicesBtn")->click();
        QCOMPARE(management.count(), 1);
        QCOMPARE(pageOf(window.get(), "deviceLimitReachedSw"), QString("page_8"));
        QVERIFY(proceed->isEnabled());
        proceed->click();
        QCOMPARE(retry.count(), 1);
        QVERIFY(!proceed->isEnabled());
        auto* back = part<QPushButton>(window.get(), "btnBackToEmail_2");
        // The first Back steps the inner stack from page_8 to page_5, and only a second Back
        // leaves for the email page.
        back->click();
        QCOMPARE(pageOf(window.get(), "deviceLimitReachedSw"), QString("page_5"));
        back->click();
        QCOMPARE(pageOf(window.get(), "stackedWidget"), QString("page_email"));
    }

    // A refresh keeps the configured page from moving on by itself, until
    // the page is left.
    void refreshHoldsAutoTransfer()
    {
        auto window = openedWindow();
        auto* autoTransfer = window->findChild<QTimer*>("autoTransferTimer");
        // The value does not fit in a 32-bit int, so the setter must take it as a 64-bit value.
        window->setTrafficNotification(5000000000LL);
        window->showScreen(Welcome::ScreenConfigured, {});
        QVERIFY(autoTransfer->isActive());
        QSignalSpy update(window.get(), &Welcome::updateSubscription);
        // Refresh emits updateSubscription once, stops the auto-transfer timer, shows the
        // refreshing text and disables itself.
        part<QPushButton>(window.get(), "btnRefresh")->click();
        QCOMPARE(update.count(), 1);
        QVERIFY(!autoTransfer->isActive());
        QCOMPARE(part<QLabel>(window.get(), "lbRefreshText")->text(), QString("Refreshing..."));
        QVERIFY(!part(window.get(), "btnRefresh")->isEnabled());
        // Leaving for the ready screen and coming back must restart the timer that the refresh
        // stopped.
        window->showScreen(Welcome::ScreenReady, {});
        window->showScreen(Welcome::ScreenConfigured, {});
        QVERIFY(autoTransfer->isActive());
    }

    void supportMail_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::addColumn<QString>("warning");
        // %1 is filled with the percent-encoded tail that the window appended to the refused
        // address.
        const QString refused = "Refused to open an address outside the program: \"mailto:help@example.com%1\"";
        QTest::newRow("plain") << "help@example.com" << QList<QUrl>{QUrl("mailto:help@example.com")} << "";
        QTest::newRow("plus") << "help+vpn@example.com" << QList<QUrl>{QUrl("mailto:help+vpn@example.com")} << "";
        // A query or a newline in the brand address must open nothing and log the refusal with
        // that part percent-encoded.
        QTest::newRow("body smuggled") << "help@example.com?body=x" << QList<QUrl>{} << refused.arg("%3Fbody=x");
        QTest::newRow("header smuggled") << "help@example.com\nCc: all@example.com" << QList<QUrl>{}
                                         << refused.arg("%0ACc: all@example.com");
        QTest::newRow("empty") << "" << QList<QUrl>{} << "No customer support address to write to";
    }

    void supportMail()
    {
        QFETCH(QString, brand);
        QFETCH(QList<QUrl>, opened);
        QFETCH(QString, warning);
        // The expected warning is registered before the window exists, so it is in place when the
        // click logs it.
        if (!warning.isEmpty())
            QtWarningsFail::expect(QtWarningMsg, warning);
        DesktopRecorder desktop;
        // The brand address is written into the shared coBranding singleton before the window
        // opens, and every row sets it anew.
        QVERIFY(coBranding::inst()->support_email->setStrData(brand, false));
        auto window = openedWindow();
        // Three wrong passwords bring up the page that holds btnEmailCustomerSupport.
        window->showIncorrectPassword(3);
        part<QPushButton>(window.get(), "btnEmailCustomerSupport")->click();
        QCOMPARE(desktop.opened, opened);
    }

    void expiredPage()
    {
        auto window = openedWindow();
        QSignalSpy quickStart(window.get(), &Welcome::quickStartActivated);
        window->showSubscriptionInactive({}, HttpCommandCode::AccountExpired, {});
        auto* guide = part<QLabel>(window.get(), "lbSeeGuide");
        // The signal is emitted directly rather than by clicking. The test expects
        // quickStartActivated for "LINK:quickstart" only, not for "link:elsewhere".
        emit guide->linkActivated("LINK:quickstart");
        emit guide->linkActivated("link:elsewhere");
        QCOMPARE(quickStart.count(), 1);
        // "No thanks" switches expiredSw to privacy_info_2, hides the guide link and shows the buy
        // button.
        part<QPushButton>(window.get(), "btnExpiredNoThanks_2")->click();
        QCOMPARE(pageOf(window.get(), "expiredSw"), QString("privacy_info_2"));
        QVERIFY(!guide->isVisible());
        QVERIFY(part(window.get(), "btnBuy_7")->isVisible());
    }
};

// QTEST_MAIN supplies main with a QApplication. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(tst_WelcomeActions)
#include "tst_WelcomeActions.moc"
