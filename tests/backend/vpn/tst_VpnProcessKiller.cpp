/*
 * Tests VpnProcessKiller against an openvpn stub run in a sandbox, and against a fake peer that
 * stands in for openvpn's management socket. Each test starts the stub with a pid file and points
 * killOpenVpnProcess at a socket path. It then watches the killAttemptFinish signal, the captured
 * log and the sandbox's process list. The cases cover nothing to stop, a stop command obeyed over
 * the socket, a stop ignored or refused so the pid is used, and the killer destroyed through its
 * parent mid-attempt.
 */
#include "backend/vpn/VpnProcessKiller.h"
#include "tests/backend/vpn/LogCapture.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/fakes/FakeManagementPeer.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

// A socket path that cannot exist, so connecting to it fails and the killer never reaches a
// management peer.
QString unusedPath()
{
    return QStringLiteral("/nonexistent/management");
}

} // namespace

class tst_VpnProcessKiller : public QObject
{
    Q_OBJECT
private slots:
    void nothingRunningSucceedsAtOnce_data();
    void nothingRunningSucceedsAtOnce();
    void stopCommandEndsTheProcess();
    void ignoredStopEndsByPid_data();
    void ignoredStopEndsByPid();
    void killerEndingWithItsOwnerStopsTheProcess();

private:
    // Starts the sandbox's program the way openvpn is started, with its pid file.
    static pid_t startOpenvpn(const OpenvpnSandbox& sandbox);
};

// Polls the pid file every 20 ms for up to 20 seconds until it holds a nonzero number, then
// returns that number. It returns 0 when the start itself reports 0 or the file never fills; text
// that is not a number reads as 0 and keeps the loop waiting.
pid_t tst_VpnProcessKiller::startOpenvpn(const OpenvpnSandbox& sandbox)
{
    const QString pidFile = sandbox.dataFile("openvpn.pid");
    if (sandbox.startOurs({"--writepid", pidFile}) == 0)
        return 0;
    QElapsedTimer clock;
    clock.start();
    while (TestFiles::read(pidFile).toInt() == 0 && clock.elapsed() < 20000)
        QTest::qWait(20);
    return pid_t(TestFiles::read(pidFile).toInt());
}

// Each row writes a pid file and expects an immediate success. autoDelete decides whether the
// killer must be gone afterwards, and other picks what, if anything, runs under the pid written.
void tst_VpnProcessKiller::nothingRunningSucceedsAtOnce_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::addColumn<QString>("other");
    QTest::newRow("kept") << false << "none";
    QTest::newRow("deletes itself") << true << "none";
    // Another openvpn of the same program, named in the pid file, is no business of ours.
    QTest::newRow("another openvpn runs") << true << "foreign";
    // Nor is one another user runs with our command line, to be taken for ours.
    QTest::newRow("another user's forgery runs") << true << "forgery";
}

void tst_VpnProcessKiller::nothingRunningSucceedsAtOnce()
{
    QFETCH(bool, autoDelete);
    QFETCH(QString, other);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const bool foreignRunning = other != "none";
    // With no other process, 4242 is written to the pid file, and the process-list checks below
    // are skipped through foreignRunning.
    const pid_t foreign = other == "foreign" ? sandbox.startForeign()
        : other == "forgery"                 ? sandbox.startForgery()
                                             : 4242;
    QVERIFY(foreign > 0);
    QTRY_VERIFY(!foreignRunning || sandbox.processes().contains(foreign));
    const QByteArray pidFile = QByteArray::number(foreign) + '\n';
    QVERIFY(TestFiles::write(sandbox.dataFile("openvpn.pid"), pidFile));
    QPointer<VpnProcessKiller> killer = new VpnProcessKiller(autoDelete);
    QSignalSpy finished(killer.data(), &VpnProcessKiller::killAttemptFinish);
    killer->killOpenVpnProcess(unusedPath());
    // The spy is read right after the call without waiting, so the report must be emitted before
    // killOpenVpnProcess returns.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    // QTRY_ lets a self-deleting killer go later in the event loop rather than inside the call.
    QTRY_COMPARE(killer.isNull(), autoDelete);
    // Deletes a kept killer; when it deleted itself the QPointer is null and this deletes nothing.
    delete killer;
    // The process named in the pid file must still run: the killer left it alone.
    QVERIFY(!foreignRunning || sandbox.processes().contains(foreign));
}

void tst_VpnProcessKiller::stopCommandEndsTheProcess()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const pid_t pid = startOpenvpn(sandbox);
    QVERIFY(pid > 0);
    // The peer plays openvpn: the stop command ends the process and its connection.
    FakeManagementPeer peer;
    QVERIFY(peer.listen());
    // Only the exact line "signal SIGTERM" is answered: the stub gets SIGTERM and the connection
    // is closed, as openvpn does on exit.
    connect(&peer, &FakeManagementPeer::lineReceived, this, [&](const QByteArray& line) {
        if (line == "signal SIGTERM") {
            ::kill(pid, SIGTERM);
            peer.closeConnection();
        }
    });
    LogCapture log;
    VpnProcessKiller killer;
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess(peer.path());
    // Unlike the case with nothing running, this report comes later, so the spy waits up to 30
    // seconds.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(log.contains("VpnProcessKiller: OpenVPN process stoped by socket"));
}

// listening chooses between a peer that receives the stop command and a path nobody listens on;
// minimumMs is the least time the kill by pid may take in each case.
void tst_VpnProcessKiller::ignoredStopEndsByPid_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("minimumMs");
    // Lower bounds allow for timers firing up to 5 % early; SIGKILL follows the
    // process's two seconds of grace for SIGTERM.
    QTest::newRow("connection refused") << false << 2940;
    QTest::newRow("stop command ignored") << true << 7650;
}

void tst_VpnProcessKiller::ignoredStopEndsByPid()
{
    QFETCH(bool, listening);
    QFETCH(int, minimumMs);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The stub now survives SIGTERM, so only the killer's fallback to the pid can end it.
    sandbox.setStubMode("ignore-term");
    const pid_t pid = startOpenvpn(sandbox);
    QVERIFY(pid > 0);
    FakeManagementPeer peer;
    QVERIFY(peer.listen());
    const QString path = listening ? peer.path() : unusedPath();
    // The SIGTERM is forwarded but ignored, and the connection stays open, unlike in the obeyed
    // case.
    connect(&peer, &FakeManagementPeer::lineReceived, this, [&](const QByteArray& line) {
        if (line == "signal SIGTERM")
            ::kill(pid, SIGTERM);
    });

    LogCapture log;
    QPointer<VpnProcessKiller> killer = new VpnProcessKiller(true);
    QSignalSpy finished(killer.data(), &VpnProcessKiller::killAttemptFinish);
    QElapsedTimer clock;
    clock.start();
    killer->killOpenVpnProcess(path);
    // A give-up bound only: how late the report may come proves nothing.
    QVERIFY(finished.wait(minimumMs + 30000));
    // A report sooner than minimumMs means the killer skipped a wait; the elapsed time is printed
    // on failure.
    QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(log.contains("VpnProcessKiller: OpenVPN process killed by PID"));
    // With a listener exactly one stop command arrives; without one, nothing does.
    QCOMPARE(peer.received(), listening ? QByteArrayList{"signal SIGTERM"} : QByteArrayList());
    QVERIFY(sandbox.processes().isEmpty());
    QTRY_VERIFY(killer.isNull());
}

// The owner goes while the stop command waits for an answer (the session ended):
// the process is stopped by its pid and nothing is reported.
void tst_VpnProcessKiller::killerEndingWithItsOwnerStopsTheProcess()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(startOpenvpn(sandbox) > 0);
    FakeManagementPeer peer;
    QVERIFY(peer.listen());

    LogCapture log;
    auto* owner = new QObject;
    // The owner is the killer's QObject parent, so deleting the owner destroys the killer at once
    // and the null check after it needs no event loop.
    QPointer<VpnProcessKiller> killer = new VpnProcessKiller(true, owner);
    QSignalSpy finished(killer.data(), &VpnProcessKiller::killAttemptFinish);
    killer->killOpenVpnProcess(peer.path());
    // Waits until the stop command has reached the peer, which never answers, so the attempt is
    // still pending when the owner goes.
    QTRY_COMPARE(peer.received(), QByteArrayList{"signal SIGTERM"});
    delete owner;

    QVERIFY(killer.isNull());
    QVERIFY(log.contains("VpnProcessKiller: stop attempt cut short, stopping OpenVPN process by PID"));
    QTRY_VERIFY(sandbox.processes().isEmpty());
    // Destruction emits no killAttemptFinish, although the process is still stopped.
    QCOMPARE(finished.count(), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_VpnProcessKiller, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_VpnProcessKiller.moc"
