#include "backend/watch/RoutingTable.h"
#include "backend/watch/RoutingTableWatchThread.h"
#include "tests/backend/watch/RouteMonitorWait.h"
#include "tests/support/PrivateNamespaces.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>

using PrivateNamespaces::defaultRoutes;
using PrivateNamespaces::ip;
using PrivateNamespaces::ipBatch;

// Two links stand for the physical network (d0, router 10.1.0.1) and the
// tunnel (d1, VPN gateway 10.2.0.1). None of them gets an IPv6 link-local
// address, which would come with its route at a moment of its own, amid a case.
class tst_RoutingTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void findDefaultRoute_data();
    void findDefaultRoute();
    void recoverVpnDefaultRoute_data();
    void recoverVpnDefaultRoute();
    void routingTableCrash_data();
    void routingTableCrash();
    void monitorSeesRouteAndRuleChanges_data();
    void monitorSeesRouteAndRuleChanges();
    void endedMonitorIsStartedAgain();
    void monitorComplaintCountsAsChange();
    void monitorThatCannotBeKeptIsLost_data();
    void monitorThatCannotBeKeptIsLost();

private:
    static void setLinks(const QString& state);
    void startMonitor();

    RoutingTableWatchThread* monitor = nullptr;
};

void tst_RoutingTable::initTestCase()
{
    QVERIFY(ipBatch({"link add d0 type veth peer name p0", "link add d1 type veth peer name p1",
                     "link set d0 addrgenmode none", "link set p0 addrgenmode none", "link set d1 addrgenmode none",
                     "link set p1 addrgenmode none", "addr add 10.1.0.2/24 dev d0", "addr add 10.2.0.2/24 dev d1"}));
}

void tst_RoutingTable::init()
{
    setLinks("up");
    QVERIFY(ip("-4 route flush exact 0.0.0.0/0"));
}

void tst_RoutingTable::setLinks(const QString& state)
{
    QVERIFY(ipBatch({"link set p0 " + state, "link set d0 " + state, "link set p1 " + state, "link set d1 " + state}));
}

void tst_RoutingTable::findDefaultRoute_data()
{
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QString>("expectedGateway");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("route");

    QTest::newRow("no default route") << QStringList() << "" << false << "";
    QTest::newRow("first gateway") << QStringList{"default via 10.1.0.1 metric 10", "default via 10.2.0.1 metric 20"}
                                   << "" << true << "10.1.0.1";
    QTest::newRow("expected gateway second")
        << QStringList{"default via 10.1.0.1 metric 10", "default via 10.2.0.1 metric 20"} << "10.2.0.1" << true
        << "10.2.0.1";
    QTest::newRow("expected gateway absent") << QStringList{"default via 10.1.0.1"} << "10.2.0.1" << false << "";
    // PPP, WireGuard and mobile links route without a gateway: the device is the way out.
    QTest::newRow("default over a link has no gateway") << QStringList{"default dev d0"} << "" << true << "d0";
    QTest::newRow("default without a gateway first")
        << QStringList{"default dev d0 metric 5", "default via 10.2.0.1 metric 10"} << "" << true << "d0";
    QTest::newRow("expected gateway after a default without one")
        << QStringList{"default dev d0 metric 5", "default via 10.2.0.1 metric 10"} << "10.2.0.1" << true << "10.2.0.1";
    QTest::newRow("blackhole default is no way out") << QStringList{"blackhole default"} << "" << false << "";
}

void tst_RoutingTable::findDefaultRoute()
{
    QFETCH(QStringList, routes);
    QFETCH(QString, expectedGateway);
    QFETCH(bool, found);
    QFETCH(QString, route);

    for (const QString& r : routes)
        QVERIFY(ip("route add " + r));

    QString result = QStringLiteral("stale");
    QCOMPARE(RoutingTable::FindDefaultRoute(result, expectedGateway), found);
    QCOMPARE(result, route);
}

void tst_RoutingTable::recoverVpnDefaultRoute_data()
{
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("firstDefaultAfter");

    const QString vpnRoute = QStringLiteral("default via 10.2.0.1 dev d1");
    const QString physicalRoute = QStringLiteral("default via 10.1.0.1 dev d0");
    const QStringList physical{"default via 10.1.0.1"};

    QTest::newRow("no default route") << QStringList() << "10.2.0.1" << true << false << vpnRoute;
    QTest::newRow("already the VPN route")
        << QStringList{"default via 10.2.0.1"} << "10.2.0.1" << false << false << vpnRoute;
    QTest::newRow("another gateway") << physical << "10.2.0.1" << true << false << vpnRoute;
    QTest::newRow("VPN route second") << QStringList{"default via 10.1.0.1", "default via 10.2.0.1 metric 20"}
                                      << "10.2.0.1" << true << false << vpnRoute;
    QTest::newRow("gateway with an option") << physical << "10.2.0.1 dev lo" << false << true << physicalRoute;
    QTest::newRow("gateway as an option") << physical << "-batch" << false << true << physicalRoute;
    QTest::newRow("IPv6 gateway") << physical << "fe80::1" << false << true << physicalRoute;
    QTest::newRow("host name") << physical << "gw.example" << false << true << physicalRoute;
    QTest::newRow("short IPv4 form") << QStringList() << "10.2.1" << false << true << "";
    QTest::newRow("empty gateway") << physical << "" << false << true << physicalRoute;
}

void tst_RoutingTable::recoverVpnDefaultRoute()
{
    QFETCH(QStringList, routes);
    QFETCH(QString, gateway);
    QFETCH(bool, changed);
    QFETCH(bool, refused);
    QFETCH(QString, firstDefaultAfter);

    for (const QString& r : routes)
        QVERIFY(ip("route add " + r));
    if (refused)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^ERROR RoutingTable: refusing a route command with a gateway "
                                                "that is not an IPv4 address: "));

    QCOMPARE(RoutingTable::recoverVpnDefaultRoute(gateway), changed);
    QCOMPARE(defaultRoutes().value(0), firstDefaultAfter);
}

void tst_RoutingTable::routingTableCrash_data()
{
    QTest::addColumn<bool>("linksUp");
    QTest::addColumn<QString>("defaultRoute");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("logLine");

    const QString found = QStringLiteral("RoutingTable: check for routing table crash - default route is found");
    QTest::newRow("link up, no default route") << true << "" << true << "";
    QTest::newRow("link up, default route") << true << "default via 10.1.0.1" << false << found;
    QTest::newRow("link up, default route without gateway") << true << "default dev d0" << false << found;
    QTest::newRow("no link up") << false << "" << false
                                << "RoutingTable: check for routing table crash - connection isn't enabled";
}

void tst_RoutingTable::routingTableCrash()
{
    QFETCH(bool, linksUp);
    QFETCH(QString, defaultRoute);
    QFETCH(bool, crashed);
    QFETCH(QString, logLine);

    if (!defaultRoute.isEmpty())
        QVERIFY(ip("route add " + defaultRoute));
    if (!linksUp)
        setLinks("down");
    if (!logLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));

    QCOMPARE(RoutingTable::isRoutingTableCrashed(), crashed);
}

void tst_RoutingTable::monitorSeesRouteAndRuleChanges_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("seen");

    QTest::newRow("default added") << ""
                                   << "route add default via 10.1.0.1" << true;
    QTest::newRow("default replaced") << "route add default via 10.1.0.1"
                                      << "route replace default via 10.2.0.1" << true;
    QTest::newRow("default deleted") << "route add default via 10.1.0.1"
                                     << "route del default" << true;
    QTest::newRow("second default added") << "route add default via 10.1.0.1"
                                          << "route add default via 10.2.0.1 metric 9" << true;
    QTest::newRow("half added") << ""
                                << "route add 128.0.0.0/1 via 10.1.0.1" << true;
    QTest::newRow("half deleted") << "route add 0.0.0.0/1 via 10.1.0.1"
                                  << "route del 0.0.0.0/1" << true;
    // Narrower than a half, a route still takes a part of the space past the tunnel.
    QTest::newRow("quarter added") << ""
                                   << "route add 192.0.0.0/2 via 10.1.0.1" << true;
    QTest::newRow("IPv6 global addresses added") << ""
                                                 << "route add 2000::/3 dev d0" << true;
    QTest::newRow("other route added") << ""
                                       << "route add 10.9.0.0/16 via 10.1.0.1" << true;
    // A rule can make the kernel look at another table first.
    QTest::newRow("route of another table added") << ""
                                                  << "route add 10.9.0.0/16 via 10.1.0.1 table 100" << true;
    QTest::newRow("rule added") << ""
                                << "rule add from all lookup 102 pref 102" << true;
    QTest::newRow("IPv6 rule deleted") << "-6 rule add from all lookup 103 pref 103"
                                       << "-6 rule del pref 103" << true;
    // A link takes its routes along without any message about them.
    QTest::newRow("link removed") << "link add t9 type veth peer name u9"
                                  << "link del t9" << true;
    // The routes of last resort behind the tunnel's, IPv6's as well as IPv4's.
    QTest::newRow("route of last resort deleted") << "route add unreachable 0.0.0.0/1 metric 4294967295"
                                                  << "route del unreachable 0.0.0.0/1" << true;
    QTest::newRow("IPv6 route of last resort deleted") << "route add unreachable 8000::/1 metric 4294967295"
                                                       << "route del unreachable 8000::/1" << true;
    // An address renewed, as every router advertisement renews IPv6's, takes none
    // away; one that comes brings routes of its own, which are news of their own.
    QTest::newRow("address renewed") << "addr add 10.1.0.8/24 dev d0 valid_lft 600 preferred_lft 600"
                                     << "addr change 10.1.0.8/24 dev d0 valid_lft 900 preferred_lft 900" << false;
    // An address takes the routes through it along without any message about them.
    QTest::newRow("address removed") << "addr add 10.1.0.7/24 dev d0"
                                     << "addr del 10.1.0.7/24 dev d0" << true;
}

// The monitor runs for the whole test; each row waits until it has reported
// everything before its change, so a signal belongs to that change alone.
void tst_RoutingTable::monitorSeesRouteAndRuleChanges()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(bool, seen);

    if (!monitor)
        startMonitor();
    LogCapture log;
    if (!before.isEmpty())
        QVERIFY(ip(before));
    QVERIFY(routeMonitorHasReportedAllUpToNow(log));
    QSignalSpy changed(monitor, &RoutingTableWatchThread::routingChanged);
    // Every change here makes the monitor print a line, which is read on its own
    // since nothing else is pending.
    QSignalSpy printed(monitor->findChild<QProcess*>(), &QProcess::readyReadStandardOutput);

    QVERIFY(ip(change));
    QVERIFY(printed.wait(15000));
    QCOMPARE(changed.count(), int(seen));
}

// What the monitor missed while it was gone counts as a change, and it hears the
// changes after it as before.
void tst_RoutingTable::endedMonitorIsStartedAgain()
{
    if (!monitor)
        startMonitor();
    const QProcess* process = monitor->findChild<QProcess*>();
    const qint64 ended = process->processId();
    QSignalSpy changed(monitor, &RoutingTableWatchThread::routeChanged);
    QSignalSpy lost(monitor, &RoutingTableWatchThread::monitorLost);

    QCOMPARE(::kill(pid_t(ended), SIGKILL), 0);
    QVERIFY(changed.wait(15000));
    QVERIFY(process->processId() > 0 && process->processId() != ended);
    changed.clear();
    QVERIFY(waitUntilRouteMonitorHears(changed));
    QCOMPARE(lost.count(), 0);
}

// Messages the kernel dropped in a burst are told on the monitor's error output
// alone; whatever they were, the table is looked at.
void tst_RoutingTable::monitorComplaintCountsAsChange()
{
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("ip")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'netlink receive error No buffer space available (105)' >&2\nexec sleep 60\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(::mount(QFile::encodeName(script.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr), 0);
    RoutingTableWatchThread watcher;
    QSignalSpy changed(&watcher, &RoutingTableWatchThread::routingChanged);
    const bool started = watcher.start();
    // The stand-in may still be read by its shell: it goes once it is no longer.
    QCOMPARE(::umount2("/usr/sbin/ip", MNT_DETACH), 0);
    QVERIFY(started);
    QVERIFY(changed.wait(15000));
}

void tst_RoutingTable::monitorThatCannotBeKeptIsLost_data()
{
    QTest::addColumn<bool>("startable");
    QTest::addColumn<int>("ends");

    QTest::newRow("ends again and again") << true << RoutingTableWatchThread::RestartsAllowed + 1;
    QTest::newRow("cannot be started again") << false << 1;
}

void tst_RoutingTable::monitorThatCannotBeKeptIsLost()
{
    QFETCH(bool, startable);
    QFETCH(int, ends);
    RoutingTableWatchThread watcher;
    QVERIFY(watcher.start());
    const QProcess* process = watcher.findChild<QProcess*>();
    QSignalSpy lost(&watcher, &RoutingTableWatchThread::monitorLost);
    // The test's own mounts put a file that cannot run in the tool's place.
    QTemporaryFile unrunnable;
    QVERIFY(unrunnable.open());
    if (!startable)
        QCOMPARE(
            ::mount(QFile::encodeName(unrunnable.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr),
            0);

    for (int end = 0; end < ends; ++end) {
        const qint64 pid = process->processId();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY(!lost.isEmpty() || (process->processId() > 0 && process->processId() != pid));
    }
    if (!startable)
        QCOMPARE(::umount("/usr/sbin/ip"), 0);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!watcher.isRunning());
}

void tst_RoutingTable::startMonitor()
{
    monitor = new RoutingTableWatchThread(this);
    QSignalSpy ready(monitor, &RoutingTableWatchThread::routeChanged);
    monitor->start();
    QVERIFY(waitUntilRouteMonitorHears(ready));
}

OZM_NAMESPACE_TEST_MAIN(tst_RoutingTable, PrivateNamespaces::Options())
#include "tst_RoutingTable.moc"
