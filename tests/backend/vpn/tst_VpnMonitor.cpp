/*
 * Checks VpnMonitor, which watches for openvpn from its own poll thread and emits vpnStarted and
 * vpnStopped, using an OpenvpnSandbox that can run our process or another user's forgery. The
 * tests check that each change is reported once and on the owner's thread, and that a process
 * already running at start is reported. They also check that expectRunning counts an end the first
 * poll never saw as a stop, that a forgery does not hide our process's end, and that destruction
 * ends the thread.
 */
#include "backend/vpn/VpnMonitor.h"
#include "backend/vpn/openvpn_manager.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

class tst_VpnMonitor : public QObject
{
    Q_OBJECT
private slots:
    void reportsEachChangeOnTheOwnersThread();
    void processRunningBeforeStartIsReported();
    void expectedProcessThatEndedUnseenIsReported();
    void endOfTheStartedProcessIsReported_data();
    void endOfTheStartedProcessIsReported();
    void destructionEndsThePollThread_data();
    void destructionEndsThePollThread();
};

void tst_VpnMonitor::reportsEachChangeOnTheOwnersThread()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    VpnMonitor monitor;
    QStringList trace;
    connect(&monitor, &VpnMonitor::vpnStarted, this,
            [&] { trace << (QThread::currentThread() == thread() ? "started" : "started elsewhere"); });
    connect(&monitor, &VpnMonitor::vpnStopped, this,
            [&] { trace << (QThread::currentThread() == thread() ? "stopped" : "stopped elsewhere"); });
    // Called twice: a second poll would show as duplicate reports in the trace.
    monitor.start();
    monitor.start();
    QCOMPARE(monitor.findChild<QThread*>()->objectName(), QStringLiteral("VpnMonitorThread"));

    // With no process running, polling alone must report nothing.
    QTest::qWait(1500);
    QVERIFY(trace.isEmpty());
    const pid_t pid = sandbox.startOurs();
    QVERIFY(pid > 0);
    QTRY_COMPARE_WITH_TIMEOUT(trace, QStringList{"started"}, 15000);
    ::kill(pid, SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(trace, (QStringList{"started", "stopped"}), 15000);
    // No repeated report follows the stop.
    QTest::qWait(1200);
    QCOMPARE(trace, (QStringList{"started", "stopped"}));
}

void tst_VpnMonitor::processRunningBeforeStartIsReported()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(sandbox.startOurs() > 0);
    QTRY_VERIFY(!sandbox.processes().isEmpty());
    VpnMonitor monitor;
    QSignalSpy started(&monitor, &VpnMonitor::vpnStarted);
    QSignalSpy stopped(&monitor, &VpnMonitor::vpnStopped);
    monitor.start();
    QVERIFY(started.wait(15000));
    QTest::qWait(1200);
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 0);
}

// The start saw openvpn run, but it ended before the monitor's first look.
void tst_VpnMonitor::expectedProcessThatEndedUnseenIsReported()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    VpnMonitor monitor;
    QSignalSpy started(&monitor, &VpnMonitor::vpnStarted);
    QSignalSpy stopped(&monitor, &VpnMonitor::vpnStopped);
    monitor.start();
    monitor.expectRunning();
    QVERIFY(stopped.wait(15000));
    QCOMPARE(started.count(), 0);
}

void tst_VpnMonitor::endOfTheStartedProcessIsReported_data()
{
    QTest::addColumn<bool>("forged");
    QTest::newRow("alone") << false;
    QTest::newRow("beside another user's forgery") << true;
}

// Another user runs the program with our command line: the end of the openvpn the
// backend started is reported all the same, and the forgery is left alone.
void tst_VpnMonitor::endOfTheStartedProcessIsReported()
{
    QFETCH(bool, forged);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QCOMPARE(openvpn_manager::start(QStringLiteral("vpn.example.net"), true), 0);
    QCOMPARE(sandbox.processes().size(), 1);
    // The only process so far, the one openvpn_manager started.
    const pid_t ours = sandbox.processes().constFirst();
    const pid_t forgery = forged ? sandbox.startForgery() : 0;
    if (forged)
        QTRY_VERIFY(sandbox.processes().contains(forgery));
    VpnMonitor monitor;
    QSignalSpy started(&monitor, &VpnMonitor::vpnStarted);
    QSignalSpy stopped(&monitor, &VpnMonitor::vpnStopped);
    monitor.start();
    monitor.expectRunning();

    ::kill(ours, SIGKILL);
    QVERIFY(stopped.wait(15000));
    QCOMPARE(started.count(), 0);
    QVERIFY(!openvpn_manager::isRunning());
    // Collected by the backend, its parent: no zombie stays behind.
    QVERIFY(::waitpid(ours, nullptr, WNOHANG) < 0 && errno == ECHILD);
    QVERIFY(openvpn_manager::terminate());
    // terminate leaves the forgery running; only that process stays.
    QCOMPARE(sandbox.processes(), forged ? QList<pid_t>{forgery} : QList<pid_t>());
}

void tst_VpnMonitor::destructionEndsThePollThread_data()
{
    QTest::addColumn<bool>("started");
    QTest::newRow("polling") << true;
    QTest::newRow("never started") << false;
}

void tst_VpnMonitor::destructionEndsThePollThread()
{
    QFETCH(bool, started);
    OpenvpnSandbox sandbox;
    auto* monitor = new VpnMonitor;
    // The QPointer turns null when the thread object is deleted, so the final check shows the
    // monitor deleted its thread.
    QPointer<QThread> thread = monitor->findChild<QThread*>();
    if (started) {
        monitor->start();
        QTRY_VERIFY(thread->isRunning());
        QTest::qWait(1100);
    }
    delete monitor;
    QVERIFY(thread.isNull());
}

OZM_NAMESPACE_TEST_MAIN(tst_VpnMonitor, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_VpnMonitor.moc"
