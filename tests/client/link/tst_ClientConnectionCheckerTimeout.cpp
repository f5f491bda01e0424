/*
 * Runs one connection checker against a web host that accepts the confirmation request but never
 * answers, inside the scripted network's namespaces. It times how long the finished signal takes,
 * then reads the reported state, the log-in flag and the diagnostic log line. The shared types are
 * registered before the spy is made.
 */
#include "tests/client/link/ScriptedNetwork.h"

#include "client/link/ConnectionChecker.h"
#include "client/link/ConnectionCheckerThread.h"
#include "shared/SharedMetaTypes.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/fakes/PositiveWait.h"
#include "tests/fakes/WebHostStandIn.h"

#include <QElapsedTimer>
#include <QtTest>

// A confirmation page that never comes: after its time limit the checker
// reports that a log-in may be required.
class tst_ClientConnectionCheckerTimeout : public QObject
{
    Q_OBJECT
private slots:
    void silentPageMeansLogin();
};

void tst_ClientConnectionCheckerTimeout::silentPageMeansLogin()
{
    registerSharedMetaTypes();
    QVERIFY(PrivateNamespaces::ip("addr add " + ScriptedNetwork::WebHostAddress + "/32 dev lo"));
    MessageCapture log;
    ScriptedNetwork network;
    QCOMPARE(network.start(), QString());
    WebHostStandIn silentHost(ScriptedNetwork::WebHostAddress, network.folders.appFolder(), std::nullopt);
    QVERIFY(silentHost.isRunning());
    // State "0" is the only state for which the diagnosis asks for the confirmation page, so the
    // silent host is reached.
    QVERIFY(network.report({"0", "1", "1", "Wired connection", "", "0", "1", "1"}));

    ConnectionChecker checker;
    QSignalSpy finished(&checker, &ConnectionChecker::finished);
    QElapsedTimer clock;
    clock.start();
    checker.start();
    const int limit = ConnMgr::ConnectionCheckerThread::HttpTestTimeoutMs;
    // The wait stretches past the page's own limit by a margin, so a checker that gives up right
    // at its time-out still passes.
    QVERIFY(finished.wait(limit + PositiveWaitMs));

    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= limit * 95 / 100, qPrintable(QString::number(clock.elapsed())));
    // The reported state passes through unchanged; the silence alone sets the log-in flag.
    QCOMPARE(int(finished.first().at(0).value<ConnectionPhysicalState>()), 0);
    QCOMPARE(finished.first().at(1).toBool(), true);
    QVERIFY(log.messages(QtDebugMsg).contains("network diagnostic: completed = additional log in is required"));
}

OZM_NAMESPACE_TEST_MAIN(tst_ClientConnectionCheckerTimeout, ScriptedNetwork::namespaces())

#include "tst_ClientConnectionCheckerTimeout.moc"
