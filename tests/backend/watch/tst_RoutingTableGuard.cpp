#include "backend/vpn/SessionFolder.h"
#include "backend/watch/RoutingTable.h"
#include "backend/watch/TunnelBackstop.h"
#include "tests/backend/vpn/LogCapture.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/backend/watch/RouteMonitorWait.h"
#include "tests/support/PrivateNamespaces.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>

using PrivateNamespaces::ip;
using PrivateNamespaces::ipBatch;

namespace {
const QString VpnGateway = QStringLiteral("10.2.0.1");
// The tunnel's link, as openvpn names it.
const QString TunnelLink = QStringLiteral("d1");
// How long a repair may take on a busy machine; it is due RepairDelayMs after a change.
constexpr int Slack = 20000;

QByteArray resolvConf()
{
    QFile file(QStringLiteral("/etc/resolv.conf"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// What ip prints for the arguments, blank-separated; empty when it fails.
QString ipShow(const QString& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/sbin/ip"), arguments.split(QLatin1Char(' ')));
    if (!tool.waitForFinished(Slack) || tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// The tunnel's routes and the routes of last resort behind them, IPv6's included.
QString wideRoutes()
{
    return ipShow(QStringLiteral("-4 route show exact 0.0.0.0/0")) + QLatin1Char('\n')
        + ipShow(QStringLiteral("-4 route show exact 0.0.0.0/1")) + QLatin1Char('\n')
        + ipShow(QStringLiteral("-4 route show exact 128.0.0.0/1")) + QLatin1Char('\n')
        + ipShow(QStringLiteral("route show exact ::/1")) + QLatin1Char('\n')
        + ipShow(QStringLiteral("route show exact 8000::/1"));
}

// The route of the backend's own protocol to the one address.
QString hostRouteOfOurs(const QString& address)
{
    const bool ipv6 = address.contains(QLatin1Char(':'));
    return ipShow(QStringLiteral("%1 route show exact %2/%3 proto 243")
                      .arg(ipv6 ? "-6" : "-4", address, ipv6 ? QStringLiteral("128") : QStringLiteral("32")));
}

// The link the kernel sends a packet to the address by; empty when it has no way there.
QString wayTo(const QString& address)
{
    const QStringList route = ipShow(QStringLiteral("route get ") + address).split(QLatin1Char(' '));
    const int dev = route.indexOf(QStringLiteral("dev"));
    return dev < 0 ? QString() : route.value(dev + 1);
}
} // namespace

// d0 (router 10.1.0.1) stands for the physical network, d1 (10.2.0.1) for the
// tunnel, in namespaces of the test's own with a private resolv.conf.
class tst_RoutingTableGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void putsTunnelRoutesBack_data();
    void putsTunnelRoutesBack();
    void backstopStandsBehindTheTunnelWhileGuarded();
    void leavesTableAloneWithoutTunnelRoutes();
    void lostTunnelIsReported_data();
    void lostTunnelIsReported();
    void unmendableLeakGivesTheTunnelUpAtOnce_data();
    void unmendableLeakGivesTheTunnelUpAtOnce();
    void tunnelLeavingTrafficOutsideIsNotGuarded_data();
    void tunnelLeavingTrafficOutsideIsNotGuarded();
    void narrowRoutesAroundTheTunnelStay();
    void unlaidRouteOfLastResortIsTold();
    void tunnelIsGivenUpWithoutRouteMonitor();
    void nameServersGoThroughTheTunnel_data();
    void nameServersGoThroughTheTunnel();
    void nameServerRouteIsKeptWhileGuarded_data();
    void nameServerRouteIsKeptWhileGuarded();

private:
    static bool settled();
    void guard(const QStringList& tunnelRoutes);

    RoutingTable* table = nullptr;
    // Where the session folder lies, with the records the up script keeps.
    QTemporaryDir sessions;
};

void tst_RoutingTableGuard::initTestCase()
{
    QVERIFY(ipBatch({"link add d0 type veth peer name p0", "link add d1 type veth peer name p1", "link set p0 up",
                     "link set d0 up", "link set p1 up", "link set d1 up", "addr add 10.1.0.2/24 dev d0",
                     "addr add 10.2.0.2/24 dev d1", "addr add fd00:2::2/64 dev d0 nodad"}));
    SessionFolder::setBaseForTests(sessions.filePath(QStringLiteral("ozm")));
    QVERIFY(SessionFolder::make());
    table = RoutingTable::instance();
    QSignalSpy ready(table, &RoutingTable::tableChanged);
    table->init();
    QVERIFY(waitUntilRouteMonitorHears(ready));
}

void tst_RoutingTableGuard::init()
{
    table->stopWatching();
    TunnelBackstop::remove();
    QFile::remove(SessionFolder::tunnelResolvConf());
    QFile::remove(SessionFolder::serverRoute());
    // Every route a test laid goes; the links' own stay.
    QVERIFY(ipBatch({"link set p1 up", "link set d1 up", "nexthop flush", "route flush proto boot",
                     "addr replace 10.2.0.2/24 dev d1"}));
    QVERIFY(ip("-6 route flush proto boot"));
}

void tst_RoutingTableGuard::cleanupTestCase()
{
    table->deinit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SessionFolder::setBaseForTests(QString());
}

// Once the monitor has reported the set-up changes, none of them is left to report.
bool tst_RoutingTableGuard::settled()
{
    const LogCapture log;
    return routeMonitorHasReportedAllUpToNow(log);
}

// The tunnel comes up with these routes, as openvpn lays them, and is complete.
void tst_RoutingTableGuard::guard(const QStringList& tunnelRoutes)
{
    QVERIFY(ipBatch(tunnelRoutes));
    QVERIFY(settled());
    // The repair the set-up's news asked for runs before the guard starts, not
    // after a fault made by the test.
    QTest::qWait(RoutingTable::RepairDelayMs * 2);
    table->startWatching(VpnGateway, TunnelLink);
    table->guardTunnelRoutes();
}

void tst_RoutingTableGuard::putsTunnelRoutesBack_data()
{
    QTest::addColumn<QStringList>("tunnel");
    QTest::addColumn<QStringList>("change");

    const QStringList halves{"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1",
                             "route add 128.0.0.0/1 via 10.2.0.1"};
    QTest::newRow("default replaced") << QStringList{"route add default via 10.2.0.1"}
                                      << QStringList{"route replace default via 10.1.0.1"};
    QTest::newRow("default deleted beside the network's")
        << QStringList{"route add default via 10.2.0.1", "route add default via 10.1.0.1 metric 50"}
        << QStringList{"route del default via 10.2.0.1"};
    QTest::newRow("halves deleted") << halves
                                    << QStringList{"route del 0.0.0.0/1 via 10.2.0.1",
                                                   "route del 128.0.0.0/1 via 10.2.0.1"};
    QTest::newRow("half replaced") << halves << QStringList{"route replace 128.0.0.0/1 via 10.1.0.1"};
    QTest::newRow("half and its route of last resort deleted")
        << halves << QStringList{"route del 128.0.0.0/1 via 10.2.0.1", "route del unreachable 128.0.0.0/1"};
    QTest::newRow("IPv6 routes of last resort deleted")
        << halves << QStringList{"route del unreachable ::/1", "route del unreachable 8000::/1"};
    // The tunnel's route stays, behind it: a replace of it fails.
    QTest::newRow("route put in front of a half") << halves << QStringList{"route prepend 128.0.0.0/1 via 10.1.0.1"};
    QTest::newRow("route put in front of the default")
        << QStringList{"route add default via 10.2.0.1"} << QStringList{"route prepend default via 10.1.0.1"};
    // IPv6 has no tunnel route: a route of last resort is the tunnel's own there.
    QTest::newRow("IPv6 route ahead of a route of last resort")
        << halves << QStringList{"route add 8000::/1 via fd00:2::1 metric 1024"};
    QTest::newRow("IPv6 route ahead of a route of last resort, default form")
        << QStringList{"route add default via 10.2.0.1"} << QStringList{"route add ::/1 via fd00:2::1 metric 1024"};
    // Narrower than the tunnel's routes, yet wide enough to take a part of the space
    // past them, wherever it lies.
    QTest::newRow("quarter through the network") << halves << QStringList{"route add 64.0.0.0/2 via 10.1.0.1"};
    QTest::newRow("sixteenth through the network") << halves << QStringList{"route add 48.0.0.0/4 via 10.1.0.1"};
    QTest::newRow("IPv6 global addresses through the network")
        << halves << QStringList{"route add 2000::/3 via fd00:2::1"};
    QTest::newRow("IPv6 /7 through the network") << halves << QStringList{"route add 2000::/7 via fd00:2::1"};
    // The kernel knows a route through a nexthop object by the object, and will
    // not have it named by the gateway and link it shows.
    QTest::newRow("/8 through the network's nexthop object")
        << halves << QStringList{"nexthop add id 7 via 10.1.0.1 dev d0", "route add 50.0.0.0/8 nhid 7"};
    QTest::newRow("tunnel's nexthop object replaced by the network's")
        << halves + QStringList{"nexthop add id 7 via 10.2.0.1 dev d1", "route add 50.0.0.0/8 nhid 7"}
        << QStringList{"nexthop replace id 7 via 10.1.0.1 dev d0"};
}

void tst_RoutingTableGuard::putsTunnelRoutesBack()
{
    QFETCH(QStringList, tunnel);
    QFETCH(QStringList, change);
    guard(tunnel);
    const QString guarded = wideRoutes();
    const QByteArray resolverBefore = resolvConf();
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);

    LogCapture log;
    QVERIFY(ipBatch(change));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("RoutingTable: VPN default route is recovered."), Slack);
    QCOMPARE(wideRoutes(), guarded);
    QCOMPARE(wayTo("1.2.3.4"), QStringLiteral("d1"));
    QCOMPARE(wayTo("200.2.3.4"), QStringLiteral("d1"));
    QCOMPARE(wayTo("80.2.3.4"), QStringLiteral("d1"));
    QCOMPARE(wayTo("50.2.3.4"), QStringLiteral("d1"));
    QCOMPARE(wayTo("2600::7"), QString());
    // The tunnel's resolver is not the guard's to replace.
    QCOMPARE(resolvConf(), resolverBefore);
    QCOMPARE(lost.count(), 0);
}

// Between a tunnel route's end and its repair, and after a tunnel that cannot be
// repaired, traffic finds no way out; IPv6 finds none all along. Both outlive the
// guard, until the session's cleanup lifts the routes of last resort.
void tst_RoutingTableGuard::backstopStandsBehindTheTunnelWhileGuarded()
{
    guard({"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1",
           "addr add fd00:1::2/64 dev d0 nodad", "route add default via fd00:1::1"});
    QVERIFY(ipBatch({"link set d1 down"}));
    QCOMPARE(wayTo("1.2.3.4"), QString());
    QCOMPARE(wayTo("200.2.3.4"), QString());
    QCOMPARE(wayTo("fd00:99::1"), QString());
    QCOMPARE(wayTo("fd00:1::7"), QStringLiteral("d0"));

    table->stopWatching();
    QCOMPARE(wayTo("1.2.3.4"), QString());
    QCOMPARE(wayTo("fd00:99::1"), QString());
    TunnelBackstop::remove();
    QCOMPARE(wayTo("1.2.3.4"), QStringLiteral("d0"));
    QCOMPARE(wayTo("fd00:99::1"), QStringLiteral("d0"));
    QVERIFY(ipBatch({"route del default via fd00:1::1", "addr del fd00:1::2/64 dev d0"}));
}

void tst_RoutingTableGuard::leavesTableAloneWithoutTunnelRoutes()
{
    guard({"route add default via 10.1.0.1"});
    QSignalSpy changed(table, &RoutingTable::tableChanged);
    LogCapture log;
    QVERIFY(ip("route add default via 10.1.0.1 metric 7"));
    QVERIFY(changed.wait(15000));
    QVERIFY(routeMonitorHasReportedAllUpToNow(log));
    QTest::qWait(RoutingTable::RepairDelayMs * 3);
    QCOMPARE(PrivateNamespaces::defaultRoutes(),
             (QStringList{"default via 10.1.0.1 dev d0", "default via 10.1.0.1 dev d0 metric 7"}));
    QVERIFY2(log.messages().filter("RoutingTable: VPN default route").isEmpty(), qPrintable(log.messages().join('\n')));
}

void tst_RoutingTableGuard::lostTunnelIsReported_data()
{
    QTest::addColumn<QStringList>("tunnel");
    QTest::addColumn<QStringList>("fault");

    QTest::newRow("default form, link down") << QStringList{"route add default via 10.2.0.1"}
                                             << QStringList{"link set d1 down", "route add default via 10.1.0.1"};
    QTest::newRow("halves, link down") << QStringList{"route add default via 10.1.0.1",
                                                      "route add 0.0.0.0/1 via 10.2.0.1",
                                                      "route add 128.0.0.0/1 via 10.2.0.1"}
                                       << QStringList{"link set d1 down"};
    // The kernel drops the routes through an address that goes without a word
    // about them, and they cannot be laid again without it.
    QTest::newRow("halves, tunnel address removed")
        << QStringList{"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1",
                       "route add 128.0.0.0/1 via 10.2.0.1"}
        << QStringList{"addr del 10.2.0.2/24 dev d1"};
}

// The tunnel's link is gone by the time the repair runs, so its routes cannot be
// laid again.
void tst_RoutingTableGuard::lostTunnelIsReported()
{
    QFETCH(QStringList, tunnel);
    QFETCH(QStringList, fault);
    guard(tunnel);
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);

    LogCapture log;
    QVERIFY(ipBatch(fault));
    QVERIFY(lost.wait(Slack));
    QVERIFY(log.contains("ERROR RoutingTable: VPN default route is not recovered."));
    QVERIFY(log.contains("ERROR RoutingTable: cannot put the tunnel route back:"));
    QVERIFY2(!log.contains("RoutingTable: VPN default route is recovered."), qPrintable(log.messages().join('\n')));
}

void tst_RoutingTableGuard::unmendableLeakGivesTheTunnelUpAtOnce_data()
{
    QTest::addColumn<QStringList>("fault");

    QTest::newRow("rule ahead of the main table")
        << QStringList{"route add default via 10.1.0.1 table 200", "rule add from all lookup 200 pref 200"};
    QTest::newRow("a /8 on the network's link") << QStringList{"route add 1.0.0.0/8 dev d0"};
}

// What takes traffic past the tunnel by another table, or by a link's own network,
// stays whatever the guard does: the first look gives the tunnel up, with no more
// rounds for traffic to leave meanwhile, though the tunnel's name server leaves
// by it too, and no host route of the main table would win.
void tst_RoutingTableGuard::unmendableLeakGivesTheTunnelUpAtOnce()
{
    QFETCH(QStringList, fault);
    QVERIFY(TestFiles::write(SessionFolder::tunnelResolvConf(), "nameserver 10.2.0.1\n"));
    guard({"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1"});
    const auto undo = qScopeGuard([] {
        ip("rule del pref 200");
        ip("route flush table 200");
    });
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);

    LogCapture log;
    QVERIFY(ipBatch(fault));
    table->refreshDefaultRoute();
    QCOMPARE(lost.count(), 1);
    QVERIFY2(log.contains("ERROR RoutingTable: traffic to 1.0.0.1 leaves outside the tunnel by"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("ERROR RoutingTable: VPN default route is not recovered."));
}

void tst_RoutingTableGuard::tunnelLeavingTrafficOutsideIsNotGuarded_data()
{
    QTest::addColumn<bool>("seenUp");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("tunnel");
    QTest::addColumn<QString>("problem");

    const QStringList halves{"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1",
                             "route add 128.0.0.0/1 via 10.2.0.1"};
    const QString outside = QStringLiteral("the VPN server's routes leave %1 traffic outside the tunnel (to %2 by %3)");
    const QString own = QStringLiteral(
        "%1 traffic leaves outside the tunnel by a route this computer had before the VPN (to %2 by %3)");
    QTest::newRow("everything through the tunnel") << true << VpnGateway << QStringList() << halves << QString();
    QTest::newRow("one network through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 198.51.100.0/24 via 10.1.0.1"}
        << QString();
    // Narrower than a /8, whichever address it holds.
    QTest::newRow("narrow routes through the network, before and with the tunnel")
        << true << VpnGateway << QStringList{"route add 16.0.0.1/32 via 10.1.0.1"}
        << halves + QStringList{"route add 80.0.0.0/9 via 10.1.0.1", "route add 2010::/12 via fd00:2::1"} << QString();
    QTest::newRow("IPv6 through the tunnel")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 2000::/3 dev d1"} << QString();
    // Known by its link alone, as a tunnel without an IPv4 gateway is.
    QTest::newRow("IPv6 alone, through the tunnel, no IPv4 way out")
        << true << VpnGateway << QStringList() << QStringList{"route add 2000::/3 dev d1"} << QString();
    QTest::newRow("a quarter through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 64.0.0.0/2 via 10.1.0.1"}
        << outside.arg("IPv4", "64.0.0.1", "64.0.0.0/2 via 10.1.0.1 dev d0");
    QTest::newRow("a sixteenth through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 0.0.0.0/4 via 10.1.0.1"}
        << outside.arg("IPv4", "1.0.0.1", "0.0.0.0/4 via 10.1.0.1 dev d0");
    QTest::newRow("a /8 through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 81.0.0.0/8 via 10.1.0.1"}
        << outside.arg("IPv4", "81.0.0.1", "81.0.0.0/8 via 10.1.0.1 dev d0");
    QTest::newRow("a sixteenth through the network, made before")
        << true << VpnGateway << QStringList{"route add 0.0.0.0/4 via 10.1.0.1"} << halves
        << own.arg("IPv4", "1.0.0.1", "0.0.0.0/4 via 10.1.0.1 dev d0");
    QTest::newRow("halves through the network beside the tunnel's default")
        << true << VpnGateway << QStringList()
        << QStringList{"route add default via 10.2.0.1", "route add 0.0.0.0/1 via 10.1.0.1",
                       "route add 128.0.0.0/1 via 10.1.0.1"}
        << outside.arg("IPv4", "1.0.0.1", "0.0.0.0/1 via 10.1.0.1 dev d0");
    // The server names a router of the local network as the tunnel's gateway: the
    // routes through it leave by the network's link.
    QTest::newRow("the tunnel's gateway on the network's link")
        << true << QStringLiteral("10.1.0.1") << QStringList()
        << QStringList{"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.1.0.1",
                       "route add 128.0.0.0/1 via 10.1.0.1"}
        << outside.arg("IPv4", "1.0.0.1", "0.0.0.0/1 via 10.1.0.1 dev d0");
    QTest::newRow("no IPv4 route through the tunnel")
        << true << VpnGateway << QStringList{"route add default via 10.1.0.1"} << QStringList()
        << own.arg("IPv4", "1.0.0.1", "0.0.0.0/0 via 10.1.0.1 dev d0");
    QTest::newRow("IPv6 global addresses through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 2000::/3 via fd00:2::1"}
        << outside.arg("IPv6", "2010::1", "2000::/3 via fd00:2::1 dev d0 metric 1024");
    QTest::newRow("IPv6 /11 through the network")
        << true << VpnGateway << QStringList() << halves + QStringList{"route add 3fe0::/11 via fd00:2::1"}
        << outside.arg("IPv6", "3ff0::1", "3fe0::/11 via fd00:2::1 dev d0 metric 1024");
    QTest::newRow("never seen coming up") << false << VpnGateway << QStringList() << halves
                                          << QStringLiteral("RoutingTable: the tunnel was not seen coming up");
}

// Judged by where the kernel sends traffic: a tunnel whose routes all stand, but
// that leaves a part of either address space to the network, is not guarded, and
// the guard says why for the user to read, and whose route it is.
void tst_RoutingTableGuard::tunnelLeavingTrafficOutsideIsNotGuarded()
{
    QFETCH(bool, seenUp);
    QFETCH(QString, gateway);
    QFETCH(QStringList, before);
    QFETCH(QStringList, tunnel);
    QFETCH(QString, problem);
    QVERIFY(ipBatch(before));
    table->noteRoutesBeforeTunnel();
    QVERIFY(ipBatch(tunnel));
    QVERIFY(settled());
    if (seenUp)
        table->startWatching(gateway, TunnelLink);

    QCOMPARE(table->guardTunnelRoutes(), problem);
}

// A route narrower than a /8 around the tunnel is its maker's: a look while the
// tunnel is guarded neither takes it away nor gives the tunnel up.
void tst_RoutingTableGuard::narrowRoutesAroundTheTunnelStay()
{
    QVERIFY(ipBatch({"route add 16.0.0.1/32 via 10.1.0.1", "route add default via 10.1.0.1",
                     "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1"}));
    QVERIFY(settled());
    table->startWatching(VpnGateway, TunnelLink);
    QCOMPARE(table->guardTunnelRoutes(), QString());
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);
    LogCapture log;
    QVERIFY(ipBatch({"route add 80.0.0.0/9 via 10.1.0.1", "route add 2010::/12 via fd00:2::1"}));
    table->refreshDefaultRoute();

    QCOMPARE(wayTo("16.0.0.1"), QStringLiteral("d0"));
    QCOMPARE(wayTo("80.0.0.1"), QStringLiteral("d0"));
    QCOMPARE(wayTo("2010::1"), QStringLiteral("d0"));
    QCOMPARE(wayTo("81.0.0.1"), QStringLiteral("d1"));
    QVERIFY2(log.messages().filter("RoutingTable: route ahead of the tunnel's removed").isEmpty(),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(lost.count(), 0);
}

void tst_RoutingTableGuard::unlaidRouteOfLastResortIsTold()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("ip.real"));
    const QString refusing = dir.filePath(QStringLiteral("ip"));
    QVERIFY(QFile::copy(QStringLiteral("/usr/sbin/ip"), real));
    QFile script(refusing);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncase \" $* \" in *\" -6 route replace \"*) echo 'RTNETLINK answers: Permission denied' "
                 ">&2; exit 2;; esac\nexec "
                 + QFile::encodeName(real) + " \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(ipBatch(
        {"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1"}));
    QVERIFY(settled());
    table->startWatching(VpnGateway, TunnelLink);

    QCOMPARE(::mount(QFile::encodeName(refusing).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr), 0);
    const QString problem = table->guardTunnelRoutes();
    QCOMPARE(::umount("/usr/sbin/ip"), 0);
    QCOMPARE(problem,
             QStringLiteral("what the tunnel does not carry cannot be kept off the network "
                            "(TunnelBackstop: cannot add unreachable ::/1, 8000::/1)"));
}

// A monitor that ended and cannot be started again sees no change: the guarded
// tunnel is given up, and no tunnel is guarded until it runs again.
void tst_RoutingTableGuard::tunnelIsGivenUpWithoutRouteMonitor()
{
    guard({"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1"});
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);
    const QProcess* monitor = table->findChild<QProcess*>();
    QTemporaryFile unrunnable;
    QVERIFY(unrunnable.open());
    QCOMPARE(::mount(QFile::encodeName(unrunnable.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr),
             0);

    LogCapture log;
    QCOMPARE(::kill(pid_t(monitor->processId()), SIGKILL), 0);
    QVERIFY(lost.wait(Slack));
    table->stopWatching();
    table->startWatching(VpnGateway, TunnelLink);
    const QString problem = table->guardTunnelRoutes();
    QCOMPARE(::umount("/usr/sbin/ip"), 0);
    QVERIFY(log.contains("ERROR RoutingTable: the route monitor cannot be kept running, the tunnel's routes are "
                         "unguarded"));
    QCOMPARE(problem, QStringLiteral("RoutingTable: the route monitor is not running"));

    // What the unrunnable tool left goes, and the monitor runs for what follows.
    table->stopWatching();
    QSignalSpy ready(table, &RoutingTable::tableChanged);
    table->init();
    QVERIFY(waitUntilRouteMonitorHears(ready));
}

void tst_RoutingTableGuard::nameServersGoThroughTheTunnel_data()
{
    QTest::addColumn<QStringList>("before");
    // What the up script wrote into resolv.conf, and its note of the route to the VPN server.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("serverNote");
    QTest::addColumn<QString>("nameServer");
    // The link the kernel sends it by once the tunnel is complete, and whether by a
    // host route the backend laid.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("hostRoute");
    QTest::addColumn<QString>("problem");

    const QByteArray outside =
        "# written for the tunnel\nnameserver 10.99.0.1\nsearch example.test\nnameserver bogus\n";
    QTest::newRow("outside the pool, the network's /8 covering it")
        << QStringList{"route add 10.0.0.0/8 via 10.1.0.1"} << outside << QByteArray() << "10.99.0.1" << TunnelLink
        << true << QString();
    QTest::newRow("outside the pool, a network claiming its /24")
        << QStringList{"route add 10.99.0.0/24 via 10.1.0.1"} << outside << QByteArray() << "10.99.0.1" << TunnelLink
        << true << QString();
    // The resolver reads "10.99.1" as 10.99.0.1.
    QTest::newRow("written in short") << QStringList{"route add 10.0.0.0/8 via 10.1.0.1"}
                                      << QByteArray("nameserver 10.99.1\n") << QByteArray() << "10.99.0.1" << TunnelLink
                                      << true << QString();
    // The VPN pushed it: it is the VPN's, though the local network has the same range.
    QTest::newRow("in the local network's range") << QStringList() << QByteArray("nameserver 10.1.0.53\n")
                                                  << QByteArray() << "10.1.0.53" << TunnelLink << true << QString();
    QTest::newRow("IPv6, in the local network's range")
        << QStringList() << QByteArray("nameserver 10.2.0.1\nnameserver fd00:2::53\n") << QByteArray() << "fd00:2::53"
        << TunnelLink << true << QString();
    QTest::newRow("in the tunnel's own network") << QStringList() << QByteArray("nameserver 10.2.0.1\n") << QByteArray()
                                                 << "10.2.0.1" << TunnelLink << true << QString();
    // openvpn's route to its server keeps that address outside the tunnel.
    QTest::newRow("the VPN server's own address")
        << QStringList{"route add 10.1.0.9/32 via 10.1.0.1"} << QByteArray("nameserver 10.1.0.9\n")
        << QByteArray("10.1.0.9 10.1.0.1\n") << "10.1.0.9" << QStringLiteral("d0") << false << QString();
    // A rule leads its lookups to a table of its own: no host route of the main table wins.
    QTest::newRow("led past the main table by a rule")
        << QStringList{"route add 10.99.0.0/24 via 10.1.0.1 table 200", "rule add to 10.99.0.0/24 lookup 200 pref 200"}
        << outside << QByteArray() << "10.99.0.1" << QStringLiteral("d0") << true
        << QStringLiteral("lookups to the name server the VPN server pushed (10.99.0.1) cannot be sent through the "
                          "tunnel (they leave by 10.99.0.0/24 via 10.1.0.1 dev d0)");
}

// The tunnel is complete: each name server it wrote into resolv.conf is reached
// through its link, by a host route where the kernel would send it elsewhere, or
// the tunnel is not guarded. The host routes outlive the guard, as the routes of
// last resort do, and go with them.
void tst_RoutingTableGuard::nameServersGoThroughTheTunnel()
{
    QFETCH(QStringList, before);
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, serverNote);
    QFETCH(QString, nameServer);
    QFETCH(QString, way);
    QFETCH(bool, hostRoute);
    QFETCH(QString, problem);
    const auto undo = qScopeGuard([] {
        ip("rule del pref 200");
        ip("route flush table 200");
    });
    QVERIFY(TestFiles::write(SessionFolder::tunnelResolvConf(), record));
    if (!serverNote.isEmpty())
        QVERIFY(TestFiles::write(SessionFolder::serverRoute(), serverNote));
    QVERIFY(ipBatch(before
                    + QStringList{"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1",
                                  "route add 128.0.0.0/1 via 10.2.0.1"}));
    QVERIFY(settled());
    table->startWatching(VpnGateway, TunnelLink);

    QCOMPARE(table->guardTunnelRoutes(), problem);
    QCOMPARE(wayTo(nameServer), way);
    QCOMPARE(!hostRouteOfOurs(nameServer).isEmpty(), hostRoute);
    table->stopWatching();
    QCOMPARE(!hostRouteOfOurs(nameServer).isEmpty(), hostRoute);
    // Gone with the tunnel's link while resolv.conf still names it, the host route
    // leaves its name server unreachable, never to the network's route that covers it.
    if (hostRoute && problem.isEmpty()) {
        const bool ipv6 = nameServer.contains(QLatin1Char(':'));
        QVERIFY(
            ip(QStringLiteral("%1 route del %2/%3 metric 1").arg(ipv6 ? "-6" : "-4", nameServer, ipv6 ? "128" : "32")));
        QCOMPARE(wayTo(nameServer), QString());
    }
    TunnelBackstop::remove();
    QCOMPARE(hostRouteOfOurs(nameServer), QString());
}

void tst_RoutingTableGuard::nameServerRouteIsKeptWhileGuarded_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("change");

    // Met by the host route laid when the tunnel was complete.
    const QStringList covered{"route add 10.0.0.0/8 via 10.1.0.1"};
    QTest::newRow("the network's /8 added") << QStringList() << covered;
    QTest::newRow("a network claiming its /24 added")
        << QStringList() << QStringList{"route add 10.99.0.0/24 via 10.1.0.1 metric 100"};
    // Met by its repair.
    QTest::newRow("host route deleted") << covered << QStringList{"route del 10.99.0.1/32"};
    QTest::newRow("host route replaced through the network")
        << covered << QStringList{"route replace 10.99.0.1/32 via 10.1.0.1 metric 1"};
    QTest::newRow("host route through the network ahead of it")
        << covered << QStringList{"route add 10.99.0.1/32 via 10.1.0.1 metric 0"};
    QTest::newRow("host route through the network put in front of it")
        << covered << QStringList{"route prepend 10.99.0.1/32 via 10.1.0.1 metric 1"};
}

// A change while the tunnel is guarded that would take its name server elsewhere
// meets the host route, or its repair, and the tunnel stays up.
void tst_RoutingTableGuard::nameServerRouteIsKeptWhileGuarded()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, change);
    QVERIFY(TestFiles::write(SessionFolder::tunnelResolvConf(), "nameserver 10.99.0.1\n"));
    QVERIFY(ipBatch(before));
    guard({"route add default via 10.1.0.1", "route add 0.0.0.0/1 via 10.2.0.1", "route add 128.0.0.0/1 via 10.2.0.1"});
    QCOMPARE(wayTo("10.99.0.1"), TunnelLink);
    QSignalSpy lost(table, &RoutingTable::tunnelRoutesLost);

    QVERIFY(ipBatch(change));
    QTRY_COMPARE_WITH_TIMEOUT(wayTo("10.99.0.1"), TunnelLink, Slack);
    QVERIFY(settled());
    QTest::qWait(RoutingTable::RepairDelayMs * 3);
    QCOMPARE(wayTo("10.99.0.1"), TunnelLink);
    QVERIFY(!hostRouteOfOurs("10.99.0.1").isEmpty());
    QCOMPARE(lost.count(), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_RoutingTableGuard, PrivateNamespaces::Options())
#include "tst_RoutingTableGuard.moc"
