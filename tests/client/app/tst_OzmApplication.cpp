/*
 * Runs a real OzmApplication as qApp inside private namespaces. It checks how a second start's
 * message maps to application signals, and how initBackendService sets up or declines the
 * NetworkCtlClient and VpnCtlClient singletons. Before each test, init renews the private network
 * and starts a fresh log capture. After each test, cleanup drops the singletons and Config, so
 * every test begins with none. The lost-backend test drives a FakeBackendPeer with events and
 * closes its control link on a chosen request.
 */
#include "tests/client/link/LinkTestKit.h"

#include "client/api/Config.h"
#include "client/app/OzmApplication.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/PowerNotifier.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/platform/fake/FakePowerPlatform.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/fakes/FakeBackendPeer.h"
#include "tests/support/PrivateNamespaces.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
const QStringList Wired{"0", "1", "1", "Wired connection", "", "0", "1", "0"};
} // namespace

// The application object: a second start's message, and the backend link it
// starts with its clients.
class tst_OzmApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void message_data();
    void message();
    void missingBackendCreatesNoClient();
    void lostBackendReachesNoView();

private:
    std::unique_ptr<MessageCapture> log;
};

void tst_OzmApplication::initTestCase()
{
    // Installed once for the whole run, ahead of every test function.
    PowerNotifier::usePlatform(std::make_unique<FakePowerPlatform>());
}

void tst_OzmApplication::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    log = std::make_unique<MessageCapture>();
}

void tst_OzmApplication::cleanup()
{
    // The link clients are dropped before the Ozm instance; the log capture goes last, so teardown
    // messages are still captured.
    VpnCtlClient::dropInstance();
    NetworkCtlClient::dropInstance();
    Ozm::dropInstance();
    Config::drop();
    log.reset();
}

void tst_OzmApplication::message_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("reaction");

    // Only "quit" in any letter case asks to quit; a longer word, an empty message or any other
    // text activates the status window.
    const QStringList quit{"quitRequest"};
    const QStringList activate{"activateStatus"};
    QTest::newRow("quit") << "quit" << quit;
    QTest::newRow("QUIT") << "QUIT" << quit;
    QTest::newRow("Quit") << "Quit" << quit;
    QTest::newRow("longer than quit") << "quitx" << activate;
    QTest::newRow("empty, a plain second start") << "" << activate;
    QTest::newRow("other") << "status" << activate;
}

void tst_OzmApplication::message()
{
    QFETCH(QString, message);
    QFETCH(QStringList, reaction);

    auto* app = qobject_cast<OzmApplication*>(qApp);
    // Connections die with this object at the end of the function, so the lambdas never touch seen
    // after it is gone.
    QObject context;
    QStringList seen;
    connect(app, &OzmApplication::quitRequest, &context, [&] { seen << "quitRequest"; });
    connect(app, &OzmApplication::activateStatus, &context, [&] { seen << "activateStatus"; });
    connect(app, &OzmApplication::activateAppFromDock, &context, [&] { seen << "activateAppFromDock"; });
    app->onApplicationMessage(message);
    // The whole list is compared, so an extra signal, activateAppFromDock included, fails the row.
    QCOMPARE(seen, reaction);
}

void tst_OzmApplication::missingBackendCreatesNoClient()
{
    // With folders built from an empty byte array, initBackendService must fail and leave both
    // client instances unset.
    ClientFolders folders(QByteArray{});
    auto* app = qobject_cast<OzmApplication*>(qApp);
    QVERIFY(!app->initBackendService());
    QVERIFY(!NetworkCtlClient::inst());
    QVERIFY(!VpnCtlClient::inst());
    // Cleanup runs even though no backend was set up.
    app->onQuitCleanUp();
}

// The link answers pending requests with nothing when it goes; neither client
// may pass that on as a state.
void tst_OzmApplication::lostBackendReachesNoView()
{
    ClientFolders folders;
    FakeBackendPeer backend;
    QVERIFY(backend.listen());
    // The backend goes while the session waits for the idle state it asks for
    // after a bare state event.
    backend.onRequest([&backend](const LinkMessage& request) {
        if (request.name == QLatin1String(LinkProtocol::Request::InitialActivationState))
            backend.closeControl();
    });
    auto* app = qobject_cast<OzmApplication*>(qApp);
    QVERIFY(app->initBackendService());
    QVERIFY(NetworkCtlClient::inst());
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    QVERIFY(vpn);

    // Both clients hear the backend from the first message on.
    QSignalSpy changed(NetworkCtlClient::inst(), &NetworkCtlClient::localConnectionIsChanged);
    QSignalSpy state(vpn, &VpnCtlClient::activationStateChanged);
    backend.sendEvent(QLatin1String(LinkProtocol::Event::LocalConnectionIsChanged), Wired);
    backend.sendEvent(QLatin1String(LinkProtocol::Event::ActivationStateChanged), {"4"});
    QVERIFY(changed.wait(5000));
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(NetworkCtlClient::inst()->typeOfNetworkConnection(), QString("Wired connection"));
    QCOMPARE(vpn->state(), Activated);

    QSignalSpy closed(app, &OzmApplication::serviceUnexpectedlyClosed);
    // An event with no arguments is the bare state event that makes the session ask for the idle
    // state.
    backend.sendEvent(QLatin1String(LinkProtocol::Event::ActivationStateChanged), {});
    QVERIFY(closed.wait(5000));
    QVERIFY(log->messages().contains("OzmApplication: backend services unexpectedly closed!"));
    // The empty answers, queued behind the news of the loss, are taken in silence.
    QTRY_COMPARE(NetworkCtlClient::inst()->typeOfNetworkConnection(), QString("Unknown connection type"));
    QTRY_COMPARE(vpn->state(), Disconnected);
    // Counts unchanged from before the loss show that the empty answers emitted nothing.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.count(), 1);

    app->onQuitCleanUp();
    // onQuitCleanUp itself clears both instances, before cleanup() drops them again.
    QVERIFY(!NetworkCtlClient::inst());
    QVERIFY(!VpnCtlClient::inst());
}

int main(int argc, char** argv)
{
    // The namespaces are entered before the application object exists; if they cannot be entered,
    // the run returns 1.
    if (!PrivateNamespaces::enter(PrivateNamespaces::Options().withOwnProcesses()))
        return 1;
    // Built before qExec, so each test's qobject_cast of qApp finds this OzmApplication.
    OzmApplication app(argc, argv);
    tst_OzmApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OzmApplication.moc"
