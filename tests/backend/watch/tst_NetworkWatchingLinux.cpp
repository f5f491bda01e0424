#include "backend/watch/NetworkNotifier.h"
#include "backend/watch/ReachabilityWatching.h"
#include "backend/watch/WiFiWatching.h"
#include "shared/OperatorWebHost.h"
#include "tests/backend/watch/RouteMonitorWait.h"
#include "tests/support/PrivateNamespaces.h"

#include "tests/fakes/PrivateBus.h"

#include <QNetworkInterface>
#include <QtDBus>
#include <QtTest>

using PrivateNamespaces::ip;
using PrivateNamespaces::ipBatch;

namespace {
const QString NetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString WirelessDevice = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString WebHostAddress = QStringLiteral("192.0.2.1");
} // namespace

// The watchers on the kernel's own messages, in a namespace with one wired
// link (d0, router 10.1.0.1) and a tunnel (tun0). A private message bus stands
// in for the system bus, with the test speaking for NetworkManager.
class tst_NetworkWatchingLinux : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void internetWait_data();
    void internetWait();
    void internetAlreadyThereIsReportedAtOnce();
    void accessPointChange_data();
    void accessPointChange();
    void burstOfAddressChangesGivesOneReport();
    void lostAddressIsReported();

private:
    bool settled();

    NetworkNotifier* notifier = nullptr;
    std::unique_ptr<PrivateBus> bus;
};

void tst_NetworkWatchingLinux::initTestCase()
{
    QVERIFY(ipBatch({"link add d0 type veth peer name p0", "link set p0 up", "link set d0 up",
                     "addr add 10.1.0.2/24 dev d0", "tuntap add dev tun0 mode tun", "link set tun0 up"}));
    QVERIFY(PrivateNamespaces::privateFile(
        "/etc/hosts", "127.0.0.1 localhost\n" + WebHostAddress.toLatin1() + ' ' + OperatorWebHost + '\n'));

    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    bus->becomeSystemBus();
    QDBusConnection networkManager = bus->connect(QStringLiteral("nm"));
    QVERIFY(networkManager.registerService(NetworkManager));

    notifier = NetworkNotifier::instance();
    notifier->startLocalConnectionWatching();
    QVERIFY(settled());
}

void tst_NetworkWatchingLinux::cleanupTestCase()
{
    notifier->stopLocalConnectionWatching();
    notifier->stopWaitingForInternetConnection();
    bus.reset();
}

// The local watcher reads at once all the kernel has told it, in the order of the
// changes: once it hears of a change made now, it has heard of every earlier one,
// and the report that follows is the last of them all.
bool tst_NetworkWatchingLinux::settled()
{
    ReachabilityWatching* local = ReachabilityWatching::instanceForLocal();
    QStringList trace;
    QObject listener;
    connect(local, &ReachabilityWatching::isReachable, &listener, [&] { trace << QStringLiteral("heard"); });
    connect(local, &ReachabilityWatching::isUnreachable, &listener, [&] { trace << QStringLiteral("heard"); });
    connect(notifier, &NetworkNotifier::localConnectionIsChanged, &listener,
            [&] { trace << QStringLiteral("reported"); });
    if (addMarkerRoute().isEmpty())
        return false;
    return QTest::qWaitFor(
        [&] {
            const int heard = trace.indexOf(QStringLiteral("heard"));
            return heard >= 0 && trace.indexOf(QStringLiteral("reported"), heard) > heard;
        },
        30000);
}

void tst_NetworkWatchingLinux::internetWait_data()
{
    QTest::addColumn<bool>("carrierLost");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("established");
    QTest::addColumn<bool>("unreachable");

    const QString noDefault = QStringLiteral("route flush exact 0.0.0.0/0");
    QTest::newRow("no route to the web host")
        << false << QStringList{noDefault, "route add 10.9.0.0/16 via 10.1.0.1", "route del 10.9.0.0/16"} << false
        << true;
    QTest::newRow("route over the wired link")
        << false << QStringList{noDefault, "route add default via 10.1.0.1"} << true << false;
    QTest::newRow("route only through the tunnel")
        << false << QStringList{noDefault, "route add default dev tun0"} << false << false;
    // The kernel keeps a route whose link has lost its carrier; nothing goes out there.
    QTest::newRow("route over a link without carrier")
        << true << QStringList{noDefault, "route add default via 10.1.0.1"} << false << true;
}

void tst_NetworkWatchingLinux::internetWait()
{
    QFETCH(bool, carrierLost);
    QFETCH(QStringList, changes);
    QFETCH(bool, established);
    QFETCH(bool, unreachable);

    // The link's running flag drops a moment after ip returns, in the kernel's
    // own time; a wait started before that may rightly see a path that works.
    if (carrierLost) {
        QVERIFY(ipBatch({"link set p0 down"}));
        QTRY_VERIFY(!(QNetworkInterface::interfaceFromName("d0").flags() & QNetworkInterface::IsRunning));
    }

    QSignalSpy establishedSpy(notifier, &NetworkNotifier::internetIsEstablished);
    QSignalSpy unreachableSpy(ReachabilityWatching::instanceForInternet(), &ReachabilityWatching::isUnreachable);
    notifier->startWaitingForInternetConnection();

    QVERIFY(ipBatch(changes));
    if (established)
        QVERIFY(establishedSpy.wait(15000));
    else if (unreachable)
        QVERIFY(unreachableSpy.wait(15000));
    else
        QTest::qWait(1000);

    QCOMPARE(establishedSpy.count(), int(established));
    QCOMPARE(unreachableSpy.count(), int(unreachable));
    notifier->stopWaitingForInternetConnection();
}

void tst_NetworkWatchingLinux::internetAlreadyThereIsReportedAtOnce()
{
    QVERIFY(ipBatch({"link set p0 up", "route replace default via 10.1.0.1"}));
    QVERIFY(settled());
    QSignalSpy establishedSpy(notifier, &NetworkNotifier::internetIsEstablished);
    notifier->startWaitingForInternetConnection();
    QVERIFY(establishedSpy.wait(15000));
    notifier->stopWaitingForInternetConnection();
}

void tst_NetworkWatchingLinux::accessPointChange_data()
{
    QTest::addColumn<bool>("fromNetworkManager");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("reported");

    QTest::newRow("access point changed") << true << WirelessDevice << "ActiveAccessPoint" << true;
    QTest::newRow("other property") << true << WirelessDevice << "Bitrate" << false;
    QTest::newRow("other interface") << true << "org.freedesktop.NetworkManager.Device"
                                     << "ActiveAccessPoint" << false;
    QTest::newRow("not from NetworkManager") << false << WirelessDevice << "ActiveAccessPoint" << false;
}

void tst_NetworkWatchingLinux::accessPointChange()
{
    QFETCH(bool, fromNetworkManager);
    QFETCH(QString, interfaceName);
    QFETCH(QString, property);
    QFETCH(bool, reported);

    const QDBusConnection sender = bus->connect(fromNetworkManager ? "nm" : "impostor");
    QSignalSpy ssidChanged(WiFiWatching::instance(), &WiFiWatching::WiFiSSIDchanged);

    QDBusMessage change = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/NetworkManager/Devices/3"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    change << interfaceName
           << QVariantMap{{property,
                           QVariant::fromValue(QDBusObjectPath("/org/freedesktop/NetworkManager/AccessPoint/7"))}}
           << QStringList();
    QVERIFY(PrivateBus::sendAndSettle(sender, change, QDBusConnection::systemBus()));
    QCOMPARE(ssidChanged.count(), int(reported));
}

// Ten address changes, each within the quiet period of the one before: each is
// heard on its own, and one report follows the last. One shell makes them all, so
// that a busy machine spreads them no more than it must.
// One ip run carries the whole burst, and this thread reads none of the
// kernel's messages until that run has ended, so the burst reaches the
// watchers whole however slowly the machine goes. The folding of several
// triggers is shown with a scripted platform in tst_NetworkNotifier.
void tst_NetworkWatchingLinux::burstOfAddressChangesGivesOneReport()
{
    QVERIFY(settled());
    QSignalSpy changed(notifier, &NetworkNotifier::localConnectionIsChanged);
    QSignalSpy heard(ReachabilityWatching::instanceForLocal(), &ReachabilityWatching::isReachable);

    QStringList burst;
    for (int i = 0; i < 10; ++i)
        burst << QStringLiteral("addr add 10.1.0.10%1/24 dev d0").arg(i);
    QVERIFY(ipBatch(burst));
    // Nothing of the burst has been read yet: this clock starts before the last
    // trigger does, so it never runs short of the quiet period.
    QElapsedTimer sinceBurst;
    sinceBurst.start();

    QVERIFY(changed.wait(15000));
    const qint64 quiet = sinceBurst.elapsed();
    QVERIFY(!changed.wait(NetworkNotifier::QuietPeriodMs + 300));

    QCOMPARE(changed.count(), 1);
    // Timers of this length may fire up to 5% early, counted on a clock of whole
    // milliseconds, as this one is.
    QVERIFY2(!heard.isEmpty() && quiet >= NetworkNotifier::QuietPeriodMs * 95 / 100 - 2,
             qPrintable(QString::number(quiet)));
}

void tst_NetworkWatchingLinux::lostAddressIsReported()
{
    QVERIFY(settled());
    QSignalSpy changed(notifier, &NetworkNotifier::localConnectionIsChanged);
    QSignalSpy unreachable(ReachabilityWatching::instanceForLocal(), &ReachabilityWatching::isUnreachable);

    QVERIFY(ip("addr flush dev d0"));

    QVERIFY(unreachable.wait(15000));
    QVERIFY(changed.wait(15000));
}

OZM_NAMESPACE_TEST_MAIN(tst_NetworkWatchingLinux, PrivateNamespaces::Options())
#include "tst_NetworkWatchingLinux.moc"
