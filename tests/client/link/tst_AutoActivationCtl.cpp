#include "tests/client/link/WelcomeBench.h"

#include "client/api/ClientConfig.h"
#include "client/link/AutoActivationCtl.h"
#include "client/link/transport/Ozm.h"
#include "client/link/PowerNotifier.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtl.h"
#include "client/link/platform/linux/LogindPowerPlatform.h"
#include "shared/VpnServerList.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/fakes/FakeLogind.h"
#include "tests/fakes/PrivateBus.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QtTest>

// The automatic activation that follows the account flow, on a scripted backend
// with the service stand-in: what it asks of the VPN session, by the activate
// option, the network and the user's own commands, at the end of a
// configuration and when the network changes.
class tst_AutoActivationCtl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void activationRule_data();
    void activationRule();
    void callbackHoldsActivationBack_data();
    void callbackHoldsActivationBack();
    void changesWhileActivatingAreRecheckedOnce();
    void noDiagnosisJustAfterDeactivation();
    void moveToAnOpenNetworkActivates();
    void linkDownEmitsNothing();
    void nothingActivatesAsleepOrQuitting_data();
    void nothingActivatesAsleepOrQuitting();
    void missedWake_data();
    void missedWake();

private:
    // One server to activate, and a backend whose tunnel comes up and goes down
    // as asked; activations counts each Activating.
    void scriptTunnel(int& activations);
    WelcomeCtl* welcome() const { return bench->welcome; }
    AutoActivationCtl* activation() const { return bench->activation; }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeLogind> logind;
    std::unique_ptr<WelcomeBench> bench;
};

// A stand-in for the main window's answer whether activation may follow.
class PromptWindow : public QObject
{
    Q_OBJECT
public:
    bool answer = true;
    int asked = 0;
public slots:
    bool isCanActivateIfJustConfigured()
    {
        ++asked;
        return answer;
    }
};

void tst_AutoActivationCtl::initTestCase()
{
    // The operator's web host answers the session's Internet check.
    QVERIFY(PrivateNamespaces::ip("addr add " + ScriptedNetwork::WebHostAddress + "/32 dev lo"));
    // Sleep and wake come from logind, on a bus of the test's own.
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    bus->becomeSystemBus();
    logind = std::make_unique<FakeLogind>(bus->address());
    QVERIFY(logind->isRunning());
    bench = std::make_unique<WelcomeBench>();
    PowerNotifier::usePlatform(std::make_unique<LogindPowerPlatform>(QDBusConnection::systemBus()));
    QTRY_VERIFY(!logind->inhibitCalls().isEmpty());
}

void tst_AutoActivationCtl::init()
{
    QCOMPARE(bench->start(Config::ActivateNever), QString());
}

void tst_AutoActivationCtl::cleanup()
{
    QCOMPARE(bench->stop(), QStringList());
}

void tst_AutoActivationCtl::activationRule_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QStringList>("userCommands");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("configuring");
    QTest::addColumn<bool>("ensured");
    QTest::addColumn<QStringList>("ensureSignals");
    QTest::addColumn<QStringList>("afterConfiguration");

    const QStringList none;
    const QStringList off{"off"};
    const QStringList on{"on"};
    const QStringList activate{"ACTIVATE"};
    const QStringList deactivate{"DEACTIVATE"};
    const QStringList ready{"READY"};
    const QStringList activateReady{"ACTIVATE", "READY"};
    QTest::newRow("always, idle") << 1 << true << none << 2 << false << false << activate << activateReady;
    QTest::newRow("always, activating") << 1 << true << none << 3 << false << true << none << ready;
    QTest::newRow("always, activated") << 1 << false << none << 4 << false << true << none << ready;
    QTest::newRow("always, configuring") << 1 << true << none << 2 << true << true << none << none;
    QTest::newRow("always, manual off, up") << 1 << false << off << 4 << false << false << deactivate << ready;
    QTest::newRow("always, manual off, idle") << 1 << false << off << 0 << false << true << none << ready;
    QTest::newRow("unsecured only, open network")
        << 0 << false << none << 2 << false << false << activate << activateReady;
    QTest::newRow("unsecured only, secured, idle") << 0 << true << none << 2 << false << true << none << ready;
    QTest::newRow("unsecured only, secured, up") << 0 << true << none << 4 << false << false << deactivate << ready;
    QTest::newRow("unsecured only, secured, activating, configuring")
        << 0 << true << none << 3 << true << false << deactivate << none;
    QTest::newRow("never, up") << 2 << false << none << 4 << false << false << deactivate << ready;
    QTest::newRow("never, idle") << 2 << false << none << 1 << false << true << none << ready;
    // The user's latest own command wins over the option, in both directions.
    QTest::newRow("never, manual on, idle") << 2 << false << on << 2 << false << false << activate << activateReady;
    QTest::newRow("unsecured only, secured, manual on, up") << 0 << true << on << 4 << false << true << none << ready;
    QTest::newRow("always, off then on, idle")
        << 1 << true << QStringList{"off", "on"} << 0 << false << false << activate << activateReady;
    QTest::newRow("never, on then off, up")
        << 2 << false << QStringList{"on", "off"} << 4 << false << false << deactivate << ready;
}

// ensureActivationStateAsByConfig and the activation at the end of a
// configuration, by option, network security, the user's own commands, state and
// whether a configuration runs.
void tst_AutoActivationCtl::activationRule()
{
    QFETCH(int, option);
    QFETCH(bool, secured);
    QFETCH(QStringList, userCommands);
    QFETCH(int, state);
    QFETCH(bool, configuring);
    QFETCH(bool, ensured);
    QFETCH(QStringList, ensureSignals);
    QFETCH(QStringList, afterConfiguration);
    // Not wired to this session: what the activation asks is all that matters here.
    WelcomeCtl flow;
    AutoActivationCtl activation(&flow);
    QStringList asked;
    connect(&activation, &AutoActivationCtl::activateTriggered, this, [&asked] { asked << "ACTIVATE"; });
    connect(&activation, &AutoActivationCtl::deactivateTriggered, this, [&asked] { asked << "DEACTIVATE"; });
    connect(&activation, &AutoActivationCtl::readyShowActivation, this, [&asked] { asked << "READY"; });
    QVERIFY(bench->network->report(secured ? WelcomeBench::Wired : WelcomeBench::OpenWifi));
    ClientConfig::instanceClient()->setActivateOption(Config::ActivateOption(option));
    flow.callsConfigurationFinished();
    if (configuring)
        flow.configuringNowByCalls();
    for (const QString& command : userCommands) {
        if (command == "on")
            activation.onActivateByManualClick();
        else
            activation.onDeactivateByManualClick();
    }
    activation.setActivationState(ActivationState(state));
    asked.clear();

    QCOMPARE(activation.ensureActivationStateAsByConfig(), ensured);
    QCOMPARE(asked, ensureSignals);
    asked.clear();
    activation.activateIfMustByConfig();
    QCOMPARE(asked, afterConfiguration);
}

void tst_AutoActivationCtl::callbackHoldsActivationBack_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("yes") << QByteArray("isCanActivateIfJustConfigured") << true << QStringList{"READY", "CONFIGURED"}
                         << "WelcomeCtl::configurationFinished() - activateIfMustByConfig()";
    QTest::newRow("no") << QByteArray("isCanActivateIfJustConfigured") << false << QStringList{"CONFIGURED"}
                        << "WelcomeCtl::configurationFinished() activation postponed due to callback";
    QTest::newRow("a call that fails counts as yes")
        << QByteArray("noSuchMethod") << false << QStringList{"READY", "CONFIGURED"}
        << "WelcomeCtl::configurationFinished() - activateIfMustByConfig()";
}

void tst_AutoActivationCtl::callbackHoldsActivationBack()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, answer);
    QFETCH(QStringList, journal);
    QFETCH(QString, logLine);
    PromptWindow window;
    window.answer = answer;
    activation()->setActivatePromptCallback(&window, method.constData());
    welcome()->callsConfigurationFinished();
    QCOMPARE(bench->journal, journal);
    QCOMPARE(bench->logged(logLine), 1);
    QCOMPARE(window.asked, method == "noSuchMethod" ? 0 : 1);
    if (method == "noSuchMethod")
        QCOMPARE(bench->log->messages(QtWarningMsg).filter("could not be called").size(), 1);
}

// Changes a little apart while the VPN is activating are looked at again once,
// a second after the last.
void tst_AutoActivationCtl::changesWhileActivatingAreRecheckedOnce()
{
    bench->configure();
    VpnCtlClient::inst()->setState(Activating);
    // A coarse timer fires up to 5 % early.
    const int fullWait = AutoActivationCtl::NetworkRecheckMs * 95 / 100;
    QElapsedTimer clock;
    clock.start();
    qint64 lastStarted = 0;
    qint64 longestGap = 0;
    for (int change = 0; change < 3; ++change) {
        if (change > 0)
            QTest::qWait(150);
        // Read before the report: the client starts its recheck while taking it.
        const qint64 started = clock.elapsed();
        QVERIFY(bench->network->report(WelcomeBench::Wired));
        if (change > 0)
            longestGap = qMax(longestGap, clock.elapsed() - lastStarted);
        lastStarted = started;
    }
    // Half-way to the recheck the VPN goes down, so that the recheck finds it
    // just changed with the most time to spare.
    QTest::qWait(AutoActivationCtl::NetworkRecheckMs / 2);
    longestGap = qMax(longestGap, clock.elapsed() - lastStarted);
    // A busy machine may stretch a pause to the full wait: the recheck then
    // comes early, finds the VPN still activating and waits again.
    const int between = bench->logged("01") - 3;
    QVERIFY2(between == 0 || longestGap >= fullWait, qPrintable(QString::number(longestGap)));
    QCOMPARE(bench->logged("05"), 3 + between);
    // Just deactivated when the recheck comes: it looks once and stops there.
    VpnCtlClient::inst()->setState(Deactivated);
    QTRY_COMPARE_WITH_TIMEOUT(bench->logged("01"), 4 + between, 10000);
    const qint64 sinceLast = clock.elapsed() - lastStarted;
    QVERIFY2(sinceLast >= fullWait, qPrintable(QString::number(sinceLast)));
    QTest::qWait(1500);
    QCOMPARE(bench->logged("01"), 4 + between);
    QCOMPARE(bench->logged("06"), 1);
    QCOMPARE(bench->logged("Diagnostic: Just deactivated - skip network diagnostic"), 1);
}

void tst_AutoActivationCtl::noDiagnosisJustAfterDeactivation()
{
    bench->configure();
    VpnCtlClient::inst()->setState(Activating);
    VpnCtlClient::inst()->setState(Deactivated);
    QVERIFY(bench->network->report(WelcomeBench::Wired));
    QCOMPARE(bench->logged("Diagnostic: Just deactivated - skip network diagnostic"), 1);
    QCOMPARE(bench->logged("09"), 0);
    QCOMPARE(bench->journal, QStringList{"DOWN 0"});
}

// A move from the secured wired network straight to an open one applies the
// rule again: the VPN session is asked to come up.
void tst_AutoActivationCtl::moveToAnOpenNetworkActivates()
{
    ClientConfig::instanceClient()->setActivateOption(Config::ActivateOnUnsecuredWireless);
    bench->configure();
    QTRY_VERIFY_WITH_TIMEOUT(!VpnCtlClient::inst()->isJustActivationStateChanged(), 5000);
    // As the application does once it has wired the flow and its activation.
    welcome()->onLocalConnectionIsChanged();
    activation()->onLocalConnectionIsChanged();
    bench->journal.clear();
    QVERIFY(bench->network->report(WelcomeBench::OpenWifi));
    QTRY_VERIFY2(bench->backendRequests().contains(LinkProtocol::Request::ResetReconnectionLogic),
                 qPrintable(bench->journal.join(", ")));
    QCOMPARE(bench->journal.mid(0, 2), (QStringList{"DOWN 0", "ACTIVATE"}));
}

void tst_AutoActivationCtl::linkDownEmitsNothing()
{
    bench->knownAccount();
    ClientConfig::instanceClient()->setActivateOption(Config::ActivateOnAnyConnection);
    bench->network->backend.closeControl();
    QTRY_VERIFY(!Ozm::inst()->serviceIsRunning());
    bench->journal.clear();
    activation()->activateIfMustByConfig();
    welcome()->callsConfigurationFinished();
    QVERIFY(!activation()->ensureActivationStateAsByConfig());
    QCOMPARE(bench->journal, QStringList());
}

void tst_AutoActivationCtl::scriptTunnel(int& activations)
{
    VpnServer server;
    server.name = QStringLiteral("Berlin 1");
    server.host = QStringLiteral("de1.vpn.invalid");
    VpnCluster cluster;
    cluster.name = QStringLiteral("Europe");
    cluster.servers = QStringList{server.name};
    bench->servers->set({server}, {cluster});
    connect(VpnCtlClient::inst(), &VpnCtlClient::activationStateChanged, this, [&activations](ActivationState state) {
        if (state == Activating)
            ++activations;
    });
    // The backend's tunnel comes up, goes down, and once asked after wake it
    // waits for the Internet, which is there.
    FakeBackendPeer& backend = bench->network->backend;
    bench->held[LinkProtocol::Request::VpnActivate] = [&backend](const LinkMessage& request) {
        backend.reply(request, {});
        backend.sendEvent(LinkProtocol::Event::ActivationStateChanged, {"4"});
    };
    bench->held[LinkProtocol::Request::VpnDeactivate] = [&backend](const LinkMessage& request) {
        backend.reply(request, {});
        backend.sendEvent(LinkProtocol::Event::ActivationStateChanged, {"5"});
        backend.sendEvent(LinkProtocol::Event::ActivationStateChanged, {"2"});
    };
    bench->held[LinkProtocol::Request::VpnActivateOnInternetExisted] = [&backend](const LinkMessage& request) {
        backend.reply(request, {});
        backend.sendEvent(LinkProtocol::Event::RequestVpnActivationOnInternetRestore, {});
    };
}

void tst_AutoActivationCtl::nothingActivatesAsleepOrQuitting_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("byUser");
    QTest::addColumn<bool>("quit");

    QTest::newRow("unsecured networks only, up by the user, sleep") << 0 << true << false;
    QTest::newRow("never, up by the user, sleep") << 2 << true << false;
    QTest::newRow("any network, up by the option, sleep") << 1 << false << false;
    QTest::newRow("unsecured networks only, up by the user, quit") << 0 << true << true;
    QTest::newRow("any network, up by the option, quit") << 1 << false << true;
}

// The VPN is up, by the user's Activate or by the option, when the computer goes
// to sleep or the client quits. The network the backend reports once the tunnel
// has gone activates nothing; after wake the VPN comes back, once, however many
// times it is asked for.
void tst_AutoActivationCtl::nothingActivatesAsleepOrQuitting()
{
    QFETCH(int, option);
    QFETCH(bool, byUser);
    QFETCH(bool, quit);
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    int activations = 0;
    scriptTunnel(activations);
    ClientConfig::instanceClient()->setActivateOption(Config::ActivateOption(option));
    bench->configure();
    if (byUser) {
        activation()->onActivateByManualClick();
        vpn->activateByUser();
    }
    QTRY_VERIFY_WITH_TIMEOUT(vpn->isActivated(), 30000);
    QCOMPARE(activations, 1);

    if (quit) {
        QVERIFY(vpn->deactivateToQuit());
    } else {
        QVERIFY(logind->prepareForSleep(true));
        QTRY_COMPARE(bench->logged("VpnCtlClient: Going to sleep"), 1);
    }
    QTRY_COMPARE(vpn->state(), Deactivated);
    // Reported once the tunnel's own change no longer counts as fresh.
    QTRY_VERIFY_WITH_TIMEOUT(!vpn->isJustActivationStateChanged(), 5000);
    QVERIFY(bench->network->report(WelcomeBench::Wired));
    bench->settled(VpnCtlClient::LogicRequestDelayMs + 500);
    QCOMPARE(activations, 1);
    QCOMPARE(vpn->state(), Deactivated);
    if (quit)
        return;

    QVERIFY(logind->prepareForSleep(false));
    QTRY_VERIFY_WITH_TIMEOUT(vpn->isActivated(), 30000);
    QVERIFY(bench->network->report(WelcomeBench::Wired));
    bench->settled(VpnCtlClient::LogicRequestDelayMs + 500);
    QCOMPARE(activations, 2);
    QVERIFY(vpn->isActivated());
}

void tst_AutoActivationCtl::missedWake_data()
{
    QTest::addColumn<bool>("byUser");
    QTest::newRow("the person's Activate") << true;
    QTest::newRow("logind comes back") << false;
}

// Activated by the person with automatic activation off, the computer sleeps and
// its wake never comes. The person's own Activate still brings the VPN up, and a
// wake that comes late adds nothing; logind coming back (as after its restart)
// counts as the wake, and the sleep delay lock is held again.
void tst_AutoActivationCtl::missedWake()
{
    QFETCH(bool, byUser);
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    int activations = 0;
    scriptTunnel(activations);
    bench->configure();
    activation()->onActivateByManualClick();
    vpn->activateByUser();
    QTRY_VERIFY_WITH_TIMEOUT(vpn->isActivated(), 30000);
    QVERIFY(logind->prepareForSleep(true));
    QTRY_COMPARE(vpn->state(), Deactivated);
    const int locks = logind->inhibitCalls().size();

    if (byUser) {
        vpn->activateByUser();
        activation()->onActivateByManualClick();
        QTRY_VERIFY_WITH_TIMEOUT(vpn->isActivated(), 30000);
        QVERIFY(logind->prepareForSleep(false));
    } else {
        QVERIFY(logind->restart());
        QTRY_VERIFY_WITH_TIMEOUT(vpn->isActivated(), 30000);
    }
    QTRY_COMPARE(logind->inhibitCalls().size(), locks + 1);
    QTRY_VERIFY(logind->isHeld(locks));
    bench->settled(VpnCtlClient::LogicRequestDelayMs + 500);
    QCOMPARE(activations, 2);
    QVERIFY(vpn->isActivated());
    QCOMPARE(bench->logged("VpnCtlClient: no activation while the computer sleeps"), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_AutoActivationCtl, ScriptedNetwork::namespaces())

#include "tst_AutoActivationCtl.moc"
