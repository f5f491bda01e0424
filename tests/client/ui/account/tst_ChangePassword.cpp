// The password dialog as the user drives it: what it accepts, what it says,
// and when it lets itself be closed.
#include "client/ui/account/ChangePassword.h"
#include "tests/client/ui/UiTestKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// Status style sheets are compared as whole strings, so any change to spacing, case or colour
// value in the dialog breaks every case that checks the colour.
const QString Green = "color: #23702B;";
const QString Red = "color: #C0101A;";
// When both problems are present the dialog reports this text rather than BadLength; the "mismatch
// before length" row below depends on that order.
const QString Mismatch = "The new passwords you have entered do not match, please re-enter them.";
// The 6 and 50 in this text are the bounds that checks_data probes from both sides.
const QString BadLength = "Your password should contain 6 to 50 valid characters.";

} // namespace

// Every case gets a fresh dialog from init and drives it through widgets found by object name.
// Server answers are simulated by calling the result slots directly, so no network is involved.
class tst_ChangePassword : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all cases; titleAndEcho relies on the short title set here, expecting it
    // followed by " - Change Password".
    void initTestCase()
    {
        UiTestKit::prepare();
        OZDialog::windowTitleShort_ = "Ozmira";
    }
    void init()
    {
        // Rebuilding the dialog for each case and row keeps field text, focus and a running change
        // from carrying over; the old dialog was destroyed in cleanup.
        dialog = std::make_unique<ChangePassword>();
        dialog->displayChangePassword();
    }
    void cleanup() { dialog.reset(); }

    // A freshly displayed dialog masks all three fields, keeps the change button disabled and
    // keeps the status label hidden.
    void titleAndEcho()
    {
        QCOMPARE(dialog->windowTitle(), QString("Ozmira - Change Password"));
        for (const char* name : {"oldPasswordEdit", "newPasswordEdit", "newPasswordConfirmEdit"})
            QCOMPARE(edit(name)->echoMode(), QLineEdit::Password);
        QVERIFY(!button("changePasswordButton")->isEnabled());
        QVERIFY(status()->isHidden());
    }

    // Each row after the first leaves exactly one field empty; the button is enabled only when all
    // three hold text, whatever that text is.
    void buttonNeedsAllThree_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all three") << "old"
                                   << "n"
                                   << "c" << true;
        QTest::newRow("no old") << ""
                                << "n"
                                << "c" << false;
        QTest::newRow("no new") << "old"
                                << ""
                                << "c" << false;
        QTest::newRow("no confirmation") << "old"
                                         << "n"
                                         << "" << false;
    }
    void buttonNeedsAllThree()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(bool, enabled);
        // The button state is read straight after the key clicks, so it follows the typed text
        // synchronously.
        type(oldPassword, newPassword, confirmation);
        QCOMPARE(button("changePasswordButton")->isEnabled(), enabled);
    }

    void checks_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("focused");

        // 5 and 51 fall just outside the accepted length and 6 and 50 just inside, so both ends of
        // the range are checked.
        const QString five(5, 'x'), six(6, 'x'), fifty(50, 'x'), fiftyOne(51, 'x');
        QTest::newRow("5 characters") << "old" << five << five << BadLength << "newPasswordEdit";
        QTest::newRow("6 characters") << "old" << six << six << "Validating password"
                                      << "";
        QTest::newRow("50 characters") << "old" << fifty << fifty << "Validating password"
                                       << "";
        QTest::newRow("51 characters") << "old" << fiftyOne << fiftyOne << BadLength << "newPasswordEdit";
        QTest::newRow("mismatch of valid lengths") << "old" << six << "yyyyyy" << Mismatch << "newPasswordEdit";
        QTest::newRow("mismatch before length") << "old" << five << "yyyyy" << Mismatch << "newPasswordEdit";
        // An empty old password gets no message: the status stays hidden and only the focus moves,
        // while the new fields keep their text.
        QTest::newRow("empty old password") << "" << six << six << ""
                                            << "oldPasswordEdit";
    }
    // press() reaches the click handler even while the button is disabled, so the dialog's own
    // checks are exercised for inputs the button would not accept.
    void checks()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, shown);
        QFETCH(QString, focused);
        QSignalSpy started(dialog.get(), &ChangePassword::startPasswordChange);
        type(oldPassword, newPassword, confirmation);
        press();

        QCOMPARE(status()->text(), shown);
        QCOMPARE(status()->isVisible(), !shown.isEmpty());
        // In these rows an empty focus column means the input was accepted and the change started,
        // rather than no focus being expected.
        const bool accepted = focused.isEmpty();
        QCOMPARE(started.count(), accepted ? 1 : 0);
        QCOMPARE(dialog->isProcessing(), accepted);
        if (accepted) {
            // The signal carries the old and the new password only; the confirmation is never
            // passed on.
            QCOMPARE(started.first(), QVariantList({oldPassword, newPassword}));
            QCOMPARE(status()->styleSheet(), Green);
            QVERIFY(progress()->isVisible());
            for (const char* name : {"oldPasswordEdit", "newPasswordEdit", "newPasswordConfirmEdit"})
                QVERIFY(!edit(name)->isEnabled());
            QVERIFY(!button("btnClose")->isEnabled());
            QVERIFY(!button("changePasswordButton")->isEnabled());
            return;
        }
        QCOMPARE(status()->styleSheet(), Red);
        // focusWidget must be the named edit, which proves the dialog moved focus to the field it
        // refused.
        QCOMPARE(dialog->focusWidget(), edit(focused.toLatin1()));
        // Refusing the new password clears both new-password fields; a refusal of the old password
        // leaves them as typed.
        const bool refusedNew = focused == "newPasswordEdit";
        QCOMPARE(edit("newPasswordEdit")->text().isEmpty(), refusedNew);
        QCOMPARE(edit("newPasswordConfirmEdit")->text().isEmpty(), refusedNew);
    }

    // While a change runs nothing closes the dialog, and opening it again shows the same run.
    void runningChangeHoldsTheDialog()
    {
        // While processing, both close() and reject() are ignored and the dialog stays visible.
        type("old", "secret1", "secret1");
        press();
        QVERIFY(dialog->isProcessing());
        dialog->close();
        QVERIFY(dialog->isVisible());
        dialog->reject();
        QVERIFY(dialog->isVisible());

        // Displaying the dialog again during a run keeps its status and typed text instead of
        // resetting them.
        dialog->displayChangePassword();
        QCOMPARE(status()->text(), QString("Validating password"));
        QCOMPARE(edit("newPasswordEdit")->text(), QString("secret1"));
        QVERIFY(!edit("oldPasswordEdit")->isEnabled());

        // A successful validation moves the run to its second step with a new green message, and
        // closing is still refused.
        dialog->onPasswordValidateSuccess();
        QCOMPARE(status()->text(), QString("Changing password"));
        QCOMPARE(status()->styleSheet(), Green);
        dialog->close();
        QVERIFY(dialog->isVisible());
    }

    // kind 0 answers at validation and kind 1 after a successful validation. page is the expected
    // stacked-widget index: 1 when the exchange itself failed, 0 otherwise.
    void answers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("exchangeOk");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("colour");
        // These values match the kind == 0 test in answers.
        enum { Validation = 0, Change = 1 };
        QTest::newRow("validation: no exchange")
            << int(Validation) << false << false << 1 << "Failed to connect to server, please try again" << Red;
        QTest::newRow("validation: refused") << int(Validation) << false << true << 0 << "Wrong password" << Red;
        QTest::newRow("change: no exchange")
            << int(Change) << false << false << 1 << "Failed to connect to server, please try again" << Red;
        QTest::newRow("change: refused") << int(Change) << false << true << 0 << "Wrong password" << Red;
        QTest::newRow("change: done") << int(Change) << true << true << 0 << "Password changed" << Green;
    }
    // Every answer stops the bar and lets the dialog close again.
    void answers()
    {
        QFETCH(int, kind);
        QFETCH(bool, success);
        QFETCH(bool, exchangeOk);
        QFETCH(int, page);
        QFETCH(QString, shown);
        QFETCH(QString, colour);
        type("old", "secret1", "secret1");
        press();
        // The server text is shown as given when an answer arrives; the exchange-failure rows
        // expect the fixed connection message, so the passed text is not shown there.
        const QString text = success ? "Password changed" : "Wrong password";
        if (kind == 0) {
            dialog->onPasswordValidateFailed(exchangeOk ? ChangePassword::Refused : ChangePassword::ExchangeFailed,
                                             text);
        } else {
            dialog->onPasswordValidateSuccess();
            dialog->onPasswordChangeResult(success, exchangeOk, text);
        }
        // Read before Close is clicked, since reopening resets the page to 0.
        QCOMPARE(dialog->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), page);
        QCOMPARE(status()->text(), shown);
        QCOMPARE(status()->styleSheet(), colour);
        QVERIFY(!progress()->isVisible());
        QVERIFY(!dialog->isProcessing());
        QVERIFY(edit("oldPasswordEdit")->isEnabled());
        QVERIFY(button("btnClose")->isEnabled());
        // With the run over, a click on Close hides the dialog, unlike the refused close() during
        // a run.
        QTest::mouseClick(button("btnClose"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());

        // Opened again, the dialog starts afresh on its instructions.
        dialog->displayChangePassword();
        // Reopening after a finished run clears the old password and hides the status, unlike
        // reopening during a run.
        QCOMPARE(dialog->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
        QVERIFY(status()->isHidden());
        QVERIFY(edit("oldPasswordEdit")->text().isEmpty());
    }

    // Each pair is (ticks so far, expected interval). For example, 74 ticks still give 60 ms and
    // the 75th gives 160 ms; 85 gives 500 and 95 gives 1000. At 100 the interval returns to 60
    // while the value stays capped at 100, as checked again at 130. Timeouts are emitted directly,
    // so no real time passes.
    void progressSlowsDown()
    {
        type("old", "secret1", "secret1");
        press();
        auto* timer = dialog->findChild<QTimer*>("progressTimer");
        QVERIFY(timer && timer->isActive());
        const QList<QPair<int, int>> intervals{{1, 60},    {74, 60},   {75, 160}, {84, 160}, {85, 500},
                                               {95, 1000}, {99, 1000}, {100, 60}, {130, 60}};
        int ticks = 0;
        for (const auto& [count, interval] : intervals) {
            for (; ticks < count; ++ticks)
                QMetaObject::invokeMethod(timer, "timeout");
            QCOMPARE(timer->interval(), interval);
            QCOMPARE(progress()->value(), qMin(count, 100));
        }
        // Any answer, including a refusal, stops the timer.
        dialog->onPasswordValidateFailed(ChangePassword::Refused, "no");
        QVERIFY(!timer->isActive());
    }

private:
    // These helpers return null if an object name in the dialog changes, so the calling case then
    // dereferences null.
    QLineEdit* edit(const char* name) const { return dialog->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) const { return dialog->findChild<QPushButton*>(name); }
    QLabel* status() const { return dialog->findChild<QLabel*>("lbPassResetStatus"); }
    QProgressBar* progress() const { return dialog->findChild<QProgressBar*>("pbPassResetProgress"); }

    // keyClicks sends real key events, so the text-change handlers that enable the button run. It
    // also appends to existing text, and an empty string types nothing.
    void type(const QString& oldPassword, const QString& newPassword, const QString& confirmation)
    {
        QTest::keyClicks(edit("oldPasswordEdit"), oldPassword);
        QTest::keyClicks(edit("newPasswordEdit"), newPassword);
        QTest::keyClicks(edit("newPasswordConfirmEdit"), confirmation);
    }
    // The button takes a click only with all three fields filled; the dialog's
    // own checks cover the rest all the same.
    void press()
    {
        // A click goes through the button when it is enabled; otherwise the slot is invoked by
        // name, so the name must match the dialog's slot.
        QPushButton* change = button("changePasswordButton");
        if (change->isEnabled())
            QTest::mouseClick(change, Qt::LeftButton);
        else
            QMetaObject::invokeMethod(dialog.get(), "on_changePasswordButton_clicked");
    }

    // Created in init and destroyed in cleanup; every helper above dereferences it.
    std::unique_ptr<ChangePassword> dialog;
};

QTEST_MAIN(tst_ChangePassword)
#include "tst_ChangePassword.moc"
