#include "tests/backend/service/ServiceTestKit.h"

#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"
#include "shared/wire/MessageWriter.h"
#include "shared/wire/VpnAuthData.h"
#include "tests/support/ProcessSockets.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char* const NetworkEvent = "OZM_LOCAL_CONNECTION_IS_CHANGED";
const char* const StateEvent = "OZM_ACTIVATION_STATE_CHANGED";
const QString Accepted = LinkProtocol::HandshakeAccepted;
const QByteArray Refused = QByteArray(LinkProtocol::HandshakeRejected) + '\n';

QString someCredentials()
{
    VpnAuthData credentials;
    credentials.host = "127.0.0.1";
    credentials.user = "user";
    credentials.password = "secret";
    credentials.is_encrypted = true;
    return credentials.toString();
}
// Makes the installation's backend set-uid root and gives nobody a data folder.
bool installSetuidForNobody(const InstalledBackend& installed, const QString& nobodysData)
{
    QDir().mkpath(nobodysData);
    for (const auto& [path, owner, mode] : {std::tuple{installed.path(""), 0, 0755},
                                            {installed.appDir(), 0, 0755},
                                            {nobodysData, 65534, 0700},
                                            {installed.launcher(), 0, 04755}}) {
        if (chown(QFile::encodeName(path).constData(), uid_t(owner), gid_t(owner)) != 0
            || chmod(QFile::encodeName(path).constData(), mode_t(mode)) != 0)
            return false;
    }
    return true;
}

// Whether the backend accepts connections, reading away what it writes to `terminal`
// meanwhile.
bool listens(int terminal)
{
    char output[4096];
    while (read(terminal, output, sizeof output) > 0) {}
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, LinkProtocol::ServicePort);
    return socket.waitForConnected(500);
}

// The processes running `program`.
QList<pid_t> processesOf(const QString& program)
{
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        if (entry.toInt() > 0 && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == program)
            found << pid_t(entry.toInt());
    }
    return found;
}

} // namespace

class tst_BackendService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void acceptedClientLearnsNetworkAndState_data();
    void acceptedClientLearnsNetworkAndState();
    void handshakeIsRefused_data();
    void handshakeIsRefused();
    void requestGetsItsReply_data();
    void requestGetsItsReply();
    void serverListReachesTheStateMachine_data();
    void serverListReachesTheStateMachine();
    void requestThatCannotBeHandledIsRefused_data();
    void requestThatCannotBeHandledIsRefused();
    void connectionOfAnotherUserIsRefused();
    void thirdConnectionIsRefused();
    void socketsSendAtOnce_data();
    void socketsSendAtOnce();
    void requestsThatComeTogetherAreAnsweredTogether();
    void ownerGetsInThroughAFlood();
    void sessionEnds_data();
    void sessionEnds();
    void ignoredSignalStaysIgnored();
    void requestRightBehindHandshakeIsServed();
    void setuidServiceRunsToolsInItsOwnEnvironment();
    void setuidServiceLeavesTheCallersTerminal_data();
    void setuidServiceLeavesTheCallersTerminal();

private:
    void openSession();

    std::unique_ptr<InstalledBackend> installed;
    std::unique_ptr<BackendProcess> backend;
    std::unique_ptr<LinkPeer> peer;
};

void tst_BackendService::initTestCase()
{
    installed = std::make_unique<InstalledBackend>();
}

void tst_BackendService::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    backend = std::make_unique<BackendProcess>(*installed);
    QVERIFY2(backend->waitUntilListening(), qPrintable(backend->standardError()));
    peer = std::make_unique<LinkPeer>();
}

void tst_BackendService::cleanup()
{
    peer.reset();
    backend.reset();
    killOpenVpn(installed->dataDir());
}

void tst_BackendService::openSession()
{
    QVERIFY(peer->connectBoth());
    QCOMPARE(peer->handshake(installed->appDir(), installed->dataDir()), Accepted);
    QCOMPARE(peer->nextMessage().name, QString(NetworkEvent));
    QCOMPARE(peer->nextMessage().name, QString(StateEvent));
}

void tst_BackendService::acceptedClientLearnsNetworkAndState_data()
{
    QTest::addColumn<QStringList>("network");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("networkEventAgain");

    QTest::newRow("no network: disconnected") << QStringList() << "0" << false;
    QTest::newRow("wired network: secure")
        << QStringList{"link add w0 type veth peer name w1", "addr add 10.77.0.2/24 dev w0", "link set w1 up",
                       "link set w0 up", "route add default via 10.77.0.1"}
        << "1" << true;
}

void tst_BackendService::acceptedClientLearnsNetworkAndState()
{
    QFETCH(QStringList, network);
    QFETCH(QString, state);
    QFETCH(bool, networkEventAgain);
    for (const QString& command : network)
        QVERIFY(PrivateNamespaces::ip(command));

    QVERIFY(peer->connectBoth());
    QCOMPARE(peer->handshake(installed->appDir(), installed->dataDir()), Accepted);

    const LinkMessage network1 = peer->nextMessage();
    QCOMPARE(network1.name, QString(NetworkEvent));
    QCOMPARE(network1.arguments.size(), 8);
    QCOMPARE(network1.arguments.at(2), QString(networkEventAgain ? "1" : "0"));
    const LinkMessage activation = peer->nextMessage();
    QCOMPARE(activation.name, QString(StateEvent));
    QCOMPARE(activation.arguments, QStringList{state});
    const LinkMessage next = peer->nextMessage(networkEventAgain ? 5000 : 500);
    QCOMPARE(next.name, networkEventAgain ? QString(NetworkEvent) : QString());
    QVERIFY(peer->waitForLogLine("0BackendService: OZM client connected successfully."));
}

void tst_BackendService::handshakeIsRefused_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("answer");

    const QString app = "<app>";
    const QString data = "<data>";
    QTest::newRow("wrong first keyword") << QStringList{"OZM_SET_APP", app, "OZM_SET_APP_DATA_DIR", data} << ""
                                         << Refused;
    QTest::newRow("wrong third keyword") << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_DATA_DIR", data} << ""
                                         << Refused;
    QTest::newRow("wrong number") << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", data} << "5315"
                                  << QByteArray::number(LinkProtocol::HandshakeNumber) + "\n" + Refused;
    QTest::newRow("foreign application folder")
        << QStringList{"OZM_SET_APP_DIR", "/usr/sbin", "OZM_SET_APP_DATA_DIR", data} << "" << Refused;
    QTest::newRow("overlong application folder")
        << QStringList{"OZM_SET_APP_DIR", "/" + QString(5000, 'a'), "OZM_SET_APP_DATA_DIR", data} << "" << Refused;
    QTest::newRow("relative data folder")
        << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", "data"} << "" << Refused;
    QTest::newRow("data folder through a symlink")
        << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", "<symlink>"} << "" << Refused;
    QTest::newRow("data folder of another user")
        << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", "<nobody's>"} << "" << Refused;
    QTest::newRow("data folder writable by others")
        << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", "<shared>"} << "" << Refused;
    QTest::newRow("missing data folder") << QStringList{"OZM_SET_APP_DIR", app, "OZM_SET_APP_DATA_DIR", "<missing>"}
                                         << "" << Refused;
}

void tst_BackendService::handshakeIsRefused()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, number);
    QFETCH(QByteArray, answer);

    QTemporaryDir folders;
    const QString nobodys = folders.filePath("nobody");
    const QString shared = folders.filePath("shared");
    QDir().mkpath(nobodys);
    QDir().mkpath(shared);
    QVERIFY(chown(QFile::encodeName(nobodys).constData(), 65534, 65534) == 0);
    QVERIFY(chmod(QFile::encodeName(nobodys).constData(), 0700) == 0);
    QVERIFY(chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    QVERIFY(QFile::link(installed->dataDir(), folders.filePath("symlink")));
    lines.replaceInStrings("<app>", installed->appDir());
    lines.replaceInStrings("<data>", installed->dataDir());
    lines.replaceInStrings("<nobody's>", nobodys);
    lines.replaceInStrings("<shared>", shared);
    lines.replaceInStrings("<symlink>", folders.filePath("symlink"));
    lines.replaceInStrings("<missing>", folders.filePath("missing"));

    QVERIFY(peer->connectBoth());
    peer->send(lines);
    if (!number.isEmpty()) {
        QVERIFY(peer->control.waitForReadyRead(5000));
        peer->send({number});
    }
    QCOMPARE(peer->readControlUntilClosed(), answer);
    QVERIFY(peer->waitForLogLine("2BackendService: wrong client connected."));
    QVERIFY(backend->waitForExit(5000));
    QCOMPARE(backend->exitCode(), 0);
}

void tst_BackendService::requestGetsItsReply_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<QStringList>("events");

    const QString noServer = VpnServer().toString();
    QTest::newRow("initial state") << "OZM_INITIAL_ACTIVATION_STATE" << QStringList() << QStringList{"0"}
                                   << QStringList();
    QTest::newRow("initial state ignores arguments")
        << "OZM_INITIAL_ACTIVATION_STATE" << QStringList{"x", "y"} << QStringList{"0"} << QStringList();
    QTest::newRow("statistics while idle")
        << "OZM_UPDATE_VPN_STATISTICS" << QStringList() << QStringList() << QStringList{"OZM_VPN_STATISTICS_UPDATED"};
    QTest::newRow("largest reactivation delay")
        << "OZM_VPN_REACTIVATE" << QStringList{"18446744073709551615"} << QStringList() << QStringList();
    QTest::newRow("reactivation, two arguments")
        << "OZM_VPN_REACTIVATE" << QStringList{"1", "2"} << QStringList() << QStringList();
    QTest::newRow("next server, no argument")
        << "OZM_GET_NEXT_RECONNECTION_SERVER" << QStringList() << QStringList{noServer} << QStringList();
    QTest::newRow("next server, none known")
        << "OZM_GET_NEXT_RECONNECTION_SERVER" << QStringList{"garbage"} << QStringList{noServer} << QStringList();
    QTest::newRow("password invalid") << "OZM_ON_VPN_AUTH_FAILED_ANSWER" << QStringList{"1"} << QStringList()
                                      << QStringList{StateEvent, "OZM_AUTHENTICATION_FAILED"};
    QTest::newRow("auth answer, no argument")
        << "OZM_ON_VPN_AUTH_FAILED_ANSWER" << QStringList() << QStringList() << QStringList();
    QTest::newRow("empty server lists") << "OZM_SET_SERVERS_LIST" << QStringList{"", ""} << QStringList()
                                        << QStringList();
    QTest::newRow("server lists, one argument")
        << "OZM_SET_SERVERS_LIST" << QStringList{""} << QStringList() << QStringList();
    QTest::newRow("cluster") << "OZM_SET_CURRENT_CLUSTER" << QStringList{"Europe"} << QStringList() << QStringList();
    QTest::newRow("cluster, no argument")
        << "OZM_SET_CURRENT_CLUSTER" << QStringList() << QStringList() << QStringList();
    QTest::newRow("deactivate while idle")
        << "OZM_VPN_DEACTIVATE" << QStringList() << QStringList() << QStringList{StateEvent};
    QTest::newRow("reset reconnection") << "OZM_RESET_RECONNECTION_LOGIC" << QStringList() << QStringList()
                                        << QStringList{"OZM_RESTORE_SAVED_CLUSTER_AND_SERVER"};
    QTest::newRow("activate on internet")
        << "OZM_VPN_ACTIVATE_ON_INTERNET_EXISTED" << QStringList() << QStringList() << QStringList();
    QTest::newRow("activate, no argument") << "OZM_VPN_ACTIVATE" << QStringList() << QStringList() << QStringList();
    // Refused before openvpn runs, rather than read as the fields before the damage
    // or as fields shifted into the places of others.
    const QString credentials = someCredentials();
    for (const auto& [row, damaged] :
         {std::pair{"activate, damaged record", QString(credentials).replace("secret", "sec&#0;ret")},
          {"activate, element inside the password", QString(credentials).replace("secret<", "secret<b/><")},
          {"activate, record without user", QString(credentials).replace("<user>user</user>", "")},
          {"activate, unknown element before the host",
           QString(credentials).replace("<host>", "<x>127.0.0.1</x><host>")}})
        QTest::newRow(row) << "OZM_VPN_ACTIVATE" << QStringList{damaged} << QStringList()
                           << QStringList{StateEvent, StateEvent,   "OZM_RESTORE_SAVED_CLUSTER_AND_SERVER",
                                          StateEvent, NetworkEvent, "OZM_VPN_ACTIVATION_FAILED"};
}

void tst_BackendService::requestGetsItsReply()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, reply);
    QFETCH(QStringList, events);
    openSession();

    QStringList seen;
    QCOMPARE(peer->request(name, arguments, &seen), reply);
    QCOMPARE(seen, events);
}

void tst_BackendService::serverListReachesTheStateMachine_data()
{
    QTest::addColumn<int>("serverCount");
    QTest::newRow("two servers") << 2;
    // Well past what one line of the link held once.
    QTest::newRow("50 000 servers") << 50000;
}

// The list is clusters of up to 100 servers; the last cluster's second server
// comes next after its first failed, so the backend holds the list to its end.
void tst_BackendService::serverListReachesTheStateMachine()
{
    QFETCH(int, serverCount);
    openSession();
    constexpr int ClusterSize = 100;
    QStringList servers;
    QStringList clusters;
    VpnCluster cluster;
    QList<VpnServer> lastCluster;
    for (int i = 0; i < serverCount; ++i) {
        VpnServer server;
        server.name = QString("server-%1").arg(i);
        server.host = server.name + ".vpn.example.net";
        server.city = "Amsterdam";
        server.country = "Netherlands";
        server.state = "NH";
        servers << server.toString();
        if (i % ClusterSize == 0) {
            cluster = VpnCluster();
            cluster.name = QString("cluster-%1").arg(i / ClusterSize);
            lastCluster.clear();
        }
        cluster.servers << server.name;
        lastCluster << server;
        if (i % ClusterSize == ClusterSize - 1 || i == serverCount - 1)
            clusters << cluster.toString();
    }
    // Only a hang fails here: the list costs the backend seconds of a sanitized
    // build's time, and a machine running many tests stretches that manyfold.
    constexpr int ListReplyMs = 180000;
    QCOMPARE(
        peer->request("OZM_SET_SERVERS_LIST", {servers.join("<<<>>>"), clusters.join("<<<>>>")}, nullptr, ListReplyMs),
        QStringList());
    QCOMPARE(peer->request("OZM_SET_CURRENT_CLUSTER", {cluster.name}), QStringList());
    QCOMPARE(peer->request("OZM_GET_NEXT_RECONNECTION_SERVER", {lastCluster[0].toString()}),
             QStringList{lastCluster[1].toString()});
}

void tst_BackendService::requestThatCannotBeHandledIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("unknown name") << QByteArray("OZM_NO_SUCH_THING\nlost\n0\n") << "unknown command"
                                  << "1BackendService: unknown command OZM_NO_SUCH_THING Skipping command.";
    QTest::newRow("argument over the line limit")
        << QByteArray("OZM_SET_CURRENT_CLUSTER\nlost\n1\n") + QByteArray(MessageReader::MaxLineBytes + 1, 'x') + "\n"
        << "message too long"
        << "1BackendService: message too long, dropping message OZM_SET_CURRENT_CLUSTER";
    QTest::newRow("count that is no number")
        << QByteArray("OZM_SET_CURRENT_CLUSTER\nlost\nmany\n") << "wrong message size"
        << "1BackendService: wrong message size for message OZM_SET_CURRENT_CLUSTER";
}

// A request the backend cannot handle is answered all the same, with why, and the
// session goes on.
void tst_BackendService::requestThatCannotBeHandledIsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, reason);
    QFETCH(QString, logLine);
    openSession();
    peer->control.write(request);
    LinkMessage reply;
    do
        reply = peer->nextMessage(30000);
    while (!reply.name.isEmpty() && reply.name != "lost");
    QCOMPARE(reply.name, QString("lost"));
    QCOMPARE(reply.arguments, (QStringList{"OZM_REQUEST_REFUSED", reason}));
    QCOMPARE(peer->request("OZM_INITIAL_ACTIVATION_STATE", {}), QStringList{"0"});
    QVERIFY(peer->waitForLogLine(logLine));
}

// Another local user reaching the port first, or between the log and the control
// connection, is turned away; the user who started the backend keeps the session.
void tst_BackendService::connectionOfAnotherUserIsRefused()
{
    auto connectAsNobody = [this] {
        QProcess intruder;
        intruder.start("/usr/bin/setpriv",
                       {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QStringLiteral(OZM_LINK_CLIENT),
                        "--timeout", "3000", "--app-dir", installed->appDir(), "--data-dir", "/tmp",
                        "OZM_INITIAL_ACTIVATION_STATE"});
        QVERIFY(intruder.waitForFinished(10000));
        QVERIFY(intruder.exitCode() != 0);
        QVERIFY2(!intruder.readAllStandardOutput().contains("HANDSHAKE"), "the intruder got a handshake");
    };
    connectAsNobody();
    QVERIFY(backend->isRunning());
    QVERIFY(peer->connectLog());
    connectAsNobody();
    QVERIFY(peer->waitForLogLine("2BackendService: connection from another user refused."));
    QVERIFY(peer->connectControl());
    QCOMPARE(peer->handshake(installed->appDir(), installed->dataDir()), Accepted);
}

void tst_BackendService::socketsSendAtOnce_data()
{
    QTest::addColumn<bool>("inSession");
    QTest::addColumn<int>("sockets");
    QTest::newRow("listening") << false << 1;
    QTest::newRow("log and control connections") << true << 2;
}

// The listening socket, and later the two connections it accepted, have the
// kernel send every write at once.
void tst_BackendService::socketsSendAtOnce()
{
    QFETCH(bool, inSession);
    QFETCH(int, sockets);
    if (inSession)
        openSession();
    const pid_t process = backend->procFolder().section('/', 2).toInt();
    QVERIFY(process > 0);
    int found = 0;
    for (const ProcessSockets::Socket& socket : ProcessSockets::tcp(process)) {
        if (socket.localPort != LinkProtocol::ServicePort || (socket.peerPort != 0) != inSession)
            continue;
        ++found;
        QVERIFY2(socket.sendsAtOnce, qPrintable(QStringLiteral("peer port %1").arg(socket.peerPort)));
    }
    QCOMPARE(found, sockets);
}

// The replies to requests read together leave in one write, and so reach the
// client in one piece.
void tst_BackendService::requestsThatComeTogetherAreAnsweredTogether()
{
    openSession();
    QStringList lines;
    QByteArray replies;
    for (int id = 1; id <= 32; ++id) {
        lines << "OZM_INITIAL_ACTIVATION_STATE" << QString::number(id) << "0";
        replies += MessageWriter::reply(QString::number(id), {"0"});
    }
    peer->send(lines);
    QVERIFY(peer->control.waitForReadyRead(PositiveWaitMs));
    QCOMPARE(peer->control.readAll(), replies);
}

void tst_BackendService::thirdConnectionIsRefused()
{
    openSession();
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, 10014);
    QVERIFY(!third.waitForConnected(5000));
    QCOMPARE(third.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(peer->request("OZM_INITIAL_ACTIVATION_STATE", {}), QStringList{"0"});
}

// Another user holding a few hundred loopback connections of their own and opening
// connections to the backend in bursts, closing each as soon as it is up, does not
// keep the owner out of the window in which the backend waits for its client; none
// of the connections the flood has closed passes for the owner's.
void tst_BackendService::ownerGetsInThroughAFlood()
{
    QProcess flood;
    flood.start("/usr/bin/setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/python3",
                 QStringLiteral(OZM_CONNECTION_FLOOD), "300", "10014", "40"});
    QVERIFY(flood.waitForReadyRead(10000));
    // The backend takes the first connection of its owner for the log: under a flood
    // the kernel may hand it the second one first, so the client waits for the log
    // to stream, which tells of the flood's refused connections.
    QVERIFY(peer->connectLog());
    QVERIFY(peer->waitForLogLine("2BackendService: connection from another user refused."));
    QVERIFY(peer->connectControl());
    QCOMPARE(peer->handshake(installed->appDir(), installed->dataDir()), Accepted);
    flood.kill();
    flood.waitForFinished();
    QCOMPARE(peer->request("OZM_INITIAL_ACTIVATION_STATE", {}), QStringList{"0"});
}

void tst_BackendService::sessionEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("withOpenVpn");

    QTest::newRow("log connection closed, VPN up") << "log" << 0 << true;
    QTest::newRow("control connection closed") << "control" << 0 << false;
    QTest::newRow("terminated, VPN up") << "SIGTERM" << 1 << true;
    QTest::newRow("interrupted") << "SIGINT" << 1 << false;
    QTest::newRow("hung up, VPN up") << "SIGHUP" << 1 << true;
}

// openvpn runs detached and would outlive the backend; however the session ends,
// the backend takes it down through its management interface first.
void tst_BackendService::sessionEnds()
{
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    QFETCH(bool, withOpenVpn);
    openSession();
    // A VPN server that never answers keeps openvpn waiting rather than giving up.
    QTcpServer silentServer;
    QString openvpn;
    if (withOpenVpn) {
        QVERIFY(silentServer.listen(QHostAddress::LocalHost, 1195));
        QStringList events;
        QCOMPARE(peer->request("OZM_VPN_ACTIVATE", {someCredentials()}, &events), QStringList());
        QVERIFY2(events.contains(StateEvent), qPrintable(events.join(' ')));
        openvpn = openVpnProcess(installed->dataDir());
        QVERIFY(!openvpn.isEmpty());
    }

    if (ending == "log")
        peer->log.close();
    else if (ending == "control")
        peer->control.close();
    else
        backend->signal(ending == "SIGTERM" ? SIGTERM : ending == "SIGINT" ? SIGINT : SIGHUP);

    QVERIFY(backend->waitForExit(5000));
    QCOMPARE(backend->exitCode(), exitCode);
    if (ending.startsWith("SIG"))
        QVERIFY(peer->waitForLogLine("0Process killed by signal."));
    for (QTcpSocket* socket : {&peer->log, &peer->control})
        QVERIFY(!socket->isOpen() || LinkPeer::waitUntilClosed(*socket, 1000));
    QVERIFY2(backend->standardError().contains("BackendService: Service closed."),
             qPrintable(backend->standardError()));
    if (withOpenVpn)
        QTRY_VERIFY_WITH_TIMEOUT(!isOpenVpn(openvpn), 5000);
}

void tst_BackendService::ignoredSignalStaysIgnored()
{
    backend.reset();
    backend = std::make_unique<BackendProcess>(*installed, QStringList{"/bin/sh", "-c", "trap '' INT; exec \"$0\""});
    QVERIFY(backend->waitUntilListening());
    backend->signal(SIGINT);
    openSession();
    QVERIFY(backend->isRunning());
    backend->signal(SIGTERM);
    QVERIFY(backend->waitForExit(5000));
    QCOMPARE(backend->exitCode(), 1);
}

void tst_BackendService::requestRightBehindHandshakeIsServed()
{
    QVERIFY(peer->connectBoth());
    peer->send({"OZM_SET_APP_DIR", installed->appDir(), "OZM_SET_APP_DATA_DIR", installed->dataDir()});
    QString line;
    QVERIFY(peer->readLine(line));
    peer->send({line, "OZM_INITIAL_ACTIVATION_STATE", "early", "0"});
    QVERIFY(peer->readLine(line));
    QCOMPARE(line, Accepted);
    for (LinkMessage message = peer->nextMessage(); message.name != "early"; message = peer->nextMessage())
        QVERIFY2(!message.name.isEmpty(), "no reply to the early request");
}

// Started set-uid (and not set-gid) by another user with a hostile environment, low
// limits, ignored and blocked signals, the backend takes root's ids, passes none of
// the environment, limits or signals to the programs it runs, finds them by their
// full paths, creates files with a sane mask and runs in a session of its own.
void tst_BackendService::setuidServiceRunsToolsInItsOwnEnvironment()
{
    backend.reset();
    const InstalledBackend setuid;
    const QString nobodysData = setuid.path("nobody");
    QVERIFY(installSetuidForNobody(setuid, nobodysData));
    const QStringList asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const QString evil = setuid.path("evil");
    BackendProcess service(setuid,
                           asNobody
                               + QStringList{"/usr/bin/env", "-i", "PATH=" + evil, "QT_PLUGIN_PATH=" + evil,
                                             "LD_LIBRARY_PATH=" + evil, "HOME=" + nobodysData,
                                             "ASAN_OPTIONS=detect_leaks=0", "/bin/sh", "-c",
                                             "umask 000; trap '' XFSZ QUIT TSTP; exec /usr/bin/prlimit --cpu=60: "
                                             "--nofile=777: --fsize=100000: /usr/bin/perl -MPOSIX -e "
                                             "'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM, SIGUSR1)); "
                                             "exec @ARGV' \"$0\""});
    QVERIFY2(service.waitUntilListening(), qPrintable(service.standardError()));

    // Once a session starts the backend runs the route monitor for as long as it lasts.
    QProcess client;
    client.start(asNobody.first(),
                 asNobody.mid(1)
                     + QStringList{QStringLiteral(OZM_LINK_CLIENT), "--stay", "--app-dir", setuid.appDir(),
                                   "--data-dir", nobodysData, "@wait 0"});
    const QString ip = QFileInfo("/usr/sbin/ip").canonicalFilePath();
    // Caught after its exec and before it ends: a short-lived tool may be gone between
    // two looks, so its environment and status are taken together or not at all.
    QStringList variables;
    QByteArray toolStatus;
    QByteArray toolLimits;
    QByteArray toolStat;
    auto catchTool = [&] {
        const QString tool = service.childProcess();
        if (tool.isEmpty() || QFileInfo(tool + "/exe").symLinkTarget() != ip)
            return false;
        QFile environ(tool + "/environ");
        QFile status(tool + "/status");
        QFile limits(tool + "/limits");
        QFile stat(tool + "/stat");
        if (!environ.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly) || !limits.open(QIODevice::ReadOnly)
            || !stat.open(QIODevice::ReadOnly))
            return false;
        variables.clear();
        for (const QByteArray& variable : environ.readAll().split('\0'))
            variables << QString::fromUtf8(variable);
        variables.removeAll(QString());
        toolStatus = status.readAll();
        toolLimits = limits.readAll().simplified();
        toolStat = stat.readAll();
        return !variables.isEmpty() && !toolStatus.isEmpty() && !toolLimits.isEmpty() && !toolStat.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(catchTool(), 5000);
    variables.sort();
    // openvpn and its scripts run the same way: root's programs, with root's HOME.
    QCOMPARE(variables, (QStringList{"HOME=/root", "LC_ALL=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    QFile status(service.procFolder() + "/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray serviceStatus = status.readAll();
    QVERIFY(serviceStatus.contains("\nUmask:\t0022\n"));
    // Shells and openvpn drop back to the real user id; the tools must run as root.
    QVERIFY(serviceStatus.contains("\nUid:\t0\t0\t0\t0\n"));
    QVERIFY(toolStatus.contains("\nUid:\t0\t0\t0\t0\n"));
    // Nothing of the caller's process: no signal ignored or blocked, root's limits,
    // not the caller's session (nor its terminal).
    QVERIFY2(toolStatus.contains("\nSigBlk:\t0000000000000000\n"), toolStatus.constData());
    QVERIFY2(toolStatus.contains("\nSigIgn:\t0000000000000000\n"), toolStatus.constData());
    for (const char* limit :
         {"Max cpu time unlimited unlimited", "Max file size unlimited unlimited", "Max open files 1024 4096"})
        QVERIFY2(toolLimits.contains(limit), toolLimits.constData());
    // The fields after the program's name: state, parent, process group, session.
    const QList<QByteArray> statFields = toolStat.mid(toolStat.lastIndexOf(')') + 2).split(' ');
    QVERIFY(statFields.size() > 3);
    QVERIFY2(statFields[3].toInt() != int(getsid(0)), toolStat.constData());

    service.signal(SIGTERM);
    QVERIFY(service.waitForExit(5000));
    QCOMPARE(service.exitCode(), 1);
    QVERIFY(client.waitForFinished(5000));
}

void tst_BackendService::setuidServiceLeavesTheCallersTerminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("sent");
    // How the job ends, as waitpid() tells it; 0 while it goes on waiting.
    QTest::addColumn<int>("ending");
    // The backend ends on the signal handed on, exiting with 1, and the job with it.
    const int handedOn = 1 << 8;
    QTest::newRow("^\\ typed") << QByteArray("\x1c") << 0 << 0;
    QTest::newRow("^Z typed") << QByteArray("\x1a") << 0 << 0;
    QTest::newRow("SIGUSR1 sent") << QByteArray() << SIGUSR1 << 0;
    QTest::newRow("^C typed") << QByteArray("\x03") << 0 << handedOn;
    QTest::newRow("SIGTERM sent") << QByteArray() << SIGTERM << handedOn;
    QTest::newRow("SIGHUP sent") << QByteArray() << SIGHUP << handedOn;
    QTest::newRow("SIGKILL sent") << QByteArray() << SIGKILL << SIGKILL;
}

// Started set-uid from a terminal as a shell's job (the leader of the terminal's
// foreground process group), the backend serves from a session of its own while the
// job waits for it in the terminal: whatever reaches the job there either passes it
// by or ends the backend first, and a job killed outright takes the backend with it.
// A client never sees the process it started gone while the backend serves.
void tst_BackendService::setuidServiceLeavesTheCallersTerminal()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, sent);
    QFETCH(int, ending);
    backend.reset();
    const InstalledBackend setuid;
    const QString nobodysData = setuid.path("nobody");
    QVERIFY(installSetuidForNobody(setuid, nobodysData));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    const QByteArray callersEnd = ptsname(terminal);
    const QByteArray launcher = QFile::encodeName(setuid.launcher());
    const QByteArray home = "HOME=" + QFile::encodeName(nobodysData);
    const char* const command[] = {"/usr/bin/setpriv", "--reuid=65534",      "--regid=65534",
                                   "--clear-groups",   launcher.constData(), nullptr};
    const char* const environment[] = {home.constData(), "ASAN_OPTIONS=detect_leaks=0", nullptr};
    const pid_t job = fork();
    if (job == 0) {
        // A session leader's first terminal becomes its controlling terminal.
        const int own = setsid() < 0 ? -1 : open(callersEnd.constData(), O_RDWR);
        if (own < 0 || dup2(own, 0) < 0 || dup2(own, 1) < 0 || dup2(own, 2) < 0)
            _exit(126);
        execve(command[0], const_cast<char* const*>(command), const_cast<char* const*>(environment));
        _exit(127);
    }
    QVERIFY(job > 0);
    pid_t ended = 0;
    int status = 0;
    const auto leftBehind = qScopeGuard([&] {
        for (const pid_t process : processesOf(setuid.launcher()))
            ::kill(process, SIGKILL);
        if (ended == 0)
            waitpid(job, nullptr, 0);
        close(terminal);
    });
    QTRY_VERIFY_WITH_TIMEOUT(listens(terminal), 10000);

    if (!typed.isEmpty())
        QCOMPARE(write(terminal, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    if (sent != 0)
        QCOMPARE(::kill(job, sent), 0);
    if (ending == 0) {
        QTest::qWait(500);
        QCOMPARE(waitpid(job, &status, WNOHANG), pid_t(0));
        QVERIFY(listens(terminal));
        // It still hands on the end it is asked for.
        QCOMPARE(::kill(job, SIGTERM), 0);
        ending = 1 << 8;
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended != 0 || (ended = waitpid(job, &status, WNOHANG)) != 0, 5000);
    QCOMPARE(ended, job);
    QCOMPARE(status, ending);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(setuid.launcher()).isEmpty(), 5000);
    QVERIFY(!listens(terminal));
}

OZM_NAMESPACE_TEST_MAIN(tst_BackendService, PrivateNamespaces::Options().withOwnProcesses())

#include "tst_BackendService.moc"
