// The status window over the state feed, the network reports and the location
// feed, as a person would see it change.
#include "client/ui/status/Status.h"
#include "client/ui/status/platform/fake/CountingWarningSound.h"
#include "client/ui/status/platform/fake/ScriptedWifiNameProbe.h"
#include "tests/client/ui/UiTestKit.h"

#include "client/link/NetworkCtlClient.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The backend's network reports: physical state, secured, enabled, type, Wi-Fi name, its security, adapter, power.
const QStringList WiredUnsecured{"0", "0", "1", "Wired connection", "", "0", "1", "0"};
// Differs from WiredUnsecured only in the secured field. The pages rows map it to banner page 4
// under StateSecure.
const QStringList WiredSecured{"0", "1", "1", "Wired connection", "", "0", "1", "0"};
// A wireless network that is not secured. Under Deactivated it draws the red page 5 and sets off
// the warning tone.
const QStringList OpenWifi{"0", "0", "1", "Unencrypted wireless", "Airport Free", "1", "1", "1"};
// Secured Wi-Fi. Under Deactivated it gives the blue page 4 and a grey SSID, which is how
// insecureWifiWarnsOnce sees the warning end.
const QStringList HomeWifi{"0", "1", "1", "WPA/2 wifi encryption", "Home", "4", "1", "1"};

// Takes the report by value so the shared constants stay as they are. Index 4 is the Wi-Fi name,
// and the wifiName rows empty it to make the window ask the probe.
QStringList withWifiName(QStringList report, const QString& name)
{
    report[4] = name;
    return report;
}

} // namespace

// Each test function gets a fresh Status from init, built with a scripted Wi-Fi name probe and a
// counting warning sound whose counters are read back. Network reports reach the window through
// the detached NetworkCtlClient instance via takeReport. State and location changes go straight
// into Status.
class tst_Status : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any test function and before the first init.
    void initTestCase() { UiTestKit::prepare(); }
    void init();
    void cleanup();

    void pages_data();
    void pages();
    void repeatsDoNotShowAgain_data();
    void repeatsDoNotShowAgain();
    void timeConnected();
    void insecureWifiWarnsOnce();
    void locationWhileActivating();
    void activatingServer();
    void closesItselfOnlyWhenItOpenedItself();
    void notBlinkSuppressesOnlyTheAutomaticShow();
    void showingItselfClosesNoOtherDialog();
    void closingTellsTheShell_data();
    void closingTellsTheShell();
    void wifiName_data();
    void wifiName();
    void withoutNetworkClient();

private:
    // A new window over the network the client holds now.
    void makeWindow();
    // Children are looked up by object name, so these helpers depend on the names the window gives
    // its widgets.
    QLabel* label(const char* name) const { return status->findChild<QLabel*>(name); }
    QStringList signalsOfClick(QPushButton* button);
    QTimer* timer(const char* name) const { return status->findChild<QTimer*>(name); }
    // The current page index of the named stack: swTop holds the coloured banner, swBottom the
    // button row.
    int page(const char* stack) const { return status->findChild<QStackedWidget*>(stack)->currentIndex(); }

    // Owned here so that cleanup and makeWindow control when the window dies relative to the
    // client instance.
    std::unique_ptr<Status> status;
    // Non-owning pointers into objects whose ownership moves into the Status. They stay valid only
    // while that window lives, and makeWindow resets them each time.
    ScriptedWifiNameProbe* probe = nullptr;
    CountingWarningSound* sound = nullptr;
};

void tst_Status::init()
{
    // The client must exist before makeWindow, since a new window is built over the network the
    // client holds.
    NetworkCtlClient::initDetachedInstance(nullptr);
    // A static flag that one test turns on. Clearing it here and in cleanup keeps it from carrying
    // into other tests.
    OZDialog::notBlinkVudevo_ = false;
    makeWindow();
}

void tst_Status::cleanup()
{
    // The window is destroyed before the client instance it was built over is dropped.
    status.reset();
    NetworkCtlClient::dropInstance();
    OZDialog::notBlinkVudevo_ = false;
}

void tst_Status::makeWindow()
{
    auto scripted = std::make_unique<ScriptedWifiNameProbe>();
    auto counting = std::make_unique<CountingWarningSound>();
    // The raw pointers are taken before the unique_ptrs are moved into Status, since get() on a
    // moved-from pointer returns null.
    probe = scripted.get();
    sound = counting.get();
    // The old window goes first, so two Status objects never exist at the same time.
    status.reset();
    status = std::make_unique<Status>(nullptr, std::move(scripted), std::move(counting));
}

void tst_Status::pages_data()
{
    // banner and bottom are page indexes in swTop and swBottom. For example, the Activated row
    // expects pages 2 and 2, "Virtual" captions, and a click sending deactivate() and then
    // disableStatusShowing().
    QTest::addColumn<QStringList>("network");
    QTest::addColumn<ActivationState>("state");
    QTest::addColumn<int>("banner");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<QString>("locationCaption");
    QTest::addColumn<QStringList>("buttonSignals");
    const QStringList activate{"activate()"};
    // Deactivate and cancel are always followed by disableStatusShowing(); activate sends nothing
    // after it.
    const QStringList deactivate{"deactivate()", "disableStatusShowing()"};
    const QStringList cancel{"cancelActivate()", "disableStatusShowing()"};
    QTest::newRow("disconnected") << WiredUnsecured << Disconnected << 6 << 0 << "Location" << activate;
    QTest::newRow("secure") << WiredSecured << StateSecure << 4 << 0 << "Location" << activate;
    QTest::newRow("deactivated on wire") << WiredUnsecured << Deactivated << 0 << 0 << "Location" << activate;
    // Under Deactivated the banner depends on the network alone: wired unsecured gives 0, secured
    // Wi-Fi 4, open Wi-Fi 5.
    QTest::newRow("deactivated, secured: blue") << HomeWifi << Deactivated << 4 << 0 << "Location" << activate;
    QTest::newRow("deactivated, open Wi-Fi: red") << OpenWifi << Deactivated << 5 << 0 << "Location" << activate;
    QTest::newRow("activating") << WiredUnsecured << Activating << 1 << 1 << "Location" << cancel;
    QTest::newRow("activated") << WiredUnsecured << Activated << 2 << 2 << "Virtual Location" << deactivate;
    QTest::newRow("deactivating") << WiredUnsecured << Deactivating << 3 << 2 << "Location" << deactivate;
}

// Each state's banner and the one button that fits it; the Server row never shows.
void tst_Status::pages()
{
    QFETCH(QStringList, network);
    QFETCH(ActivationState, state);
    QFETCH(int, banner);
    QFETCH(int, bottom);
    QFETCH(QString, locationCaption);
    QFETCH(QStringList, buttonSignals);
    // The three Deactivated rows differ only in the report, so the report has to be in place
    // before the state is set.
    NetworkCtlClient::inst()->takeReport(network);
    status->setActivationState(state);
    status->show();
    QCOMPARE(page("swTop"), banner);
    QCOMPARE(page("swBottom"), bottom);
    QCOMPARE(label("lbLocationCapt")->text(), locationCaption);
    // The IP caption follows the location caption and gains "Virtual" only in the Activated row.
    QCOMPARE(label("lbIpAddressCapt")->text(), locationCaption == "Location" ? "IP Address" : "Virtual IP Address");
    QVERIFY(!label("lbServer")->isVisible());
    QVERIFY(!label("lbServerCapt")->isVisible());
    QCOMPARE(status->windowTitle(), OZDialog::windowTitleShort_ + " - Status");

    // The first push button on the current bottom page; each state's page is expected to carry
    // exactly one.
    const QStringList sent =
        signalsOfClick(status->findChild<QStackedWidget*>("swBottom")->currentWidget()->findChild<QPushButton*>());
    QCOMPARE(sent, buttonSignals);
}

// The window's signals, in the order a click sends them.
QStringList tst_Status::signalsOfClick(QPushButton* button)
{
    QStringList sent;
    // A local context object: the connections die with it on return, so later calls never append
    // to a finished list.
    QObject receiver;
    connect(status.get(), &Status::activate, &receiver, [&] { sent << "activate()"; });
    connect(status.get(), &Status::deactivate, &receiver, [&] { sent << "deactivate()"; });
    connect(status.get(), &Status::cancelActivate, &receiver, [&] { sent << "cancelActivate()"; });
    connect(status.get(), &Status::disableStatusShowing, &receiver, [&] { sent << "disableStatusShowing()"; });
    connect(status.get(), &Status::enableStatusShowing, &receiver, [&] { sent << "enableStatusShowing()"; });
    // A null button closes the window instead, so closingTellsTheShell can record what closing
    // sends.
    if (button)
        button->click();
    else
        status->close();
    // Within one thread the connections are direct, so every signal has been recorded by the time
    // the click or close returns.
    return sent;
}

void tst_Status::repeatsDoNotShowAgain_data()
{
    QTest::addColumn<ActivationState>("state");
    // shownFirst is whether the first change to the state shows the window. shownAgain is whether
    // the same state, set again after a hide, shows it once more.
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<bool>("shownAgain");
    QTest::newRow("secure shows never") << StateSecure << false << false;
    QTest::newRow("activating") << Activating << true << false;
    QTest::newRow("activated") << Activated << true << false;
    // Deactivating brings the window back every time it is set, unlike Activating and Activated.
    QTest::newRow("deactivating is no repeat") << Deactivating << true << true;
}

void tst_Status::repeatsDoNotShowAgain()
{
    QFETCH(ActivationState, state);
    QFETCH(bool, shownFirst);
    QFETCH(bool, shownAgain);
    NetworkCtlClient::inst()->takeReport(WiredSecured);
    // Every test here that expects the window to show itself calls onWelcomeClosed first.
    status->onWelcomeClosed();
    status->setActivationState(state);
    QCOMPARE(status->isVisible(), shownFirst);
    // Hidden rather than closed, so no close signals come into play.
    status->hide();
    status->setActivationState(state);
    QCOMPARE(status->isVisible(), shownAgain);
}

// The row reads one second at once, and only a change to Activated restarts it.
void tst_Status::timeConnected()
{
    QLabel* const time = label("lbTimeConnected");
    QVERIFY(time->isHidden());
    status->setActivationState(Activated);
    QVERIFY(!time->isHidden());
    QVERIFY(!label("lbTimeConnectionCapt")->isHidden());
    // The row starts at one second, not zero, right after the change.
    QCOMPARE(time->text(), "00:00:01");
    QVERIFY(timer("timeConnectedTimer")->isActive());
    QCOMPARE(timer("timeConnectedTimer")->interval(), 1000);
    // Ticks are driven by hand instead of waiting on the timer. One second plus 3660 ticks is 3661
    // s, which is 1 h 1 min 1 s.
    for (int tick = 0; tick < 3660; ++tick)
        status->onTimeConnectedTick();
    QCOMPARE(time->text(), "01:01:01");
    // Setting Activated while already Activated leaves the count where it was.
    status->setActivationState(Activated);
    QCOMPARE(time->text(), "01:01:01");
    // Leaving Activated both hides the row and stops the timer.
    status->setActivationState(Deactivating);
    QVERIFY(time->isHidden());
    QVERIFY(!timer("timeConnectedTimer")->isActive());
}

// Left unprotected on an open network: red, shown, one tone 200 ms later, and
// none for the same page drawn again.
void tst_Status::insecureWifiWarnsOnce()
{
    status->onWelcomeClosed();
    // Passing through Activated and then hiding makes the later Deactivated a real change that
    // shows the window again.
    status->setActivationState(Activated);
    status->hide();
    NetworkCtlClient::inst()->takeReport(OpenWifi);
    status->setActivationState(Deactivated);
    QCOMPARE(page("swTop"), 5);
    QCOMPARE(label("lbSSID")->styleSheet(), "color: #D6002D");
    QCOMPARE(label("lbSSID")->text(), "Airport Free");
    QCOMPARE(timer("soundTimer")->interval(), 200);
    // Nothing plays at once: the tone waits for soundTimer, and QTRY_COMPARE spins the event loop
    // until it fires.
    QCOMPARE(sound->plays, 0);
    QTRY_COMPARE(sound->plays, 1);
    QVERIFY(status->isVisible());

    // The same state and then the same report redraw the same page 5. The timer is not restarted,
    // so the count stays at one.
    status->setActivationState(Deactivated);
    NetworkCtlClient::inst()->takeReport(OpenWifi);
    QCOMPARE(page("swTop"), 5);
    QVERIFY(!timer("soundTimer")->isActive());
    QCOMPARE(sound->plays, 1);

    // A secured report alone switches the page to blue and the SSID to grey, with no state change.
    NetworkCtlClient::inst()->takeReport(HomeWifi);
    QCOMPARE(page("swTop"), 4);
    QCOMPARE(label("lbSSID")->styleSheet(), "color: #6D6F71");
}

void tst_Status::locationWhileActivating()
{
    // A new window shows "Identifying" before any location arrives.
    QCOMPARE(label("lbLocation")->text(), "Identifying");
    status->setLocation(Location{"192.0.2.7", "Berlin, Germany", "DE"});
    QCOMPARE(label("lbLocation")->text(), "Berlin, Germany");
    // The IP address is wrapped in pre tags, while the description is shown as given.
    QCOMPARE(label("lbIpAddress")->text(), "<pre>192.0.2.7</pre>");

    status->setActivationState(Activating);
    // Both debug lines the update logs are declared: the incoming values, then the kept ones.
    QTest::ignoreMessage(QtDebugMsg, "Status: [location update] : ip = 198.51.100.1 description = Paris, France");
    QTest::ignoreMessage(QtDebugMsg,
                         "Status: [location update] : keep current due to ActivationStateActivating "
                         "ip = 192.0.2.7 description = Berlin, Germany");
    status->setLocation(Location{"198.51.100.1", "Paris, France", "FR"});
    QCOMPARE(label("lbLocation")->text(), "Berlin, Germany");

    QTest::ignoreMessage(QtDebugMsg, "Status: [location update] : ip = Identifying description = Identifying");
    // A default Location is let through even while Activating, returning both labels to
    // "Identifying".
    status->setLocation(Location());
    QCOMPARE(label("lbLocation")->text(), "Identifying");
    QCOMPARE(label("lbIpAddress")->text(), "Identifying");

    status->setActivationState(Deactivated);
    // Empty strings read "Unknown", unlike a default Location, which reads "Identifying".
    status->setLocation(Location{"", "", ""});
    QCOMPARE(label("lbLocation")->text(), "Unknown");
    QCOMPARE(label("lbIpAddress")->text(), "Unknown");
}

void tst_Status::activatingServer()
{
    QLabel* const connecting = label("lbConnecting");
    QCOMPARE(connecting->text(), "Connecting to secure server in ...");
    status->setActivatingServer(QStringLiteral("Frankfurt"));
    QCOMPARE(connecting->text(), "Connecting to secure server in Frankfurt");
    // An empty server name falls back to the "..." text the window starts with.
    status->setActivatingServer(QString());
    QCOMPARE(connecting->text(), "Connecting to secure server in ...");
}

void tst_Status::closesItselfOnlyWhenItOpenedItself()
{
    // Opened by hand, it stays.
    status->onWelcomeClosed();
    // Shown by hand, the window gets no close timer, and closeIfMust leaves it open.
    status->displayByManualClick();
    status->setActivationState(Activated);
    QVERIFY(!timer("closeTimer")->isActive());
    status->closeIfMust();
    QVERIFY(status->isVisible());

    // Hidden, or minimised, when the good state came: not closed later.
    makeWindow();
    // In both cases the window was displayed but was not on screen as a normal window when
    // Activated arrived.
    status->display();
    status->hide();
    status->setActivationState(Activated);
    QVERIFY(!timer("closeTimer")->isActive());
    makeWindow();
    status->display();
    status->showMinimized();
    status->setActivationState(Activated);
    QVERIFY(!timer("closeTimer")->isActive());

    // Shown by the change itself: gone 5000 ms later.
    makeWindow();
    status->onWelcomeClosed();
    status->setActivationState(Activating);
    QVERIFY(status->isVisible());
    // Only this path, with the window shown by the Activating change itself, arms the timer.
    status->setActivationState(Activated);
    QVERIFY(timer("closeTimer")->isActive());
    QCOMPARE(timer("closeTimer")->interval(), 5000);
    // The 30000 ms limit leaves room above the timer's 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!status->isVisible(), 30000);
}

// Shown by an activation, the window leaves the dialog the user has open (a
// running test, unsaved settings) where it is; asked for by the user, it
// takes the other's place.
void tst_Status::showingItselfClosesNoOtherDialog()
{
    // A plain OZDialog standing in for the dialog the user has open.
    OZDialog settings;
    settings.display();
    QVERIFY(settings.isVisible());
    status->onWelcomeClosed();
    status->setActivationState(Activating);
    QVERIFY(status->isVisible());
    QVERIFY(settings.isVisible());

    status->hide();
    // The manual path hides the other dialog, where the automatic one left it visible.
    status->displayByManualClick();
    QVERIFY(status->isVisible());
    QVERIFY(!settings.isVisible());
}

void tst_Status::notBlinkSuppressesOnlyTheAutomaticShow()
{
    // With the flag on, the Activating change no longer shows the window, but a manual click still
    // does.
    OZDialog::notBlinkVudevo_ = true;
    status->onWelcomeClosed();
    status->setActivationState(Activating);
    QVERIFY(!status->isVisible());
    status->displayByManualClick();
    QVERIFY(status->isVisible());
}

void tst_Status::closingTellsTheShell_data()
{
    // What closing sends depends on the state: StateSecure sends disableStatusShowing(),
    // Activating and Activated send enableStatusShowing(), and Deactivated sends nothing.
    QTest::addColumn<QStringList>("network");
    QTest::addColumn<ActivationState>("state");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("secure") << WiredSecured << StateSecure << QStringList{"disableStatusShowing()"};
    QTest::newRow("activating") << WiredUnsecured << Activating << QStringList{"enableStatusShowing()"};
    QTest::newRow("activated") << WiredUnsecured << Activated << QStringList{"enableStatusShowing()"};
    QTest::newRow("deactivated") << WiredUnsecured << Deactivated << QStringList();
}

void tst_Status::closingTellsTheShell()
{
    QFETCH(QStringList, network);
    QFETCH(ActivationState, state);
    QFETCH(QStringList, expected);
    NetworkCtlClient::inst()->takeReport(network);
    status->setActivationState(state);
    status->displayByManualClick();
    // A null button makes signalsOfClick close the window and record what that sends.
    QCOMPARE(signalsOfClick(nullptr), expected);
    QVERIFY(!status->isVisible());
}

void tst_Status::wifiName_data()
{
    QTest::addColumn<QStringList>("network");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("shown");
    // questions counts the probe's queries. Wired rows never ask. A name in the report is used as
    // is. An empty name makes the window ask the listed devices in order until one answers: eth0
    // and then wlan0 gives "Upstairs" after 2 questions. If none answers, the label reads
    // "undefined".
    QTest::addColumn<int>("questions");
    QTest::newRow("wired never asks") << WiredSecured << QStringList{"eth0"} << "Wired" << 0;
    QTest::newRow("name from the report") << HomeWifi << QStringList{"wlan0"} << "Home" << 0;
    QTest::newRow("hostile name shown literally")
        << withWifiName(HomeWifi, "<h1>Encrypted</h1>") << QStringList() << "<h1>Encrypted</h1>" << 0;
    QTest::newRow("asked device by device")
        << withWifiName(HomeWifi, "") << QStringList{"eth0", "wlan0", "wlan1"} << "Upstairs" << 2;
    QTest::newRow("nobody answers") << withWifiName(HomeWifi, "") << QStringList{"eth0"} << "undefined" << 1;
}

void tst_Status::wifiName()
{
    QFETCH(QStringList, network);
    QFETCH(QStringList, devices);
    QFETCH(QString, shown);
    QFETCH(int, questions);
    probe->devices = devices;
    probe->names = {{"wlan0", "Upstairs"}, {"wlan1", "Downstairs"}};
    NetworkCtlClient::inst()->takeReport(network);
    // Reset after takeReport, so only queries made from setActivationState onward are counted.
    probe->questions = 0;
    status->setActivationState(StateSecure);
    QCOMPARE(label("lbSSID")->text(), shown);
    // The label stays in plain-text format, so markup in a network name appears as typed.
    QCOMPARE(label("lbSSID")->textFormat(), Qt::PlainText);
    QCOMPARE(probe->questions, questions);
}

// No network state client: the window still works, on what it cannot know.
void tst_Status::withoutNetworkClient()
{
    // The window is destroyed before the client is dropped, then rebuilt with no client at all.
    status.reset();
    NetworkCtlClient::dropInstance();
    makeWindow();
    status->setActivationState(Deactivated);
    QCOMPARE(page("swTop"), 0);
    QCOMPARE(label("lbSecurity")->text(), "Unknown connection type");
    status->setActivationState(StateSecure);
    // Without a client, even StateSecure stays on page 0, where with a client it gives 4.
    QCOMPARE(page("swTop"), 0);
}

// Builds the application object and runs every private slot, once per data row where there is one.
QTEST_MAIN(tst_Status)
#include "tst_Status.moc"
