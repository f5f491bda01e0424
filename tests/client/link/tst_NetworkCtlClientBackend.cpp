/*
 * Runs NetworkCtlClient with the real backend from the staged application folder. A private bus
 * takes the place of the system bus, with a scripted NetworkManager served under /org/freedesktop.
 * Each case renews the network, adds one veth link with an address and a default route, starts the
 * link and creates the client and transport singletons; cleanup drops both. The cases check that a
 * wired network is read and its loss reported, and that activating Wi-Fi reaches NetworkManager as
 * a WirelessEnabled set.
 */
#include "tests/client/link/ScriptedNetwork.h"

#include "client/api/Folders.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/fakes/BusServiceHost.h"
#include "tests/fakes/PrivateBus.h"
#include "tests/fakes/ScriptedNetworkManager.h"

#include <QtTest>

// The network state client with the real backend from the staged application
// folder, in a network of one wired link with a default route; a private bus
// stands in for the system bus, with a scripted NetworkManager on it.
class tst_NetworkCtlClientBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void wiredNetworkAndItsLoss();
    void switchingWifiOn();

private:
    std::unique_ptr<PrivateBus> bus;
    // Owned by networkManagerHost once handed over, so this pointer stays valid only while the
    // host lives, up to cleanupTestCase.
    ScriptedNetworkManager* networkManager = nullptr;
    std::unique_ptr<BusServiceHost> networkManagerHost;
    QTemporaryDir data;
};

void tst_NetworkCtlClientBackend::initTestCase()
{
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    // The backend's system bus too.
    bus->becomeSystemBus();
    networkManager = new ScriptedNetworkManager;
    networkManagerHost = std::make_unique<BusServiceHost>(
        bus->address(), ScriptedNetworkManager::Service, QStringLiteral("/org/freedesktop"),
        std::unique_ptr<QDBusVirtualObject>(networkManager), QDBusConnection::SubPath);
    QVERIFY(networkManagerHost->isRunning());
    QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Folders::setAppFolder(QStringLiteral(OZM_APP_DIR));
    Folders::setAppDataFolder(data.path());
}

void tst_NetworkCtlClientBackend::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    QVERIFY(PrivateNamespaces::ipBatch({"link add d0 type veth peer name p0", "link set p0 up", "link set d0 up",
                                        "addr add 10.1.0.2/24 dev d0", "route add default via 10.1.0.1"}));
    QCOMPARE(startLink(), QString());
    NetworkCtlClient::initInstance(nullptr);
    Ozm::inst()->startSocketProcessing();
}

void tst_NetworkCtlClientBackend::cleanup()
{
    // Both singletons are dropped so the next case's init creates them anew against its own fresh
    // link.
    NetworkCtlClient::dropInstance();
    Ozm::dropInstance();
}

void tst_NetworkCtlClientBackend::cleanupTestCase()
{
    // The host goes before the bus its service runs on, the reverse of the order they were made
    // in.
    networkManagerHost.reset();
    bus.reset();
}

void tst_NetworkCtlClientBackend::wiredNetworkAndItsLoss()
{
    const NetworkCtlClient* const network = NetworkCtlClient::inst();
    // Retried because the first report reaches the client only some time after init.
    QTRY_COMPARE(network->typeOfNetworkConnection(), NetworkCtlClient::CONNECTION_WIRED);
    QCOMPARE(network->currentPhysicalState(), Connected);
    QVERIFY(network->isConnectionSecured());
    QVERIFY(network->isConnectionEnabled());

    QSignalSpy changed(network, &NetworkCtlClient::localConnectionIsChanged);
    // Removing the default route makes the backend report a change. Several reports may follow, so
    // the state is retried until it leaves Connected.
    QVERIFY(PrivateNamespaces::ip("route del default"));
    QVERIFY(changed.wait(10000));
    QTRY_VERIFY(network->currentPhysicalState() != Connected);
}

void tst_NetworkCtlClientBackend::switchingWifiOn()
{
    const QString wirelessOn =
        QStringLiteral("Set /org/freedesktop/NetworkManager org.freedesktop.NetworkManager WirelessEnabled true");
    // The scripted manager lives for the whole run and keeps every call, so only the rise in the
    // count is compared.
    const int before = networkManager->received().count(wirelessOn);
    NetworkCtlClient::inst()->activateWiFiAdapter();
    QCOMPARE(networkManager->received().count(wirelessOn), before + 1);
}

OZM_NAMESPACE_TEST_MAIN(tst_NetworkCtlClientBackend, ScriptedNetwork::namespaces())

#include "tst_NetworkCtlClientBackend.moc"
