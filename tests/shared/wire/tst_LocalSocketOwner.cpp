#include "shared/wire/LocalSocketOwner.h"
#include "shared/wire/SocketDiagnosis.h"

#include "tests/shared/wire/LoopbackConnection.h"
#include "tests/support/PrivateNamespaces.h"

#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Perl stands in for another user's program: it prints its port once its socket
// is up and keeps the socket until its input closes.
const char ListenScript[] =
    "use IO::Socket::INET; $| = 1;"
    "my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5) or die;"
    "print $s->sockport, qq(\\n); <STDIN>;";
const char ConnectScript[] = "use IO::Socket::INET; $| = 1;"
                             "my $c = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $ARGV[0]) or die;"
                             "print $c->sockport, qq(\\n); <STDIN>;";
// What no privilege keeps a user from: a socket bound to loopback, sharing its
// port, connected to 127.0.0.1:$ARGV[0]; and a listener on every address at $ARGV[0].
const char BoundConnectScript[] = "use Socket; $| = 1; socket(my $c, PF_INET, SOCK_STREAM, 0) or die;"
                                  "setsockopt($c, SOL_SOCKET, SO_REUSEADDR, 1) or die;"
                                  "setsockopt($c, SOL_SOCKET, 25, 'lo') or die;" // SO_BINDTODEVICE
                                  "bind($c, pack_sockaddr_in(0, inet_aton('127.0.0.1'))) or die;"
                                  "connect($c, pack_sockaddr_in($ARGV[0], inet_aton('127.0.0.1'))) or die;"
                                  "print((unpack_sockaddr_in(getsockname($c)))[0], qq(\\n)); <STDIN>;";
const char SharedListenScript[] = "use Socket; $| = 1; socket(my $s, PF_INET, SOCK_STREAM, 0) or die;"
                                  "setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1) or die;"
                                  "bind($s, pack_sockaddr_in($ARGV[0], INADDR_ANY)) or die; listen($s, 5) or die;"
                                  "print qq($ARGV[0]\\n); <STDIN>;";

// A uid no account has, for a second user beside nobody.
constexpr uid_t FreshUid = 4711;

class AsUser
{
public:
    // As nobody unless another uid is given, which then is its own group too.
    AsUser(const char* script, const QStringList& arguments = {}, std::optional<uid_t> as = std::nullopt)
    {
        const passwd* nobody = ::getpwnam("nobody");
        uid = as ? *as : nobody ? nobody->pw_uid : 65534;
        const QString id = QString::number(uid);
        const QString group = QString::number(as ? *as : nobody ? nobody->pw_gid : 65534);
        process.start("/usr/bin/setpriv",
                      QStringList{"--reuid=" + id, "--regid=" + group, "--clear-groups", "/usr/bin/perl", "-e", script}
                          + arguments);
    }
    ~AsUser()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    // The port of the program's socket, 0 when it did not come up.
    quint16 port()
    {
        QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
        if (!process.canReadLine())
            output.wait(5000);
        return quint16(process.readLine().trimmed().toUInt());
    }

    uid_t uid;
    QProcess process;
};

} // namespace

class tst_LocalSocketOwner : public QObject
{
    Q_OBJECT
private slots:
    void ownConnection_data();
    void ownConnection();
    void otherUser();
    void deviceBoundPeerOfAnotherUser();
    void nobodyThere();
};

void tst_LocalSocketOwner::ownConnection_data()
{
    QTest::addColumn<int>("listenOn");
    QTest::newRow("IPv4 listener") << int(QHostAddress::LocalHost);
    // An IPv4 peer of a dual-stack socket is seen in its IPv6-mapped form.
    QTest::newRow("dual-stack listener") << int(QHostAddress::Any);
}

void tst_LocalSocketOwner::ownConnection()
{
    QFETCH(int, listenOn);
    LoopbackConnection connection{QHostAddress::SpecialAddress(listenOn)};
    QTcpSocket* backend = connection.accepted();
    QVERIFY(backend);

    QCOMPARE(LocalSocketOwner::peerUid(*backend), std::optional<uid_t>(::geteuid()));
    QCOMPARE(LocalSocketOwner::peerUid(connection.client), std::optional<uid_t>(::geteuid()));
    QCOMPARE(LocalSocketOwner::listenerUid(connection.server.serverPort()), std::optional<uid_t>(::geteuid()));
}

void tst_LocalSocketOwner::otherUser()
{
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");

    AsUser listener(ListenScript);
    const quint16 port = listener.port();
    QVERIFY(port != 0);
    QCOMPARE(LocalSocketOwner::listenerUid(port), std::optional<uid_t>(listener.uid));

    // Not yet accepted by the listener, the connection already has its owner.
    QTcpSocket toNobody;
    QSignalSpy connected(&toNobody, &QTcpSocket::connected);
    toNobody.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(connected.wait(5000));
    QCOMPARE(LocalSocketOwner::peerUid(toNobody), std::optional<uid_t>(listener.uid));

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QSignalSpy accepted(&server, &QTcpServer::newConnection);
    AsUser client(ConnectScript, {QString::number(server.serverPort())});
    QVERIFY(client.port() != 0);
    QVERIFY(server.hasPendingConnections() || accepted.wait(5000));
    QTcpSocket* fromNobody = server.nextPendingConnection();
    QCOMPARE(LocalSocketOwner::peerUid(*fromNobody), std::optional<uid_t>(client.uid));
}

// The kernel's plain lookup of such a peer skips its device-bound socket and finds
// the other user's listener on the same port instead.
void tst_LocalSocketOwner::deviceBoundPeerOfAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");

    QTcpServer backend;
    QVERIFY(backend.listen(QHostAddress::LocalHost));
    QSignalSpy accepted(&backend, &QTcpServer::newConnection);
    AsUser intruder(BoundConnectScript, {QString::number(backend.serverPort())}, FreshUid);
    const quint16 port = intruder.port();
    QVERIFY(port != 0);
    AsUser victim(SharedListenScript, {QString::number(port)});
    QCOMPARE(victim.port(), port);
    QCOMPARE(LocalSocketOwner::listenerUid(port), std::optional<uid_t>(victim.uid));
    QVERIFY(backend.hasPendingConnections() || accepted.wait(5000));
    QTcpSocket* fromIntruder = backend.nextPendingConnection();
    QCOMPARE(LocalSocketOwner::peerUid(*fromIntruder), std::optional<uid_t>(FreshUid));
    // Addresses no connection has: the listener on the port does not answer for them.
    QCOMPARE(SocketDiagnosis::ownerOf(QHostAddress::LocalHost, port, QHostAddress::LocalHost, 1), std::nullopt);
}

void tst_LocalSocketOwner::nobodyThere()
{
    LoopbackConnection connection;
    QTcpSocket* backend = connection.accepted();
    QVERIFY(backend);
    QTcpSocket& client = connection.client;
    const quint16 port = connection.server.serverPort();
    connection.server.close();
    QCOMPARE(LocalSocketOwner::listenerUid(port), std::nullopt);

    // A reset, unlike a close, leaves no row behind that still names the owner.
    const linger reset{1, 0};
    QCOMPARE(::setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    client.abort();
    QCOMPARE(LocalSocketOwner::peerUid(*backend), std::nullopt);
    QCOMPARE(LocalSocketOwner::peerUid(client), std::nullopt);
}

// Other users' programs take ports of their own choosing: the machine's are left alone.
OZM_NAMESPACE_TEST_MAIN(tst_LocalSocketOwner, PrivateNamespaces::Options())
#include "tst_LocalSocketOwner.moc"
