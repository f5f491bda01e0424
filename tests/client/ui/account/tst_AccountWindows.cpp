// The account and password windows as a person sees them, grabbed from a private X server.
#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/UnlimitedSubscription.h"
#include "client/ui/account/Account.h"
#include "client/ui/account/ChangePassword.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/WindowShot.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Each test shows a real window, grabs it with WindowShot, checks which named widgets are visible,
// saves the image and checks the positions of its parts.
class tst_AccountWindows : public QObject
{
    Q_OBJECT

private slots:
    // Sets the short title shown in the grabbed windows.
    void initTestCase()
    {
        UiTestKit::prepare();
        OZDialog::windowTitleShort_ = "Ozmira";
    }

    // Dates here count from the real current time, since the clock is not pinned in this file.
    // Every row shares the common widgets. Metered adds the top-up button, unlimited adds the
    // devices-authorized pair, and expired adds the renewal button as well.
    void account_data()
    {
        QTest::addColumn<SubscriptionPointer>("subscription");
        QTest::addColumn<QStringList>("shown");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList common{"lbLogoImage",      "wgtHmbrgrMenu", "lbAccount", "email",         "deviceName",
                                 "devicesRegNumber", "lbExpiration",  "close",     "btnChngPasswd", "btnAdminPage"};
        // 300 << 20 and 1 << 30 are the same byte figures as 300 * 1024 * 1024 and 1024 * 1024 *
        // 1024.
        QTest::newRow("metered") << SubscriptionPointer(
            new MeteredSubscription("", "Pay as you go", 300 << 20, 1 << 30))
                                 << common + QStringList{"btnTopUpNow"};
        QTest::newRow("unlimited") << SubscriptionPointer(
            new UnlimitedSubscription("Premium year", "Premium", now.addDays(-335), now.addDays(30), 365, 30, 0))
                                   << common + QStringList{"devicesAuth", "devicesAuthNumber"};
        QTest::newRow("expired") << SubscriptionPointer(
            new UnlimitedSubscription("Premium year", "Premium", now.addDays(-400), now.addDays(-35), 365, 0, 0))
                                 << common + QStringList{"devicesAuth", "devicesAuthNumber", "btnSubscriptionExpired"};
    }
    void account()
    {
        QFETCH(SubscriptionPointer, subscription);
        QFETCH(QStringList, shown);
        auto data = QSharedPointer<ClientAuthData>::create();
        Account window;
        window.init(data);
        data->setEmail("user@example.org");
        data->setDevName("Desk in the study");
        data->setDevicesNumber(5, 2);
        data->setSubscription(subscription);
        // A fixed position puts the window in the same place in every shot.
        window.move(200, 150);
        window.display();

        const WindowShot shot(&window);
        // An empty result means the visible widgets match the list exactly.
        QCOMPARE(shot.check(shown), QString());
        QVERIFY(!shot.save().isEmpty());
        // The buttons stand in one row at the bottom, the values right of their names.
        QCOMPARE(shot.rectOf("close").top(), shot.rectOf("btnAdminPage").top());
        QVERIFY(shot.rectOf("email").left() > shot.rectOf("emailLabel").right());
        QVERIFY(shot.rectOf("close").top() > shot.rectOf("lbExpiration").bottom());
        // rectOf gives a null rectangle for a widget that is not shown. Type 0 is true only for
        // the metered row, the one without the devices-authorized number.
        QCOMPARE(shot.rectOf("devicesAuthNumber").isNull(), subscription->type() == 0);
        // The bar with the subscription's action stands apart from the window's buttons.
        const QRect bar = shot.rectOf("lbExpiration").united(shot.rectOf("actionButtonsStack"));
        // At least 10 pixels between the action bar and the window's buttons.
        QVERIFY(shot.rectOf("close").top() - bar.bottom() >= 10);
    }

    // Answer -1 leaves the dialog validating; any other value is passed in as the ErrorReason for
    // a failure.
    void password_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("status");
        QTest::newRow("validating") << -1 << "Validating password";
        QTest::newRow("refused") << int(ChangePassword::Refused) << "The old password is not correct.";
        QTest::newRow("no connection") << int(ChangePassword::ExchangeFailed)
                                       << "Failed to connect to server, please try again";
    }
    void password()
    {
        QFETCH(int, answer);
        QFETCH(QString, status);
        ChangePassword dialog;
        dialog.move(200, 150);
        // Typing the same text into all three fields and clicking starts validation. No service is
        // involved: the failure, if any, is delivered directly by onPasswordValidateFailed.
        dialog.displayChangePassword();
        for (const char* name : {"oldPasswordEdit", "newPasswordEdit", "newPasswordConfirmEdit"})
            QTest::keyClicks(dialog.findChild<QLineEdit*>(name), "secret1");
        QTest::mouseClick(dialog.findChild<QPushButton*>("changePasswordButton"), Qt::LeftButton);
        if (answer >= 0)
            dialog.onPasswordValidateFailed(ChangePassword::ErrorReason(answer), "The old password is not correct.");

        const WindowShot shot(&dialog);
        // After ExchangeFailed the dialog shows the page holding lbSystemError; every other case
        // keeps the steps label.
        const QString page = answer == ChangePassword::ExchangeFailed ? "lbSystemError" : "lbPasswdChngSteps";
        QStringList shown{"lbLogoImage",          "lbCaption",         page,
                          "oldPasswordEdit",      "newPasswordEdit",   "newPasswordConfirmEdit",
                          "changePasswordButton", "lbPassResetStatus", "btnClose"};
        // The progress bar is expected only while validating.
        if (answer < 0)
            shown << "pbPassResetProgress";
        QCOMPARE(shot.check(shown), QString());
        QCOMPARE(dialog.findChild<QLabel*>("lbPassResetStatus")->text(), status);
        QVERIFY(!shot.save().isEmpty());
        // No wide empty band between the form and its button.
        QVERIFY(shot.rectOf("btnClose").top() - shot.rectOf("lbPassResetStatus").bottom() <= 60);
        // The status text is drawn in its colour: green while validating, red after a failure.
        const QImage text = shot.image().copy(shot.rectOf("lbPassResetStatus"));
        // One pixel past either threshold is enough to set its flag. Exactly one flag must come
        // out true: green with no failure, red after one.
        bool green = false, red = false;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x) {
                const QColor c = text.pixelColor(x, y);
                green = green || (c.green() > 120 && c.red() < 60);
                red = red || (c.red() > 180 && c.green() < 80);
            }
        QCOMPARE(green, answer < 0);
        QCOMPARE(red, answer >= 0);
    }
};

QTEST_MAIN(tst_AccountWindows)
#include "tst_AccountWindows.moc"
