// The main window's screens as a person sees them, grabbed from a private X server.
#include "client/app/Welcome.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/WindowShot.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Each test builds a fresh Welcome window, starts its opening (and, in all but
// firstConfiguringScreen, finishes it), moves it to 100,60 and shows it, then grabs a WindowShot.
// The tests expect save() to give a non-empty path and check() to give an empty string for the
// widget names listed.
class tst_WelcomeWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so every window below is built after the kit is
    // prepared.
    void initTestCase() { UiTestKit::prepare(); }

    // Each row gives a screen, the arguments for showScreen, the widget names the shot must find,
    // an optional panel and the colour expected inside its lower corners. An empty panel means the
    // colour column is not read.
    void screens_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QList<QVariant>>("args");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QColor>("colour");

        // Shared by the first four rows only; the expired row lists its own names, with only the
        // logo in common.
        const QStringList header{"lbLogoImage", "lbWelcome", "lbWelcomeText"};
        // The activated row passes one flag to showScreen; the expired row passes a flag and three
        // texts.
        QTest::newRow("activated") << int(Welcome::ScreenActivated) << QList<QVariant>{false}
                                   << header + QStringList{"label_7"} << "widgetEncrypted" << QColor("#0EA34B");
        QTest::newRow("activating") << int(Welcome::ScreenActivating) << QList<QVariant>{}
                                    << header + QStringList{"label_31", "lbConnecting", "cancelActivationButton"}
                                    << "widgetActivating" << QColor("#EDC43B");
        QTest::newRow("secure") << int(Welcome::ScreenSecured) << QList<QVariant>{}
                                << header + QStringList{"label_5", "lbNoSecureIsNeeded"} << "widgetSecure"
                                << QColor("#1371B7");
        // The empty panel skips the corner check, so the invalid QColor() is never compared.
        QTest::newRow("disconnected") << int(Welcome::ScreenDisconnected) << QList<QVariant>{}
                                      << header + QStringList{"label_9", "label_20", "btnRunConnectivityTest"} << ""
                                      << QColor();
        QTest::newRow("expired") << int(Welcome::ScreenExpired)
                                 << QList<QVariant>{false, "Your subscription has expired", "Renew to stay protected.",
                                                    "Buy now"}
                                 << QStringList{"lbLogoImage", "expiredHeaderLbl_2", "buyInfoLbl_2",
                                                "btnBuy_6",    "expiredFooterLbl_2", "lbSeeGuide"}
                                 << "" << QColor();
    }

    void screens()
    {
        QFETCH(int, screen);
        QFETCH(QList<QVariant>, args);
        QFETCH(QStringList, shown);
        QFETCH(QString, panel);
        QFETCH(QColor, colour);

        // Both steps of the opening run before showScreen, as in every test that shows a later
        // screen.
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        window.setActivatingServer(QStringLiteral("Frankfurt"));
        window.showScreen(Welcome::ScreenType(screen), args);
        // The grab comes after showScreen, so it records the row's screen and not the opening one.
        const WindowShot shot(&window);
        const QString saved = shot.save();
        QVERIFY(!saved.isEmpty());
        QCOMPARE(shot.check(shown), QString());
        // On failure the message is the saved path, so the image of the narrow window can be
        // found.
        QVERIFY2(shot.image().width() >= 465, qPrintable(saved));
        if (!panel.isEmpty()) {
            const QRect area = shot.rectOf(panel);
            QVERIFY(!area.isNull());
            // The two samples sit 3 pixels inside the panel's lower corners. For bottomLeft (x,
            // y), adding (3, -3) gives (x+3, y-3); for bottomRight (x, y), subtracting (3, 3)
            // gives (x-3, y-3). Both stay off the panel's edge pixels.
            QCOMPARE(shot.colourAt(area.bottomLeft() + QPoint(3, -3)), colour);
            QCOMPARE(shot.colourAt(area.bottomRight() - QPoint(3, 3)), colour);
        }
    }

    // The first screen of a start, shown before the service was asked anything:
    // configuring, with no word of a service that cannot be reached.
    void firstConfiguringScreen()
    {
        Welcome window;
        // Only the first step of the opening runs, so the window is still on its first screen.
        window.startInitialOpening();
        window.move(100, 60);
        window.show();
        const WindowShot shot(&window);
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.check({"titleLabel_3"}), QString());
        // A null rect from rectOf is read here as the widget not appearing in the shot.
        QVERIFY(shot.rectOf(QStringLiteral("lbServiceUnreachable")).isNull());
        QVERIFY(shot.rectOf(QStringLiteral("btnTryAgainConfiguring")).isNull());
    }

    // While the service cannot be reached, the configuring screen says so under
    // its progress, with a Try Again that asks at once; once the service
    // answers, the screen is as before.
    void serviceUnreachableWhileConfiguring()
    {
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        // The spy is made before the reachability change and the click, so only the click's
        // emission can be counted, and exactly one is expected.
        QSignalSpy asked(&window, &Welcome::askServiceNow);
        window.setServiceReachable(false);
        const WindowShot shot(&window);
        QVERIFY(!shot.save().isEmpty());
        // Not the progress bar: a busy bar's moving block may be out of sight in
        // the one frame the shot takes.
        QCOMPARE(shot.check({"titleLabel_3", "lbServiceUnreachable", "btnTryAgainConfiguring"}), QString());
        // The button is kept, so the same object can be checked for being hidden after the service
        // answers.
        auto* const tryAgain = window.findChild<QPushButton*>(QStringLiteral("btnTryAgainConfiguring"));
        QCOMPARE(tryAgain->text(), QStringLiteral("Try Again"));
        QTest::mouseClick(tryAgain, Qt::LeftButton);
        QCOMPARE(asked.count(), 1);

        // The checks after this point read widget visibility directly and take no new shot.
        window.setServiceReachable(true);
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lbServiceUnreachable"))->isVisible());
        QVERIFY(!tryAgain->isVisible());
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("titleLabel_3"))->isVisible());
    }

    // A common error of three lines, as the refusal of a reply too large is,
    // stands whole on its page once the window has taken the page's size.
    void commonErrorTextIsWhole()
    {
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        window.showScreen(Welcome::ScreenCommonError,
                          {"Reply too large",
                           "Ozmira cannot use the service's reply to \"init\": it is larger than "
                           "32 MB. Please contact Customer Support."});
        // Layout requests are posted events; delivering them now lets the window take the page's
        // size before the grab, where otherwise the label could still have its old height.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const WindowShot shot(&window);
        QVERIFY(!shot.save().isEmpty());
        const QRect area = shot.rectOf(QStringLiteral("lbCommonError"));
        QVERIFY(!area.isNull());
        // The label's whole rect lies inside the image, so no part of the text is cropped by the
        // window edge.
        QVERIFY(shot.image().rect().contains(area));
        const auto* const label = window.findChild<QLabel*>(QStringLiteral("lbCommonError"));
        // heightForWidth gives the height the label's text needs at the width it got. An area at
        // least that tall means no line is cut off. The failure message shows the height it had.
        QVERIFY2(area.height() >= label->heightForWidth(area.width()), qPrintable(QString::number(area.height())));
        // The close button starts at or below the label's last row, so it cannot cover the text.
        QVERIFY(shot.rectOf(QStringLiteral("btnCloseCommonError")).top() >= area.bottom());
    }

    // The service refused the password: its field wears the red frame.
    void passwordErrorFrame()
    {
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        window.showDevicePrompt(QStringLiteral("me@example.com"), true, QStringLiteral("box"));
        window.showIncorrectPassword(1);
        QWidget* password = window.findChild<QWidget*>(QStringLiteral("lePassword"));
        // The window is made active first, so the focus given to the field next lands in an active
        // window before the grab.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        password->setFocus();
        const WindowShot shot(&window);
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.check({"lePassword", "passwordMatchErrorLbl", "leDeviceId"}), QString());
        const QRect field = shot.rectOf(QStringLiteral("lePassword"));
        // One sample is on the field's top edge at its centre column and one on its left edge at
        // its centre row; both must be the frame colour.
        QCOMPARE(shot.colourAt(QPoint(field.center().x(), field.top())), QColor("#FD3737"));
        QCOMPARE(shot.colourAt(QPoint(field.left(), field.center().y())), QColor("#FD3737"));
    }

    // The data amount's refresh button is its small icon, not a bar.
    void refreshButton()
    {
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        window.showScreen(Welcome::ScreenConfigured, {false, true});
        // 300 << 20 is 300 × 1,048,576, which is 314,572,800.
        window.setTrafficNotification(300 << 20);
        const WindowShot shot(&window);
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.check({"lbDataRemaining", "lbRefreshText", "btnRefresh"}), QString());
        // A 17 × 17 rect means the button is drawn at icon size and not stretched into a bar.
        QCOMPARE(shot.rectOf("btnRefresh").size(), QSize(17, 17));
    }

    // Both pages of the expired screen offer to buy.
    void expiredBuyButtons()
    {
        Welcome window;
        window.startInitialOpening();
        window.finishInitialOpening();
        window.move(100, 60);
        window.show();
        window.showSubscriptionInactive({}, HttpCommandCode::AccountExpired, {});
        const WindowShot first(&window);
        const QString saved = first.save();
        QVERIFY(!saved.isEmpty());
        QCOMPARE(first.check({"expiredHeaderLbl_2", "buyInfoLbl_2", "btnBuy_6", "btnExpiredNoThanks_2"}), QString());
        // The click moves to the second page, and the second shot is taken after it.
        window.findChild<QPushButton*>(QStringLiteral("btnExpiredNoThanks_2"))->click();
        const WindowShot second(&window);
        // The copy is edited and saved stays unchanged, so a first image ending in "x.png" gets a
        // second image ending in "x-no-thanks.png" beside it.
        QVERIFY(second.saveTo(QString(saved).replace(".png", "-no-thanks.png")));
        QCOMPARE(second.check({"btnBuy_7", "expiredFooterLbl_2"}), QString());
    }
};

// Creates the application object and runs the private slots in declaration order, with screens
// once per data row.
QTEST_MAIN(tst_WelcomeWindow)
#include "tst_WelcomeWindow.moc"
