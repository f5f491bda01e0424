/*
 * Tests the hamburger menu panel of header windows by driving the shared relay returned by
 * Relay::inst() and reading back each HeaderWindow's buttons, icons and visibility. The string
 * given to HeaderWindow names the window the panel sits in, and the panel keeps that window's own
 * button off. initTestCase must run first: it points the app folders at temporary directories and
 * packs a German catalogue that followsTheLanguage switches to. Every open panel sees whatever one
 * call sets on the relay, which oneCloseHidesEveryPanel and relayLivesWithItsPanels check
 * directly.
 */
#include "client/i18n/I18n.h"
#include "client/i18n/ImageCache.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "tests/client/i18n/PackFixture.h"
#include "tests/client/ui/HeaderWindow.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/QtWarningsFail.h"

#include "client/api/Folders.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Relay = QOZMHamburgerMenuSignalHandler;

// Listed in the panel's form order; enabledButtons walks this array, so it fixes the order of
// every expected list in enablingRules_data.
const char* const Buttons[] = {"btnActivateHmbrgr", "btnStatus", "btnUsage", "btnSettings",
                               "btnAccount",        "btnHelp",   "btnAbout", "btnQuit"};

// The names of the enabled buttons of the window's panel, in form order.
QStringList enabledButtons(const HeaderWindow& window)
{
    QStringList names;
    // Reads isEnabled, not visibility, so a hidden but enabled button still counts.
    for (const char* name : Buttons)
        if (window.button(name)->isEnabled())
            names << QString::fromLatin1(name);
    return names;
}

QImage imageOf(const QString& path)
{
    // Both sides of an image comparison are brought to the same premultiplied format, so a
    // pixel-equal image is not reported as different because of its format.
    return QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class tst_QOZMHamburgerMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The packer reports what it packed as critical lines; packing is no part of the test.
        QVERIFY(m_app.isValid() && m_data.isValid());
        // The folders are set before the I18n paths below are asked for, and the temporary
        // directories live as long as the test object.
        Folders::setAppFolder(m_app.path());
        Folders::setAppDataFolder(m_data.path());
        QVERIFY(QDir().mkpath(I18n::getTranslationsDir()));
        // Packs the German catalogue into the "de" language container so a later switch to German
        // finds its translations.
        QVERIFY(PackFixture::packTree(I18n::getLangContainerPath("de"),
                                      {{"translation.qm", PackFixture::readFile(OZM_GERMAN_CATALOGUE)}}));
        UiTestKit::prepare();
        // Registers ActivationState with the meta-type system, which Qt needs before the type can
        // travel through QVariant or queued connections.
        qRegisterMetaType<ActivationState>();
    }

    void stateTable_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("status");
        // The state is given as a raw number and cast to ActivationState in stateTable; states 0
        // to 2 all offer Activate with the same icon, and only the status icon tells them apart.
        QTest::newRow("Disconnected") << 0 << "Activate"
                                      << "ActivateIcon"
                                      << "trayDisconnected";
        QTest::newRow("StateSecure") << 1 << "Activate"
                                     << "ActivateIcon"
                                     << "traySecure";
        QTest::newRow("Deactivated") << 2 << "Activate"
                                     << "ActivateIcon"
                                     << "trayDeactivated";
        QTest::newRow("Activating") << 3 << "Stop activating"
                                    << "DeactivateIcon"
                                    << "trayTransition";
        QTest::newRow("Activated") << 4 << "Deactivate"
                                   << "DeactivateIcon"
                                   << "trayActivated";
    }
    void stateTable()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QString, status);
        HeaderWindow window("Status");
        window.show();
        QPushButton* activate = window.button("btnActivateHmbrgr");
        auto* statusIcon = window.panel()->findChild<QLabel*>("iconStatusHmenu");
        // The relay is shared, so this call alone updates the panel of the window built above.
        Relay::inst()->onHmbrgrMenuActStateChngd(ActivationState(state));
        QCOMPARE(activate->text(), text);
        QCOMPARE(activate->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 imageOf(":/Images/" + icon + ".png"));
        // The expected status image is loaded through ImageCache at the label's own size, the same
        // way the label's pixmap was produced, so both images match pixel for pixel.
        QCOMPARE(statusIcon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 ImageCache::loadPixmap(":/Images/" + status + ".png", statusIcon->size())
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QVERIFY(!activate->isHidden());

        // Deactivating hides the button and keeps its look; the next state brings it back.
        Relay::inst()->onHmbrgrMenuActStateChngd(Deactivating);
        QVERIFY(activate->isHidden());
        QCOMPARE(activate->text(), text);
        // A value outside the named states must bring the button back and keep the text it had
        // before Deactivating hid it.
        Relay::inst()->onHmbrgrMenuActStateChngd(ActivationState(9));
        QVERIFY(!activate->isHidden());
        QCOMPARE(activate->text(), text);
    }

    void activateButtonFollowsTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("emitted");
        // emitted names the one relay signal a click on the activate button should raise; an empty
        // string means none, as for Deactivating (5).
        QTest::newRow("Disconnected") << 0 << "hmbrgrActivate";
        QTest::newRow("StateSecure") << 1 << "hmbrgrActivate";
        QTest::newRow("Deactivated") << 2 << "hmbrgrActivate";
        QTest::newRow("Activating") << 3 << "hmbrgrCancelActivate";
        QTest::newRow("Activated") << 4 << "hmbrgrDeactivate";
        QTest::newRow("Deactivating") << 5 << "";
    }
    void activateButtonFollowsTheState()
    {
        QFETCH(int, state);
        QFETCH(QString, emitted);
        HeaderWindow window("Status");
        window.show();
        // The menu is opened first so the test can also check that the click closes it.
        window.header()->showMenu();
        const auto relay = Relay::inst();
        // Turns the buttons on, because earlier tests may have left them disabled on the shared
        // relay.
        relay->enableAllMenus();
        relay->onHmbrgrMenuActStateChngd(ActivationState(state));
        QStringList seen;
        // The spies are created after the state change, so only what the click emits is counted.
        QSignalSpy activated(relay.data(), &Relay::hmbrgrActivate);
        QSignalSpy cancelled(relay.data(), &Relay::hmbrgrCancelActivate);
        QSignalSpy deactivated(relay.data(), &Relay::hmbrgrDeactivate);
        window.button("btnActivateHmbrgr")->click();
        if (!activated.isEmpty())
            seen << "hmbrgrActivate";
        if (!cancelled.isEmpty())
            seen << "hmbrgrCancelActivate";
        if (!deactivated.isEmpty())
            seen << "hmbrgrDeactivate";
        // Comparing whole lists also proves that no second signal was raised.
        QCOMPARE(seen, emitted.isEmpty() ? QStringList() : QStringList{emitted});
        QVERIFY(!window.header()->isMenuVisible());
    }

    void commandsReachTheRelay()
    {
        HeaderWindow window("Base");
        const auto relay = Relay::inst();
        relay->enableAllMenus();
        // Status and Usage need initialisation and Account needs the account flag (see
        // enablingRules), so all three calls are made before every button is clicked.
        relay->setInitializationDependentMenusEnabled(true);
        relay->setAccountMenuEnabled(true);
        const QList<QPair<const char*, void (Relay::*)()>> commands{
            {"btnStatus", &Relay::hmbrgrStatus},     {"btnUsage", &Relay::hmbrgrUsage},
            {"btnSettings", &Relay::hmbrgrSettings}, {"btnAccount", &Relay::hmbrgrAccount},
            {"btnHelp", &Relay::hmbrgrHelp},         {"btnAbout", &Relay::hmbrgrAbout},
            {"btnQuit", &Relay::hmbrgrQuit}};
        for (const auto& command : commands) {
            QSignalSpy spy(relay.data(), command.second);
            // The menu is reopened for each command because each click is expected to close it.
            window.header()->showMenu();
            window.button(command.first)->click();
            // The button name is the failure message, so a failing row names its button.
            QVERIFY2(spy.count() == 1, command.first);
            QVERIFY(!window.header()->isMenuVisible());
        }
    }

    void enablingRules_data()
    {
        QTest::addColumn<QString>("window");
        // calls is a space-separated list of relay calls that enablingRules applies in order.
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QStringList>("enabled");
        // With no calls made, only Activate, About and Quit are on.
        QTest::newRow("built") << "Status"
                               << "" << QStringList{"btnActivateHmbrgr", "btnAbout", "btnQuit"};
        // The account flag turns Account on, but the Settings window keeps Settings off.
        QTest::newRow("settings keeps its own button off")
            << "Settings"
            << "account" << QStringList{"btnActivateHmbrgr", "btnAccount", "btnAbout", "btnQuit"};
        QTest::newRow("account keeps its own button off")
            << "Account"
            << "account" << QStringList{"btnActivateHmbrgr", "btnSettings", "btnAbout", "btnQuit"};
        QTest::newRow("initialised, in the help window")
            << "MainHelp"
            << "init" << QStringList{"btnActivateHmbrgr", "btnStatus", "btnUsage", "btnAbout", "btnQuit"};
        // enableAllMenus turns on every button except the About window's own.
        QTest::newRow("enableAll keeps the about window's own off")
            << "About"
            << "account init all" << QStringList{"btnActivateHmbrgr", "btnStatus", "btnUsage", "btnSettings",
                                                 "btnAccount",        "btnHelp",   "btnQuit"};
        // disableAllMenus turns Activate and the rest off but leaves Account as
        // setAccountMenuEnabled set it.
        QTest::newRow("disableAll leaves Account on") << "Status"
                                                      << "account disable" << QStringList{"btnAccount"};
        QTest::newRow("disableAll leaves Account off") << "Status"
                                                       << "disable" << QStringList{};
        // enableErrorSuitableMenus leaves only Quit on, even after enableAllMenus.
        QTest::newRow("error: only Quit") << "Base"
                                          << "account init all error" << QStringList{"btnQuit"};
    }
    void enablingRules()
    {
        QFETCH(QString, window);
        QFETCH(QString, calls);
        QFETCH(QStringList, enabled);
        HeaderWindow dialog(window);
        const auto relay = Relay::inst();
        // Activated is set first so the check at the end can see disabling or the error state
        // bring the text back to Activate.
        relay->onHmbrgrMenuActStateChngd(Activated);
        for (const QString& call : calls.split(' ', Qt::SkipEmptyParts)) {
            if (call == "account")
                relay->setAccountMenuEnabled(true);
            else if (call == "init")
                relay->setInitializationDependentMenusEnabled(true);
            else if (call == "all")
                relay->enableAllMenus();
            else if (call == "disable")
                relay->disableAllMenus();
            else if (call == "error")
                relay->enableErrorSuitableMenus();
        }
        QCOMPARE(enabledButtons(dialog), enabled);
        // "disable" and "error" are matched as substrings of the calls string.
        if (calls.contains("disable") || calls.contains("error"))
            QCOMPARE(dialog.button("btnActivateHmbrgr")->text(), QString("Activate"));
    }

    void oneCloseHidesEveryPanel()
    {
        HeaderWindow first("Status");
        HeaderWindow second("Settings");
        first.show();
        second.show();
        first.header()->showMenu();
        second.header()->showMenu();
        // The relay tracks whether a menu is shown across all panels.
        QVERIFY(Relay::inst()->isMenuShown());
        // Closing through the first window must hide the second window's panel too and clear the
        // relay's shown flag.
        first.button("btnClose_Text")->click();
        QVERIFY(!first.header()->isMenuVisible());
        QVERIFY(!second.header()->isMenuVisible());
        QVERIFY(!Relay::inst()->isMenuShown());
    }

    void panelCoversItsWindow()
    {
        HeaderWindow window("Usage");
        QSignalSpy shown(window.header(), &QOZMHamburgerMenuWidget::aboutToShow);
        QSignalSpy hidden(window.header(), &QOZMHamburgerMenuWidget::aboutToHide);
        window.show();
        // The window is made active so the Escape key and focus reach it.
        QApplication::setActiveWindow(&window);
        // A click on the MENU label opens the panel.
        QTest::mouseClick(window.header()->findChild<QLabel*>("lbHmbrgrMenuText"), Qt::LeftButton);
        QVERIFY(window.header()->isMenuVisible());
        QCOMPARE(shown.count(), 1);
        // The panel covers the whole window and follows its resizes.
        QCOMPARE(window.panel()->geometry(), window.rect());
        window.resize(520, 610);
        QCOMPARE(window.panel()->geometry(), QRect(0, 0, 520, 610));
        // Opening the panel moves focus to its close button.
        QCOMPARE(QApplication::focusWidget(), window.button("btnClose_Text"));

        // Escape closes only the panel; the window stays visible.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.header()->isMenuVisible());
        QVERIFY(window.isVisible());
        QCOMPARE(hidden.count(), 1);

        QTest::mouseClick(window.header()->menuLabel(), Qt::LeftButton);
        QVERIFY(window.header()->isMenuVisible());
        // Hiding the window hides its panel as well.
        window.hide();
        QVERIFY(!window.header()->isMenuVisible());
    }

    void clickOnTheClearPartCloses()
    {
        HeaderWindow window("Usage");
        window.show();
        window.header()->showMenu();
        // The transparent part of the panel closes it on a click.
        QTest::mouseClick(window.panel()->findChild<QWidget*>("transparent_space"), Qt::LeftButton);
        QVERIFY(!window.header()->isMenuVisible());
    }

    void hoverSetsFocusedProperty()
    {
        HeaderWindow window("Status");
        window.show();
        QApplication::setActiveWindow(&window);
        // Makes Status and Usage eligible, so only the window's own rule keeps Status off.
        Relay::inst()->setInitializationDependentMenusEnabled(true);
        window.header()->showMenu();
        QWidget* row = window.panel()->findChild<QWidget*>("wgetStatus");
        QPushButton* status = window.button("btnStatus");
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &enter);
        // Status is this window's own button and stays off, so the row does not light up.
        QVERIFY(!row->property("focused").isValid());
        QPushButton* usage = window.button("btnUsage");
        // Enter on an enabled button sets its "focused" property to "on" and gives it focus; Leave
        // sets it to "off".
        QApplication::sendEvent(usage, &enter);
        QCOMPARE(usage->property("focused").toString(), QString("on"));
        QCOMPARE(QApplication::focusWidget(), usage);
        QApplication::sendEvent(usage, &leave);
        QCOMPARE(usage->property("focused").toString(), QString("off"));
        QVERIFY(!status->isEnabled());
    }

    void relayLivesWithItsPanels()
    {
        // QPointer clears itself when the relay is deleted, which the check after the scope relies
        // on.
        QPointer<Relay> relay;
        {
            HeaderWindow first("Status");
            auto second = std::make_unique<HeaderWindow>("Usage");
            relay = Relay::inst().data();
            QVERIFY(relay);
            // Destroying one of two windows leaves the same relay in place.
            second.reset();
            QCOMPARE(Relay::inst().data(), relay.data());
        }
        // Once the last window with a panel is gone, the relay is deleted, yet inst() still
        // returns one afterwards.
        QVERIFY(!relay);
        QVERIFY(Relay::inst());
    }

    void followsTheLanguage()
    {
        HeaderWindow window("Status");
        // Disconnected gives the Activate text, which is then checked in both languages.
        Relay::inst()->onHmbrgrMenuActStateChngd(Disconnected);
        // Each switch reports the locales it sets: the default first, then the chosen one.
        for (const char* code : {"en", "de", "en"})
            QtWarningsFail::expect(QtCriticalMsg, QStringLiteral("[I18n] App locale was was set to %1").arg(code));
        I18n::instance()->setLanguage("de");
        // Delivers the posted LanguageChange events now so the panel retranslates before the
        // checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(window.button("btnActivateHmbrgr")->text(), QString("Aktivieren"));
        QCOMPARE(window.button("btnClose_Text")->text(), QString("MENÜ"));
        QCOMPARE(window.header()->findChild<QLabel*>("lbHmbrgrMenuText")->text(), QString("MENÜ"));
        QCOMPARE(window.button("btnQuit")->text(), QString("Beenden"));
        I18n::instance()->setLanguage("en");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(window.button("btnActivateHmbrgr")->text(), QString("Activate"));
        QCOMPARE(window.button("btnQuit")->text(), QString("Quit"));
        I18n::drop();
    }

private:
    QTemporaryDir m_app;
    QTemporaryDir m_data;
};

QTEST_MAIN(tst_QOZMHamburgerMenu)
#include "tst_QOZMHamburgerMenu.moc"
