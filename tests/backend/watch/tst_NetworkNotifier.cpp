/*
 * Tests NetworkNotifier and its local, internet and Wi-Fi watchers against FakeWatchPlatform,
 * whose post calls stand in for platform events. The flag tables check which of isReachable and
 * isUnreachable each watcher emits, and whether its watch stays scheduled. The remaining tests
 * check three things: the internet wait ends after one success and can be rearmed, local triggers
 * fold into one report after QuietPeriodMs, and stopping silences everything. cleanup stops both
 * kinds of watching after every test, and settle waits out a quiet period left over from the test
 * before.
 */
#include "backend/watch/NetworkNotifier.h"
#include "backend/watch/ReachabilityWatching.h"
#include "backend/watch/WiFiWatching.h"
#include "backend/watch/platform/fake/FakeWatchPlatform.h"

#include <QtTest>

// The watchers are singletons built on first use, so the scripted network must
// be in place before any test touches them.
class tst_NetworkNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void localFlags_data();
    void localFlags();
    void internetFlags_data();
    void internetFlags();
    void internetWaitEndsAfterSuccessAndRearms();
    void localChangesAreFoldedAndKeepComing();
    void stoppedLocalWatchingHearsNothing();

private:
    void settle();

    // A member, so it is built with the test object, before initTestCase first asks for the
    // singleton.
    FakeWatchPlatform network;
    NetworkNotifier* notifier = nullptr;
};

void tst_NetworkNotifier::initTestCase()
{
    notifier = NetworkNotifier::instance();
}

void tst_NetworkNotifier::cleanup()
{
    // Stopping both after each test keeps one test's watching from reaching the next.
    notifier->stopLocalConnectionWatching();
    notifier->stopWaitingForInternetConnection();
}

// Lets a quiet period left running by an earlier test run out.
void tst_NetworkNotifier::settle()
{
    QSignalSpy changed(notifier, &NetworkNotifier::localConnectionIsChanged);
    // Returns either on a signal or on timeout; either way, any earlier quiet period has ended by
    // then.
    changed.wait(NetworkNotifier::QuietPeriodMs + 100);
}

void tst_NetworkNotifier::localFlags_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("unreachable");

    QTest::newRow("reachable") << quint32(Reachability::Reachable) << true << false;
    QTest::newRow("reachable, transient")
        << quint32(Reachability::Reachable | Reachability::TransientConnection) << true << false;
    QTest::newRow("reachable, connection required")
        << quint32(Reachability::Reachable | Reachability::ConnectionRequired) << true << false;
    QTest::newRow("nothing") << quint32(0) << false << true;
    QTest::newRow("connection required") << quint32(Reachability::ConnectionRequired) << false << true;
    // Transient alone gives neither signal, although the row "nothing" counts as unreachable.
    QTest::newRow("transient only") << quint32(Reachability::TransientConnection) << false << false;
}

void tst_NetworkNotifier::localFlags()
{
    QFETCH(quint32, flags);
    QFETCH(bool, reachable);
    QFETCH(bool, unreachable);

    ReachabilityWatching* local = ReachabilityWatching::instanceForLocal();
    QSignalSpy reachableSpy(local, &ReachabilityWatching::isReachable);
    QSignalSpy unreachableSpy(local, &ReachabilityWatching::isUnreachable);
    notifier->startLocalConnectionWatching();

    network.postLocal(flags);

    // Counted right after posting, with no wait, so the fake delivers flags at once.
    QCOMPARE(reachableSpy.count(), int(reachable));
    QCOMPARE(unreachableSpy.count(), int(unreachable));
    // Local watching stays scheduled for every row, unreachable ones included.
    QVERIFY(network.isScheduled(Reachability::Local));
}

void tst_NetworkNotifier::internetFlags_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("established");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<bool>("stillWaiting");

    // Only a bare Reachable counts as established and ends the wait; every other row keeps it
    // scheduled.
    QTest::newRow("reachable only") << quint32(Reachability::Reachable) << true << false << false;
    QTest::newRow("reachable, transient")
        << quint32(Reachability::Reachable | Reachability::TransientConnection) << false << false << true;
    QTest::newRow("reachable, connection required")
        << quint32(Reachability::Reachable | Reachability::ConnectionRequired) << false << true << true;
    QTest::newRow("nothing") << quint32(0) << false << true << true;
    QTest::newRow("transient only") << quint32(Reachability::TransientConnection) << false << false << true;
}

void tst_NetworkNotifier::internetFlags()
{
    QFETCH(quint32, flags);
    QFETCH(bool, established);
    QFETCH(bool, unreachable);
    QFETCH(bool, stillWaiting);

    QSignalSpy establishedSpy(notifier, &NetworkNotifier::internetIsEstablished);
    QSignalSpy unreachableSpy(ReachabilityWatching::instanceForInternet(), &ReachabilityWatching::isUnreachable);
    notifier->startWaitingForInternetConnection();

    network.postInternet(flags);

    QCOMPARE(establishedSpy.count(), int(established));
    QCOMPARE(unreachableSpy.count(), int(unreachable));
    QCOMPARE(network.isScheduled(Reachability::Internet), stillWaiting);
}

void tst_NetworkNotifier::internetWaitEndsAfterSuccessAndRearms()
{
    QSignalSpy established(notifier, &NetworkNotifier::internetIsEstablished);

    notifier->startWaitingForInternetConnection();
    network.postInternet(Reachability::Reachable);
    // A second success is not reported, because the first one ended the wait.
    network.postInternet(Reachability::Reachable);
    QCOMPARE(established.count(), 1);

    notifier->startWaitingForInternetConnection();
    network.postInternet(Reachability::Reachable);
    QCOMPARE(established.count(), 2);

    notifier->startWaitingForInternetConnection();
    // Stopping before the post means no report, so the count stays at 2.
    notifier->stopWaitingForInternetConnection();
    network.postInternet(Reachability::Reachable);
    QCOMPARE(established.count(), 2);
}

// A burst of triggers from every source gives one report after the quiet
// period; local watching is not single-shot, so later changes report again.
void tst_NetworkNotifier::localChangesAreFoldedAndKeepComing()
{
    settle();
    QSignalSpy changed(notifier, &NetworkNotifier::localConnectionIsChanged);
    notifier->startLocalConnectionWatching();

    QElapsedTimer sinceLast;
    network.postLocal(Reachability::Reachable);
    network.postWiFiChange();
    network.postLocal(0);
    sinceLast.start();
    // A direct call counts as one more trigger in the same burst.
    notifier->emitLocalConnectionIsChanged();

    QTest::ignoreMessage(QtDebugMsg, "network notifier: local connection is changed!");
    QVERIFY(changed.wait(15000));
    // Timers of this length may fire up to 5% early; this clock starts before the
    // notifier's timer does.
    QVERIFY2(sinceLast.elapsed() >= NetworkNotifier::QuietPeriodMs * 95 / 100,
             qPrintable(QString::number(sinceLast.elapsed())));
    // No second report within one more quiet period plus margin, so the burst gave exactly one.
    QVERIFY(!changed.wait(NetworkNotifier::QuietPeriodMs + 100));
    QCOMPARE(changed.count(), 1);

    // A change after the report starts a new period and gives a second report.
    network.postWiFiChange();
    QVERIFY(changed.wait(15000));
    QCOMPARE(changed.count(), 2);
}

void tst_NetworkNotifier::stoppedLocalWatchingHearsNothing()
{
    settle();
    notifier->startLocalConnectionWatching();
    // Started twice, yet a single stop below removes the Wi-Fi listener, so starts are not
    // counted.
    notifier->startLocalConnectionWatching();
    QVERIFY(network.hasWiFiListener());
    notifier->stopLocalConnectionWatching();
    QVERIFY(!network.hasWiFiListener());

    QSignalSpy changed(notifier, &NetworkNotifier::localConnectionIsChanged);
    network.postLocal(Reachability::Reachable);
    network.postWiFiChange();
    // Both a local post and a Wi-Fi change stay silent once watching has stopped.
    QVERIFY(!changed.wait(NetworkNotifier::QuietPeriodMs + 100));
}

QTEST_GUILESS_MAIN(tst_NetworkNotifier)
#include "tst_NetworkNotifier.moc"
