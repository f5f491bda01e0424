#include "tests/e2e/EndToEndTest.h"

#include "tests/e2e/Poll.h"

#include "shared/wire/LinkProtocol.h"

#include <QtTest>

#include <csignal>

namespace Event = LinkProtocol::Event;
namespace Request = LinkProtocol::Request;

// The tunnel ends clean whatever happens to openvpn or to the session: no openvpn
// of the backend's is left, and the network's routes and resolver are as before.
class tst_EndToEndProcessFaults : public EndToEndTest
{
    Q_OBJECT
public:
    enum class Fault { KilledWhileActivated, FrozenThenDeactivated, QuitWhileStarting, QuitWhileDeactivating };
    Q_ENUM(Fault)

    tst_EndToEndProcessFaults()
        : EndToEndTest(Start::Session)
    {}

private slots:
    void networkAsBeforeAndNoOpenvpnLeft_data();
    void networkAsBeforeAndNoOpenvpnLeft();
    void nextBackendPutsBackWhatAKilledSessionLeft();
    void openvpnEndSeenBesideAnotherUsersForgery();
    void quickActivationPairsEndIdle();

private:
    bool waitForState(ActivationState state, int timeoutMs);
    void verifyNetworkAsBefore(int timeoutMs);
    void verifyResolverAndRoutesAsBefore(int timeoutMs);
};

bool tst_EndToEndProcessFaults::waitForState(ActivationState state, int timeoutMs)
{
    return bool(session->link().nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(state)},
                                          timeoutMs));
}

void tst_EndToEndProcessFaults::verifyNetworkAsBefore(int timeoutMs)
{
    QVERIFY(session->tunnelGone(timeoutMs));
    verifyResolverAndRoutesAsBefore(timeoutMs);
}

void tst_EndToEndProcessFaults::verifyResolverAndRoutesAsBefore(int timeoutMs)
{
    TestBed& bed = session->bed();
    QVERIFY2(Poll::until([&] { return bed.resolvConf() == session->resolvConfBefore(); }, timeoutMs),
             bed.resolvConf().constData());
    QVERIFY2(Poll::until([&] { return bed.routes() == session->routesBefore(); }, timeoutMs),
             qPrintable(bed.routes() + QLatin1String("--- before ---\n") + session->routesBefore()));
}

void tst_EndToEndProcessFaults::networkAsBeforeAndNoOpenvpnLeft_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("boundMs");
    // The bounds allow for the stop by pid: openvpn's grace for SIGTERM, then SIGKILL.
    QTest::newRow("openvpn killed while activated") << Fault::KilledWhileActivated << 5000;
    QTest::newRow("openvpn frozen, then deactivated") << Fault::FrozenThenDeactivated << 15000;
    QTest::newRow("deactivated and quit while openvpn starts") << Fault::QuitWhileStarting << 10000;
    QTest::newRow("quit while deactivating a frozen openvpn") << Fault::QuitWhileDeactivating << 10000;
}

void tst_EndToEndProcessFaults::networkAsBeforeAndNoOpenvpnLeft()
{
    QFETCH(Fault, fault);
    QFETCH(int, boundMs);
    LinkSession& link = session->link();
    TestBed& bed = session->bed();
    const QString openvpn = QStringLiteral("openvpn");
    const QString deactivate = QLatin1String(Request::VpnDeactivate);

    if (fault == Fault::QuitWhileStarting) {
        // The stop comes while the backend's management connection is not up yet.
        session->activate(TestBed::ServerHost);
        QVERIFY(Poll::until([&] { return !bed.pids(openvpn).isEmpty(); }, 15000));
        link.request(deactivate);
        QVERIFY(waitForState(Deactivating, 15000));
        link.close();
    } else {
        QVERIFY(session->activateAndWait());
        QCOMPARE(bed.signalProcesses(openvpn, fault == Fault::KilledWhileActivated ? SIGKILL : SIGSTOP), 1);
        if (fault != Fault::KilledWhileActivated) {
            link.request(deactivate);
            QVERIFY(waitForState(Deactivating, 5000));
        }
        if (fault == Fault::QuitWhileDeactivating)
            link.close();
        else
            QVERIFY(waitForState(session->idleState(), boundMs));
    }
    verifyNetworkAsBefore(boundMs);

    link.close();
    QCOMPARE(session->backendExitCode(boundMs), 0);
    QVERIFY(bed.pids(openvpn).isEmpty());
    QCOMPARE(bed.routes(), session->routesBefore());
    QCOMPARE(bed.resolvConf(), session->resolvConfBefore());
    // A session that ended clean leaves no folder behind.
    QCOMPARE(bed.sessionFolders(), QStringList());
}

// The backend and its openvpn both killed: the next backend of the same network
// finds what the tunnel changed, puts the network back at its start and lets the
// session go.
void tst_EndToEndProcessFaults::nextBackendPutsBackWhatAKilledSessionLeft()
{
    TestBed& bed = session->bed();
    QVERIFY(session->activateAndWait());
    QCOMPARE(bed.signalProcesses(QStringLiteral("ozm_launch"), SIGKILL), 1);
    QCOMPARE(bed.signalProcesses(QStringLiteral("openvpn"), SIGKILL), 1);
    QCOMPARE(session->backendExitCode(5000), -1); // killed, not ended
    QVERIFY(session->tunnelGone(5000));
    QVERIFY(bed.resolvConf() != session->resolvConfBefore());

    session->startBackend();
    const QString error = session->openLink();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    verifyNetworkAsBefore(5000);
    // Nothing is left to put back, so the idle backend holds no session.
    QCOMPARE(bed.sessionFolders(), QStringList());
    session->link().close();
    QCOMPARE(session->backendExitCode(), 0);
}

// Another user runs openvpn with the backend's own management socket on its
// command line, to pass for the backend's: the end of the real one is seen and
// cleaned up as without it, and the other user's process is left alone.
void tst_EndToEndProcessFaults::openvpnEndSeenBesideAnotherUsersForgery()
{
    TestBed& bed = session->bed();
    const QString openvpn = QStringLiteral("openvpn");
    QVERIFY(session->activateAndWait());
    const QList<int> ours = bed.pids(openvpn);
    QCOMPARE(ours.size(), 1);

    const QString home = bed.folder() + QStringLiteral("/forger");
    QVERIFY(bed.makeUserHome(home));
    QProcess forgery;
    const QString forge =
        QStringLiteral("exec /usr/sbin/openvpn --management /run/ozm/$(stat -L -c %i /proc/self/ns/net)/management"
                       " unix --management '%1/own' unix --management-hold --dev tun")
            .arg(home);
    bed.startAsUser(forgery, home, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), forge});
    QVERIFY(Poll::until([&] { return bed.pids(openvpn).size() == 2; }, 15000));
    QList<int> forged = bed.pids(openvpn);
    forged.removeAll(ours.first());

    QVERIFY(::kill(ours.first(), SIGKILL) == 0);
    QVERIFY(waitForState(session->idleState(), 5000));
    verifyResolverAndRoutesAsBefore(5000);
    QCOMPARE(bed.pids(openvpn), forged);

    forgery.kill();
    QVERIFY(forgery.waitForFinished(15000));
    for (const int pid : forged)
        ::kill(pid, SIGKILL);
    session->link().close();
    QCOMPARE(session->backendExitCode(5000), 0);
}

// A user toggling fast: every activation overtaken by its deactivation. The session
// ends idle soon after the last request, with no failure shown on the way.
void tst_EndToEndProcessFaults::quickActivationPairsEndIdle()
{
    LinkSession& link = session->link();
    const QString deactivate = QLatin1String(Request::VpnDeactivate);
    for (int pair = 0; pair < 30; ++pair) {
        session->activate(TestBed::ServerHost);
        QTest::qWait(50); // the user's pace, not a wait for the backend
        link.request(deactivate);
        QTest::qWait(50);
    }
    for (int pair = 0; pair < 30; ++pair)
        QVERIFY(link.waitForReply(deactivate));

    QString lastState;
    QStringList failures;
    const QStringList watched{QLatin1String(Event::ActivationStateChanged), QLatin1String(Event::VpnActivationFailed),
                              QLatin1String(Event::ConnectiontoVpnProcessFailed)};
    const bool settled = Poll::until(
        [&] {
            while (const auto event = link.nextEventOf(watched, 0)) {
                if (event->name == watched.first())
                    lastState = event->values.value(0);
                else
                    failures << event->name;
            }
            return lastState == BackendSession::state(session->idleState()) && session->bed().pids("openvpn").isEmpty();
        },
        15000);
    QVERIFY2(settled, qPrintable(lastState));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(' ')));
    verifyNetworkAsBefore(5000);
}

QTEST_GUILESS_MAIN(tst_EndToEndProcessFaults)
#include "tst_EndToEndProcessFaults.moc"
