// NetworkManagerClient against a scripted NetworkManager on a private bus.
#include "backend/network/platform/linux/NetworkManagerClient.h"
#include "shared/WirelessSecurity.h"

#include "tests/fakes/BusServiceHost.h"
#include "tests/fakes/PrivateBus.h"
#include "tests/fakes/ScriptedNetworkManager.h"

#include <QDBusObjectPath>
#include <QtTest>

namespace {

// Nm is both the bus name the scripted service takes and the interface prefix; keys in the
// scripted tables join object path, interface and property or method with single spaces.
const QString Nm = QStringLiteral("org.freedesktop.NetworkManager");
const QString Root = QStringLiteral("/org/freedesktop/NetworkManager");
// In init() the Wired device has DeviceType 1 and Wifi has DeviceType 2; Joined is the Wifi
// device's active access point and Nearby is the other one in range.
const QString Wired = Root + QStringLiteral("/Devices/1");
const QString Wifi = Root + QStringLiteral("/Devices/2");
const QString Joined = Root + QStringLiteral("/AccessPoint/7");
const QString Nearby = Root + QStringLiteral("/AccessPoint/8");
const QString Active = Root + QStringLiteral("/ActiveConnection/3");
const QString Settings = Root + QStringLiteral("/Settings/5");

// Access point flags: WEP privacy; pairwise CCMP with a pre-shared key.
const uint Privacy = 0x1;
// 0x108 is ccmp (0x8) | psk (0x100) from securityKinds_data, the RSN row that maps to
// Wpa2Personal, which is why joinedNetwork expects that kind.
const uint CcmpPsk = 0x108;

// A scripted answer crosses the bus daemon and the service's thread, which a busy
// machine may hold up for longer than the backend's own bound on a call.
const int AnswerWaitMs = 30000;
// The bus gives up on a call that gets no answer after 25 s of its own.
const qint64 BusDefaultTimeoutMs = 25000;

// These are shorthands, so that the tables below read as path(...) and paths({...}).
const auto path = ScriptedNetworkManager::path;
const auto paths = ScriptedNetworkManager::paths;

} // namespace

class tst_NetworkManagerClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void joinedNetwork();
    void notJoined();
    void accessPointsInRange_data();
    void accessPointsInRange();
    void reactivateRenewsTheConnection();
    void switchingWirelessOn();
    void absentNetworkManager();
    void hungNetworkManagerIsNotWaitedFor();
    void securityKinds_data();
    void securityKinds();

private:
    QDBusConnection clientBus() { return m_bus.connect(QStringLiteral("client")); }
    // The long bound keeps a slow scripted answer from reading as a hung service;
    // hungNetworkManagerIsNotWaitedFor builds its client without it, so that test measures the
    // client's own bound.
    NetworkManagerClient patientClient() { return NetworkManagerClient(clientBus(), AnswerWaitMs); }

    PrivateBus m_bus;
    // The service host owns this object from initTestCase on, so the pointer stays valid only
    // until cleanupTestCase resets m_service.
    ScriptedNetworkManager* m_nm = nullptr;
    std::unique_ptr<BusServiceHost> m_service;
};

void tst_NetworkManagerClient::initTestCase()
{
    QVERIFY(m_bus.isRunning());
    QVERIFY(clientBus().isConnected());
    m_nm = new ScriptedNetworkManager;
    // With SubPath, every object path beneath /org/freedesktop is sent to the one virtual object,
    // so a single ScriptedNetworkManager answers for the manager, its devices, access points and
    // connections.
    m_service = std::make_unique<BusServiceHost>(m_bus.address(), Nm, QStringLiteral("/org/freedesktop"),
                                                 std::unique_ptr<QDBusVirtualObject>(m_nm), QDBusConnection::SubPath);
    QVERIFY(m_service->isRunning());
}

// QtTest calls init before each test function, so edits that one test makes to the tables or to
// silent never reach the next.
void tst_NetworkManagerClient::init()
{
    // Touched only while the client is idle, so the service thread sees a quiet table.
    m_nm->silent = false;
    m_nm->properties = {
        {Wired + " " + Nm + ".Device DeviceType", 1u},
        {Wifi + " " + Nm + ".Device DeviceType", 2u},
        {Wifi + " " + Nm + ".Device.Wireless ActiveAccessPoint", path(Joined)},
        {Wifi + " " + Nm + ".Device ActiveConnection", path(Active)},
        {Active + " " + Nm + ".Connection.Active Connection", path(Settings)},
        {Joined + " " + Nm + ".AccessPoint Ssid", QByteArray("Caf\xc3\xa9 \n2")},
        {Joined + " " + Nm + ".AccessPoint Flags", Privacy},
        {Joined + " " + Nm + ".AccessPoint WpaFlags", 0u},
        {Joined + " " + Nm + ".AccessPoint RsnFlags", CcmpPsk},
    };
    // Each reply key maps to the list of values returned; GetDeviceByIpIface gives Wifi for any
    // interface name, so "wlan0" below resolves to it.
    m_nm->replies = {
        {Root + " " + Nm + " GetDevices", {paths({Wired, Wifi})}},
        {Root + " " + Nm + " GetDeviceByIpIface", {path(Wifi)}},
        {Wifi + " " + Nm + ".Device.Wireless GetAllAccessPoints", {paths({Joined, Nearby})}},
        {Root + " " + Nm + " ActivateConnection", {path(Active)}},
    };
}

void tst_NetworkManagerClient::cleanupTestCase()
{
    m_service.reset();
}

void tst_NetworkManagerClient::joinedNetwork()
{
    // The data leads from Wifi through ActiveAccessPoint to Joined; its SSID bytes include a line
    // feed, and the expected string is the same bytes read as UTF-8, so the client must neither
    // trim nor escape them.
    const NetworkPlatform::WifiNetwork wifi = patientClient().activeWifiNetwork();
    QCOMPARE(wifi.ssid, QString::fromUtf8("Caf\xc3\xa9 \n2"));
    QCOMPARE(wifi.securityKind, int(WlanSecurityKind::Wpa2Personal));
}

void tst_NetworkManagerClient::notJoined()
{
    // "/" is the D-Bus path for no object, so the device has joined nothing and both the name and
    // the kind must come back empty.
    m_nm->properties[Wifi + " " + Nm + ".Device.Wireless ActiveAccessPoint"] = path("/");
    const NetworkPlatform::WifiNetwork wifi = patientClient().activeWifiNetwork();
    QCOMPARE(wifi.ssid, QString());
    QCOMPARE(wifi.securityKind, NetworkPlatform::NoSecurityKind);
}

void tst_NetworkManagerClient::accessPointsInRange_data()
{
    QTest::addColumn<QStringList>("accessPoints");
    QTest::addColumn<bool>("inRange");

    QTest::newRow("two around") << QStringList{Joined, Nearby} << true;
    QTest::newRow("none around") << QStringList{} << false;
}

void tst_NetworkManagerClient::accessPointsInRange()
{
    QFETCH(QStringList, accessPoints);
    QFETCH(bool, inRange);

    // With an empty list the device sees no access point, and hasAccessPoints must return false.
    m_nm->replies[Wifi + " " + Nm + ".Device.Wireless GetAllAccessPoints"] = {paths(accessPoints)};
    QCOMPARE(patientClient().hasAccessPoints("wlan0"), inRange);
}

void tst_NetworkManagerClient::reactivateRenewsTheConnection()
{
    QString error;
    // The last call the service received must be ActivateConnection on the manager.
    QVERIFY(patientClient().reactivate("wlan0", error));
    QCOMPARE(error, QString());
    QCOMPARE(m_nm->received().last(), "ActivateConnection " + Root + " " + Nm + " ActivateConnection");

    // With no active connection on the device there is nothing to renew, so reactivate has to
    // fail.
    m_nm->properties[Wifi + " " + Nm + ".Device ActiveConnection"] = path("/");
    QVERIFY(!patientClient().reactivate("wlan0", error));
}

void tst_NetworkManagerClient::switchingWirelessOn()
{
    // An empty string is also what absentNetworkManager expects, so the return value alone does
    // not show that the write happened; the received() record of a Set of WirelessEnabled to true
    // does.
    QCOMPARE(patientClient().enableWireless(), QString());
    QCOMPARE(m_nm->received().last(), "Set " + Root + " " + Nm + " WirelessEnabled true");
}

void tst_NetworkManagerClient::absentNetworkManager()
{
    QDBusConnection service = m_service->connection();
    // Dropping the name leaves calls with no owner to reach. The name is registered again before
    // any QCOMPARE, because a failing comparison returns from the function and would leave every
    // later test without the service.
    QVERIFY(service.unregisterService(Nm));
    NetworkManagerClient client = patientClient();
    const NetworkPlatform::WifiNetwork wifi = client.activeWifiNetwork();
    const bool inRange = client.hasAccessPoints("wlan0");
    const QString switching = client.enableWireless();
    QString error;
    const bool reactivated = client.reactivate("wlan0", error);
    QVERIFY(service.registerService(Nm));

    QCOMPARE(wifi.ssid, QString());
    QCOMPARE(wifi.securityKind, NetworkPlatform::NoSecurityKind);
    QVERIFY(!inRange);
    QCOMPARE(switching, QString());
    QVERIFY(!reactivated);

    // No system bus at all reads the same.
    NetworkManagerClient unconnected(QDBusConnection(QStringLiteral("no such bus")));
    QCOMPARE(unconnected.activeWifiNetwork().securityKind, NetworkPlatform::NoSecurityKind);
    QCOMPARE(unconnected.enableWireless(), QString());
}

void tst_NetworkManagerClient::hungNetworkManagerIsNotWaitedFor()
{
    // While silent is set, the service gives no answer at all, and the client built without
    // AnswerWaitMs has to give up on its own. Half the bus default is 12500 ms, and the timer also
    // covers the construction of the client.
    m_nm->silent = true;
    QElapsedTimer timer;
    timer.start();
    const NetworkPlatform::WifiNetwork wifi = NetworkManagerClient(clientBus()).activeWifiNetwork();
    // Well short of what a call waits when its time-out is left to the bus.
    QVERIFY2(timer.elapsed() < BusDefaultTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(wifi.ssid, QString());
}

void tst_NetworkManagerClient::securityKinds_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<uint>("wpa");
    QTest::addColumn<uint>("rsn");
    QTest::addColumn<int>("kind");

    // These are the per-bit access point security flags: pairwise TKIP and CCMP, and key
    // management by PSK, 802.1X, SAE, OWE and Suite B.
    const uint psk = 0x100, eap = 0x200, sae = 0x400, owe = 0x800, suiteB = 0x2000, tkip = 0x4, ccmp = 0x8;
    QTest::newRow("open") << 0u << 0u << 0u << int(WlanSecurityKind::None);
    QTest::newRow("wep") << Privacy << 0u << 0u << int(WlanSecurityKind::Wep);
    QTest::newRow("wpa personal") << Privacy << (tkip | psk) << 0u << int(WlanSecurityKind::WpaPersonal);
    QTest::newRow("wpa2 personal") << Privacy << 0u << (ccmp | psk) << int(WlanSecurityKind::Wpa2Personal);
    QTest::newRow("wpa/wpa2 personal") << Privacy << (tkip | psk) << (ccmp | psk)
                                       << int(WlanSecurityKind::WpaPersonalMixed);
    // SAE alone with CCMP is expected to read as Wpa2Personal, and Suite B alone as
    // Wpa2Enterprise.
    QTest::newRow("wpa3 personal") << Privacy << 0u << (ccmp | sae) << int(WlanSecurityKind::Wpa2Personal);
    QTest::newRow("wpa enterprise") << Privacy << (tkip | eap) << 0u << int(WlanSecurityKind::WpaEnterprise);
    QTest::newRow("wpa2 enterprise") << Privacy << 0u << (ccmp | eap) << int(WlanSecurityKind::Wpa2Enterprise);
    QTest::newRow("wpa/wpa2 enterprise") << Privacy << (tkip | eap) << (ccmp | eap)
                                         << int(WlanSecurityKind::WpaEnterpriseMixed);
    QTest::newRow("suite b") << Privacy << 0u << suiteB << int(WlanSecurityKind::Wpa2Enterprise);
    QTest::newRow("enhanced open") << Privacy << 0u << (ccmp | owe) << NetworkPlatform::NoSecurityKind;
}

void tst_NetworkManagerClient::securityKinds()
{
    QFETCH(uint, flags);
    QFETCH(uint, wpa);
    QFETCH(uint, rsn);
    QFETCH(int, kind);

    // securityKindFromFlags is static, so these rows are checked without any bus.
    QCOMPARE(NetworkManagerClient::securityKindFromFlags(flags, wpa, rsn), kind);
}

QTEST_GUILESS_MAIN(tst_NetworkManagerClient)
#include "tst_NetworkManagerClient.moc"
