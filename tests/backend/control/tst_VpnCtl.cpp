/*
 * Drives one VpnCtl at a time through activation, refusals, failures, deactivation, reactivation,
 * network changes and the DHCP wait, inside private namespaces. FakeNetworkPlatform and
 * FakeWatchPlatform supply the network's answers, OpenvpnSandbox runs the processes, and
 * ScriptedOpenvpn plays openvpn's management side. EventLog records every VpnCtl signal as one
 * text in order, so each test compares a list of strings. init() builds a fresh VpnCtl on an open
 * Wi-Fi network with Internet, with cluster A holding a1–a3 and cluster B holding b1; cleanup()
 * deletes it and ends every process and connection. Timers run at TimeScale, so every expected
 * duration is a scaled one.
 */
#include "backend/control/VpnCtl.h"

#include "backend/network/platform/fake/FakeNetworkPlatform.h"
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/vpn/paths.h"
#include "backend/watch/NetworkNotifier.h"
#include "backend/watch/RoutingTableWatchThread.h"
#include "backend/watch/platform/fake/FakeWatchPlatform.h"
#include "shared/OperatorWebHost.h"
#include "tests/fakes/FakeManagementPeer.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <climits>
#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

// Lets QList<int> and VpnAuthData serve as QTest data columns and QFETCH targets.
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(VpnAuthData)

namespace {

// Every timer of the state machine runs 100 times faster here.
const double TimeScale = 0.01;
// At TimeScale 0.01 the 2000 ms period becomes 2000 × 0.01 = 20 ms. Tests wait five of these
// periods to see that no further tick comes.
const int StatisticsMs = 20; // 2000 ms
// 1000 ms × 0.01 = 10 ms. A few of these are waited after an expected sequence to show that
// nothing follows it.
const int ReactivationMs = 10; // 1000 ms
// 60000 ms × 0.01 = 600 ms. dhcpWait derives its expected wait from this value.
const int DhcpWaitMs = 600; // 60000 ms
// The DHCP wait with route changes: 6000 ms for its 60000 ms.
const double RouteChangeTimeScale = 0.1;
// Timers may fire up to 5% early.
const double TimerTolerance = 0.9;
// Used as the ceiling of every wait that needs a real stub process to start or end.
const int ProcessTimeoutMs = 30000; // a start (1 s) plus the monitor's poll, with room for a busy machine

const QString Gateway = QStringLiteral("10.9.0.2");
// The far end of the tunnel's stand-in, t0, whose routes take both halves of the
// IPv4 space as openvpn's do.
const QString TunnelGateway = QStringLiteral("10.8.0.1");
// init() writes this text to the openvpn log file. Expected failure entries carry it
// base64-encoded, as errorInfo builds them.
const QByteArray OpenvpnLog = "openvpn: connecting to s\xc3\xa9rver\nopenvpn: TLS handshake failed\n";

// Text EventLog records for activationStateChanged: for example state(Activated) gives "state("
// followed by activationStateName(Activated) and ")".
QString state(ActivationState s)
{
    return QStringLiteral("state(%1)").arg(activationStateName(s));
}

// Builds an expected failure entry. errorInfo("forcedActivationFailed", "") gives
// "forcedActivationFailed(:opnevpn_log:" followed by the base64 of OpenvpnLog and ")".
QString errorInfo(const QString& signal, const QString& host)
{
    return QStringLiteral("%1(%2:opnevpn_log:%3)").arg(signal, host, QString::fromLatin1(OpenvpnLog.toBase64()));
}

// The process monitor only reports the end of a process it has seen running, and it
// looks once a second. A real openvpn lives longer than that; the stub is only ended
// once the monitor's last report says it runs.
std::atomic<bool> monitorSeesOpenvpn{false};
// The handler that was in place before initTestCase installed watchMonitorReports, so every
// message still reaches the test log.
QtMessageHandler testLogHandler = nullptr;

// Each monitor report line sets the flag to whether that line says "running", so only the latest
// report counts; the message is then passed on unchanged.
void watchMonitorReports(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("VpnMonitor signals"))
        || message.startsWith(QLatin1String("VpnMonitor expects")))
        monitorSeesOpenvpn = message.contains(QLatin1String("running"));
    testLogHandler(type, context, message);
}

// Whether the process holds a routing socket that joined a multicast group: a
// route monitor prints every change made from then on.
bool listensToRoutes(qint64 pid)
{
    // Matches a descriptor link such as "socket:[12345]" and captures the inode.
    static const QRegularExpression socketLink(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Gathers the inodes of every socket the process holds. section('/', -1) keeps only the last
    // part of the link target, in case it comes back as a path.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = socketLink.match(QFile::symLinkTarget(fds.filePath(fd)).section('/', -1));
        if (match.hasMatch())
            inodes << match.captured(1);
    }
    QFile netlink(QStringLiteral("/proc/net/netlink"));
    // A process with no sockets, or a netlink table that cannot be read, counts as not listening.
    if (inodes.isEmpty() || !netlink.open(QIODevice::ReadOnly))
        return false;
    // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
    for (const QByteArray& line : netlink.readAll().split('\n')) {
        // simplified() collapses runs of spaces so each column has a fixed index. Column 1 "0" is
        // the routing protocol, column 3 is the hex group mask, and column 9 is the inode. A line
        // with mask 00000440 and one of the process's inodes returns true.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 10 && fields[1] == "0" && fields[3].toULongLong(nullptr, 16) != 0
            && inodes.contains(QString::fromLatin1(fields[9])))
            return true;
    }
    // No netlink socket of the process has joined a group.
    return false;
}

// The texts EventLog records for the two signals that most tests look for.
const QString Restore = QStringLiteral("restoreSavedClusterAndServer");
const QString Request = QStringLiteral("requestActivation");

// server("a1") has host "a1.vpn.test" and state "up". The same name always builds an equal
// VpnServer, which the QCOMPARE calls in nextReconnectionServer rely on.
VpnServer server(const QString& name)
{
    VpnServer s;
    s.name = name;
    s.host = name + QStringLiteral(".vpn.test");
    s.city = QStringLiteral("City ") + name;
    s.country = QStringLiteral("Country");
    s.state = QStringLiteral("up");
    return s;
}

VpnCluster cluster(const QString& name, const QStringList& servers)
{
    VpnCluster c;
    c.name = name;
    c.servers = servers;
    return c;
}

// ScriptedOpenvpn is checked to receive these as username Auth "vpnuser" and password Auth
// "s3cret".
VpnAuthData credentials(const QString& host)
{
    VpnAuthData auth;
    auth.host = host;
    auth.user = QStringLiteral("vpnuser");
    auth.password = QStringLiteral("s3cret");
    auth.is_encrypted = true;
    return auth;
}

} // namespace

// Every signal of a VpnCtl as one text, in the order of emission.
class EventLog : public QObject
{
public:
    // The log itself; tests clear it to keep only what follows their own input.
    QStringList entries;

    // Called from each init() with the new VpnCtl. The previous one was deleted in cleanup(),
    // which ends its connections, so only the current machine feeds the log.
    void attach(VpnCtl* ctl)
    {
        entries.clear();
        auto add = [this](const QString& entry) { entries << entry; };
        connect(ctl, &VpnCtl::requestActivation, this, [add] { add(Request); });
        connect(ctl, &VpnCtl::requestActivationBecauseInternetRestored, this,
                [add] { add(QStringLiteral("requestActivationBecauseInternetRestored")); });
        connect(ctl, &VpnCtl::activationFailed, this,
                [add](const QString& info) { add(QStringLiteral("activationFailed(%1)").arg(info)); });
        connect(ctl, &VpnCtl::forcedActivationFailed, this,
                [add](const QString& info) { add(QStringLiteral("forcedActivationFailed(%1)").arg(info)); });
        connect(ctl, &VpnCtl::vpnConnectionEpicFail, this, [add] { add(QStringLiteral("vpnConnectionEpicFail")); });
        connect(ctl, &VpnCtl::authenticationFailed, this, [add] { add(QStringLiteral("authenticationFailed")); });
        connect(ctl, &VpnCtl::connectionToVpnProcessFailed, this,
                [add] { add(QStringLiteral("connectionToVpnProcessFailed")); });
        connect(ctl, &VpnCtl::vpnAuthFailed, this, [add] { add(QStringLiteral("vpnAuthFailed")); });
        connect(ctl, &VpnCtl::activationStateChanged, this, [add](ActivationState s) { add(state(s)); });
        connect(ctl, &VpnCtl::activatingServerChanged, this,
                [add](const QString& host) { add(QStringLiteral("activatingServerChanged(%1)").arg(host)); });
        // Read and written byte counts, for example statistics(1234,5678) while ScriptedOpenvpn
        // answers "status".
        connect(ctl, &VpnCtl::vpnStatisticsUpdated, this, [add](quint64 read, quint64 written) {
            add(QStringLiteral("statistics(%1,%2)").arg(read).arg(written));
        });
        connect(ctl, &VpnCtl::restoreSavedClusterAndServer, this, [add] { add(Restore); });
    }

    // Statistics come from a timer, so their count varies from run to run; tests check their
    // values, not their number.
    QStringList statistics() const { return entries.filter(QStringLiteral("statistics(")); }

    // All other entries, in their order. This lets a test compare the exact sequence of states
    // while statistics ticks fall in between.
    QStringList withoutStatistics() const
    {
        QStringList rest = entries;
        rest.erase(std::remove_if(rest.begin(), rest.end(),
                                  [](const QString& e) { return e.startsWith(QLatin1String("statistics(")); }),
                   rest.end());
        return rest;
    }
};

// openvpn's side of a run: the stub process the launcher starts, and a management
// conversation played on the fixed management port. The credentials are answered
// with `afterCredentials`; a stop request ends the stub and the connection.
class ScriptedOpenvpn : public QObject
{
public:
    // Each new management connection resets credentialsTaken and asks for the credentials, as
    // openvpn does on connecting.
    explicit ScriptedOpenvpn(OpenvpnSandbox& sandbox)
        : sandbox(sandbox)
    {
        connect(&peer, &FakeManagementPeer::clientConnected, this, [this] {
            credentialsTaken = false;
            peer.sendLine(">PASSWORD:Need 'Auth' username/password");
        });
        connect(&peer, &FakeManagementPeer::lineReceived, this, &ScriptedOpenvpn::onLine);
    }

    // Listens where openvpn does, in the session's folder, whenever the backend has
    // made it: a session let go takes its folder, and the socket, with it.
    void listen()
    {
        // Polls every 5 ms. Once a session folder exists without the socket, it listens there
        // again; this covers a folder made anew after a session was let go.
        connect(&sessionWatch, &QTimer::timeout, this, [this] {
            const QString socket = SessionFolder::managementSocket();
            if (QFileInfo::exists(SessionFolder::path()) && !QFileInfo::exists(socket))
                peer.listen(socket);
        });
        sessionWatch.start(5);
    }

    // The default script: the tunnel goes up on t0 with TunnelGateway as its gateway, then a
    // CONNECTED state. Tests replace it, for example with a FATAL line or with nothing.
    void reset()
    {
        received.clear();
        afterCredentials = {">UPDOWN:UP", ">UPDOWN:ENV,dev=t0",
                            ">UPDOWN:ENV,route_vpn_gateway=" + TunnelGateway.toLatin1(), ">UPDOWN:ENV,END",
                            ">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.6,198.51.100.7"};
    }

    // The process vanishes without a word on the management connection.
    void crash()
    {
        // The monitor reports only the end of a process it has seen running, so the kill waits for
        // that report.
        QTRY_VERIFY(monitorSeesOpenvpn);
        sandbox.killAll();
        peer.closeConnection();
    }

    FakeManagementPeer peer;
    QByteArrayList received;
    QByteArrayList afterCredentials;

private:
    // Every line is recorded for the tests' checks; only the credentials, "status" and the stop
    // request get an answer.
    void onLine(const QByteArray& line)
    {
        received << line;
        if (line.startsWith("password Auth ")) {
            // Like openvpn, answer the one request only; credentials sent again go unanswered.
            if (credentialsTaken)
                return;
            // Set before answering, so a repeated password line on this connection stays
            // unanswered.
            credentialsTaken = true;
            peer.sendLine("SUCCESS: 'Auth' password entered");
            peer.sendLines(afterCredentials);
        } else if (line == "status") {
            // These byte counts give the "statistics(1234,5678)" entries the activation test waits
            // for.
            peer.sendLines({"OpenVPN STATISTICS", "Updated,Thu Nov 14 10:00:00 2024", "TCP/UDP read bytes,1234",
                            "TCP/UDP write bytes,5678", "END"});
        } else if (line == "signal SIGTERM") {
            exitOnceSeen();
        }
    }

    // Retries every 50 ms until the monitor reports openvpn running or no stub process is left. It
    // then ends each process and closes the connection, so that the monitor can report the end.
    void exitOnceSeen()
    {
        if (!monitorSeesOpenvpn && !sandbox.processes().isEmpty()) {
            QTimer::singleShot(50, this, &ScriptedOpenvpn::exitOnceSeen);
            return;
        }
        for (pid_t pid : sandbox.processes())
            ::kill(pid, SIGTERM);
        peer.closeConnection();
    }

    // Shared with the test, which declares the sandbox before this object.
    OpenvpnSandbox& sandbox;
    QTimer sessionWatch;
    bool credentialsTaken = false;
};

class tst_VpnCtl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void activation();
    void startsRefusedBeforeOpenvpnRunsSayWhy_data();
    void startsRefusedBeforeOpenvpnRunsSayWhy();
    void destroyWhileActivated();
    void destroyedWhileStarting();
    void earlierStopReportedDuringStart();
    void processDiesWhileActivated();
    void strayOpenvpnIsStoppedFirst();
    void fatalMovesToNextServerUntilEpicFail();
    void lastWordsCountWhenTheEndIsSeenFirst_data();
    void lastWordsCountWhenTheEndIsSeenFirst();

    void onVpnState_data();
    void onVpnState();
    void authFailureAnswers_data();
    void authFailureAnswers();
    void vpnStoppedWhileActivated_data();
    void vpnStoppedWhileActivated();
    void deactivate_data();
    void deactivate();
    void reactivate_data();
    void reactivate();
    void localConnectionChanged_data();
    void localConnectionChanged();
    void activateOnInternetExisted();
    void nextReconnectionServer();
    void unexpectedShutdown_data();
    void unexpectedShutdown();
    void dhcpWait_data();
    void dhcpWait();

private:
    void activateUntilConnected(const QString& host);
    void feed(const QList<int>& states);
    // A state of openvpn's, as its management interface tells it.
    void tell(VpnState vpnState);
    void setSecured(bool secured);

    // Declared in this order so that the platforms exist before the first watcher
    // and outlive the state machine.
    FakeWatchPlatform watch;
    FakeNetworkPlatform network;
    OpenvpnSandbox sandbox;
    ScriptedOpenvpn openvpn{sandbox};
    EventLog log;
    // Stands for the backend service, the state machine's parent in the program.
    QObject service;
    // Becomes null when the VpnCtl is deleted, including through deleteLater(). cleanup()'s delete
    // then does nothing.
    QPointer<VpnCtl> ctl;
};

// Runs once. The links and the two /1 routes through t0 stay for every test: v0 stands for the
// local network and t0 for the tunnel.
void tst_VpnCtl::initTestCase()
{
    openvpn.listen();
    // Set before any VpnCtl exists, so every machine built in init() runs on the scaled timers.
    VpnCtl::setTimeScaleForTests(TimeScale);
    // Installed here so the flag follows the monitor's reports in every test.
    testLogHandler = qInstallMessageHandler(watchMonitorReports);
    QVERIFY(sandbox.isValid());
    QVERIFY(PrivateNamespaces::ipBatch(
        {"link add v0 type veth peer name v1", "addr add 10.9.0.1/24 dev v0", "link set v0 up", "link set v1 up",
         "link add t0 type veth peer name t1", "addr add 10.8.0.6/24 dev t0", "link set t0 up", "link set t1 up",
         "route add 0.0.0.0/1 via " + TunnelGateway, "route add 128.0.0.0/1 via " + TunnelGateway}));
}

void tst_VpnCtl::init()
{
    // An open Wi-Fi network with Internet: the idle state is Deactivated.
    network.serviceList = {FakeNetworkPlatform::connectedService(NetworkPlatform::ServiceKind::Wireless, "wlan0")};
    network.setPrimary(QStringLiteral("wlan0"));
    network.linkLocalReachable = true;
    network.reachableHosts = {QString::fromLatin1(OperatorWebHost)};
    // Cleared so that only the unexpectedShutdown and vpnStoppedWhileActivated rows that set a
    // method or router see one.
    network.configMethod.clear();
    network.router.clear();
    setSecured(false);
    network.calls.clear();
    // replace rather than add, since the previous test may have left the route in place or deleted
    // it.
    QVERIFY(PrivateNamespaces::ip("route replace default via " + Gateway));
    // A wait left scheduled by the previous test would otherwise show in the isScheduled checks.
    NetworkNotifier::instance()->stopWaitingForInternetConnection();

    // Truncated and rewritten each time, so the expected base64 of OpenvpnLog always matches the
    // file.
    QFile logFile(paths::OPENVPN_LOG_FILE);
    QVERIFY(logFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    logFile.write(OpenvpnLog);
    logFile.close();

    // Restores the default script and clears the lines seen; the monitor flag starts false for the
    // new process.
    openvpn.reset();
    monitorSeesOpenvpn = false;
    // Parented like the service's own VpnCtl.
    ctl = new VpnCtl(&service);
    ctl->setServersList({server("a1"), server("a2"), server("a3"), server("b1")},
                        {cluster("A", {"a1", "a2", "a3"}), cluster("B", {"b1"})});
    ctl->setCurrentCluster(QStringLiteral("A"));
    // Attached last, so the signals emitted while the lists are being set are not in the log.
    log.attach(ctl);
}

void tst_VpnCtl::cleanup()
{
    // Deleting the VpnCtl first lets it stop its own openvpn; killAll then ends whatever remains.
    delete ctl;
    sandbox.killAll();
    openvpn.peer.closeConnection();
}

void tst_VpnCtl::setSecured(bool secured)
{
    // Only the secured flag changes between rows; the network name stays the same.
    network.wifi = {QStringLiteral("cafe"), secured ? 4 : 0};
}

// Brings the machine to a state through openvpn's reports alone, then clears the log so that only
// the reaction to the test's input is compared.
void tst_VpnCtl::feed(const QList<int>& states)
{
    for (int s : states)
        tell(VpnState(s));
    log.entries.clear();
}

void tst_VpnCtl::tell(VpnState vpnState)
{
    // openvpn tells of its tunnel before it calls it complete.
    if (vpnState == VpnState::Connected)
        ctl->onTunelUp(TunnelGateway, QStringLiteral("t0"));
    ctl->onVpnState(vpnState);
}

void tst_VpnCtl::activateUntilConnected(const QString& host)
{
    ctl->activate(credentials(host));
    // Activated is only reached through the real stub and the scripted conversation, hence the
    // process timeout.
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(state(Activated)), ProcessTimeoutMs);
}

void tst_VpnCtl::activation()
{
    // Statistics are zero before any activation.
    ctl->updateVpnStatistics();
    QCOMPARE(log.entries, QStringList{"statistics(0,0)"});
    log.entries.clear();

    ctl->activate(credentials(server("a1").host));
    // activate() emits both Activating states before it returns.
    QCOMPARE(log.entries, QStringList({state(Activating), state(Activating)}));
    // Three ticks with openvpn's numbers show that the periodic "status" polling runs.
    QTRY_VERIFY_WITH_TIMEOUT(log.statistics().count("statistics(1234,5678)") >= 3, ProcessTimeoutMs);
    QVERIFY(openvpn.received.contains("username Auth \"vpnuser\""));
    QVERIFY(openvpn.received.contains("password Auth \"s3cret\""));
    QCOMPARE(log.withoutStatistics(), QStringList({state(Activating), state(Activating), state(Activated)}));
    // Every tick while Activated carries openvpn's numbers; there are no zero ticks in between.
    QCOMPARE(log.statistics().filter("statistics(1234,5678)"), log.statistics());

    // A second activate() while Activated adds nothing to the expected sequence below.
    ctl->activate(credentials(server("a2").host));
    ctl->deactivate();
    QTRY_VERIFY(openvpn.received.contains("signal SIGTERM"));
    // Already on the way down: a second request changes nothing.
    ctl->deactivate();
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(state(Deactivated)), ProcessTimeoutMs);
    QCOMPARE(log.withoutStatistics(),
             QStringList({state(Activating), state(Activating), state(Activated), state(Deactivating), Restore,
                          state(Deactivated)}));
    // From Deactivating on, every statistics tick reports zeros.
    const int down = log.entries.indexOf(state(Deactivating));
    const QStringList afterwards = log.entries.mid(down).filter(QStringLiteral("statistics("));
    QCOMPARE(afterwards.filter("statistics(0,0)"), afterwards);
    // Five periods with no new tick show that the statistics timer has stopped.
    const int ticks = log.statistics().size();
    QTest::qWait(5 * StatisticsMs);
    QCOMPARE(log.statistics().size(), ticks);
}

void tst_VpnCtl::startsRefusedBeforeOpenvpnRunsSayWhy_data()
{
    QTest::addColumn<VpnAuthData>("auth");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("told");
    // Starts from the usable credentials for a1 and replaces the user and password.
    const auto given = [](const QString& user, const QString& password) {
        VpnAuthData auth = credentials(server("a1").host);
        auth.user = user;
        auth.password = password;
        return auth;
    };
    const VpnAuthData usable = given("vpnuser", "s3cret");
    // The same request meets a refusal again as it stands; a failure may pass.
    const QString refused = QStringLiteral("VpnCtl: activation refused: ");
    const QString failed = QStringLiteral("VpnCtl: the VPN could not start: ");
    // The one text every row refused for length or control characters expects. In the first row
    // the password has 1009 + 1 + 7 = 1017 characters, so its line password Auth "…" runs to 15 +
    // 1017 + 1 = 1033 bytes.
    const QString credentials = refused + QStringLiteral("the VPN user name or password from the service is too long");
    const QString empty = refused
        + QStringLiteral("the VPN credentials from the service are unreadable or lack the host, "
                         "user name or password");
    // openvpn drops a management line at 1024 bytes and runs the rest as a command.
    QTest::newRow("password smuggling a command past the line buffer")
        << given("vpnuser", QString(1009, QLatin1Char('A')) + QStringLiteral("x") + QStringLiteral("verb 11")) << ""
        << credentials;
    // 256 characters, one more than 255.
    QTest::newRow("user longer than a parameter")
        << given(QString(256, QLatin1Char('u')), "s3cret") << "" << credentials;
    QTest::newRow("line feed in the password") << given("vpnuser", "s3cret\nverb 11") << "" << credentials;
    // openvpn would drop it and send another password than the one given.
    QTest::newRow("tab in the password") << given("vpnuser", "s3\tcret") << "" << credentials;
    QTest::newRow("DEL in the user") << given("vpn\x7fuser", "s3cret") << "" << credentials;
    // openvpn would wait for credentials that never come.
    QTest::newRow("empty password") << given("vpnuser", "") << "" << empty;
    QTest::newRow("empty user") << given("", "s3cret") << "" << empty;
    VpnAuthData hostless = usable;
    hostless.host.clear();
    QTest::newRow("empty host") << hostless << "" << empty;
    // A default-constructed record: host, user and password all empty.
    QTest::newRow("record that could not be read, as it arrives") << VpnAuthData() << "" << empty;
    // The expected reason names the folder's full path.
    QTest::newRow("session folder another user made")
        << usable << "foreign folder"
        << refused + "the session folder " + SessionFolder::path() + " is not root's alone";
    QTest::newRow("another backend runs the network's session")
        << usable << "another session" << refused + "another session runs the VPN on this computer";
    QTest::newRow("what the last session left cannot be undone yet") << usable << "left undone"
                                                                     << refused
            + "what the last VPN session left cannot be undone yet (the resolver configuration, the routes of last "
              "resort)";
    // "Read-only file system" is strerror's text for EROFS; this start fails rather than being
    // refused.
    QTest::newRow("session folders' place read-only")
        << usable << "read-only"
        << failed + "the session folder " + SessionFolder::path() + " cannot be made: Read-only file system";
}

void tst_VpnCtl::startsRefusedBeforeOpenvpnRunsSayWhy()
{
    QFETCH(VpnAuthData, auth);
    QFETCH(QString, obstacle);
    QFETCH(QString, told);
    // A second base for the session folders, used by the rows that must let this process's session
    // go.
    const QString base = sandbox.appFile(QStringLiteral("session"));
    const QByteArray folder = QFile::encodeName(SessionFolder::path());
    QProcess holder;
    // The idle backend let its session go: the obstacles stand in a folder made anew.
    if (!obstacle.isEmpty())
        QVERIFY(SessionFolder::make());
    if (obstacle == "foreign folder")
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
    if (obstacle == "another session" || obstacle == "read-only")
        SessionFolder::setBaseForTests(base); // lets this process's session go
    if (obstacle == "another session") {
        // flock takes the lock without forking and prints "held" once it has it. Waiting for that
        // output makes sure the lock is held before activate() runs.
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {QStringLiteral("--nonblock"), QStringLiteral("--no-fork"),
                      SessionFolder::path() + QStringLiteral("/session.lock"), QStringLiteral("--command"),
                      QStringLiteral("echo held; exec sleep 60")});
        QVERIFY(holder.waitForReadyRead(10000));
    }
    if (obstacle == "left undone") {
        // The same leftovers a tunnel session leaves: a saved resolver copy and the tunnel mark.
        // With resolv.conf read-only, the resolver cannot be put back.
        QFile saved(SessionFolder::savedResolvConf());
        QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write("nameserver 192.0.2.53\n") > 0);
        saved.close();
        QVERIFY(SessionFolder::markTunnel());
        QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    }
    if (obstacle == "read-only") {
        // Removed so that activate() must create the folder, under a base that is read-only.
        QVERIFY(QDir(SessionFolder::path()).removeRecursively());
        const QByteArray place = QFile::encodeName(base);
        // A remount's flags apply only to a mount point, so the base is first bind-mounted onto
        // itself.
        QCOMPARE(::mount(place.constData(), place.constData(), nullptr, MS_BIND, nullptr), 0);
        QCOMPARE(::mount(nullptr, place.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    }
    // Root's again, and free, for the next test.
    const auto restored = qScopeGuard([&] {
        if (obstacle == "foreign folder" && ::chown(folder.constData(), 0, 0) != 0)
            qWarning("the session folder stays another user's");
        if (obstacle == "read-only")
            ::umount2(QFile::encodeName(base).constData(), MNT_DETACH);
        if (obstacle == "left undone")
            ::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND, nullptr);
        holder.kill();
        holder.waitForFinished();
    });
    // Counted before activate(), so that a refused start can be shown to open no connection.
    const int connections = openvpn.peer.connectionCount();
    ctl->activate(auth);
    // Refused before openvpn runs: no process, no management connection, no line.
    QVERIFY(sandbox.processes().isEmpty());
    QCOMPARE(openvpn.peer.connectionCount(), connections);
    QVERIFY(openvpn.received.isEmpty());
    // Two Activating states, the restore, Deactivated, then one activationFailed entry.
    QCOMPARE(log.entries.size(), 5);
    QCOMPARE(log.entries.mid(0, 4), QStringList({state(Activating), state(Activating), Restore, state(Deactivated)}));
    // The reason takes the place of openvpn's log, which this attempt has none of.
    const QString failed = log.entries.last();
    // activationFailed carries host:opnevpn_log:base64. The prefix and the closing parenthesis are
    // cut off, and the rest is decoded back to text.
    const QString prefix = QStringLiteral("activationFailed(%1:opnevpn_log:").arg(auth.host);
    QVERIFY2(failed.startsWith(prefix), qPrintable(failed));
    const QString reason = QString::fromUtf8(QByteArray::fromBase64(failed.mid(prefix.size()).chopped(1).toLatin1()));
    QVERIFY2(reason.startsWith(told), qPrintable(reason));
    // The refused credentials' text is not repeated in the reason.
    QVERIFY(!reason.contains(QLatin1String("verb")));
}

void tst_VpnCtl::destroyWhileActivated()
{
    activateUntilConnected(server("a1").host);
    log.entries.clear();
    // An activated session holds its folder.
    QVERIFY(QFileInfo::exists(SessionFolder::path()));
    delete ctl;
    QTRY_VERIFY(openvpn.received.contains("signal SIGTERM"));
    QCOMPARE(log.withoutStatistics(), QStringList{state(Deactivating)});
    // Nothing was left to put back: the session's folder went with it.
    QVERIFY(!QFileInfo::exists(SessionFolder::path()));
}

// The client goes away while openvpn is being started: the session's deleteLater()
// comes due inside the start's waits.
void tst_VpnCtl::destroyedWhileStarting()
{
    // Fires while activate() waits for openvpn inside its own event loops, so the VpnCtl is gone
    // by the time activate() returns.
    QTimer::singleShot(200, ctl, [this] { ctl->deleteLater(); });
    ctl->activate(credentials(server("a1").host));
    QVERIFY(ctl.isNull());
    QCOMPARE(log.withoutStatistics(), QStringList({state(Activating), state(Activating), state(Deactivating)}));
    // The openvpn started for the gone session is stopped; no monitor is left to wait for.
    monitorSeesOpenvpn = true;
    // The stub started for the gone session may still be ending; the flag set above lets
    // exitOnceSeen stop it without waiting for a report.
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.processes().isEmpty(), ProcessTimeoutMs);
}

// The monitor saw the previous openvpn end, and its report comes in only while the
// next one is being started: it is not taken for the new one's end.
void tst_VpnCtl::earlierStopReportedDuringStart()
{
    // Comes in during activate()'s waits, before the new openvpn has run long enough to be seen.
    QTimer::singleShot(200, ctl, [this] { ctl->onVpnStopped(); });
    activateUntilConnected(server("a1").host);
    QCOMPARE(log.withoutStatistics(), QStringList({state(Activating), state(Activating), state(Activated)}));
}

void tst_VpnCtl::processDiesWhileActivated()
{
    activateUntilConnected(server("a1").host);
    log.entries.clear();
    // Kills the process and closes the connection without any state line.
    openvpn.crash();
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(Request), ProcessTimeoutMs);
    // Only the process's end is reported: Deactivated twice, then a request for a new activation.
    QCOMPARE(log.withoutStatistics(), QStringList({state(Deactivated), state(Deactivated), Request}));
}

void tst_VpnCtl::strayOpenvpnIsStoppedFirst()
{
    // A stub from before this test, known only by its pid file, as a leftover openvpn would be.
    QVERIFY(sandbox.startOurs({"--writepid", paths::OPENVPN_PID_FILE}) > 0);
    QTRY_VERIFY(QFile::exists(paths::OPENVPN_PID_FILE) && !sandbox.processes().isEmpty());
    const QList<pid_t> stray = sandbox.processes();

    activateUntilConnected(server("a1").host);
    QVERIFY(log.entries.count(state(Activating)) >= 3);
    // The stop request is the first line received, before any credentials, so the stray openvpn is
    // stopped before the new one is asked for anything.
    QCOMPARE(openvpn.received.indexOf("signal SIGTERM"), 0);
    QVERIFY(openvpn.received.contains("password Auth \"s3cret\""));
    for (pid_t pid : stray)
        QVERIFY(!sandbox.processes().contains(pid));
}

// Each FATAL moves on to the next server of cluster A: a1 leads to a2, a2 leads to a3, and the
// failure of a3, the last, ends in vpnConnectionEpicFail.
void tst_VpnCtl::fatalMovesToNextServerUntilEpicFail()
{
    openvpn.afterCredentials = {">FATAL:TLS Error: TLS handshake failed"};
    const QStringList hosts = {server("a1").host, server("a2").host, server("a3").host};
    for (int i = 0; i < 2; ++i) {
        ctl->activate(credentials(hosts[i]));
        QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(Request), ProcessTimeoutMs);
        QCOMPARE(log.withoutStatistics(),
                 QStringList({state(Activating), state(Activating), "activatingServerChanged(" + hosts[i + 1] + ")",
                              state(Deactivating), state(Deactivated), Request}));
        log.entries.clear();
    }
    ctl->activate(credentials(hosts[2]));
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(state(Deactivated)), ProcessTimeoutMs);
    QCOMPARE(log.withoutStatistics(),
             QStringList({state(Activating), state(Activating), state(Deactivating), "vpnConnectionEpicFail", Restore,
                          state(Deactivated)}));
}

// openvpn ends at once, saying why or not; the monitor may see the end before the
// management connection shows anything. What openvpn said decides, and a silent end
// is no failed connection to openvpn.
void tst_VpnCtl::lastWordsCountWhenTheEndIsSeenFirst_data()
{
    QTest::addColumn<QByteArrayList>("lastWords");
    QTest::addColumn<QStringList>("firstEvents");
    QTest::newRow("server given up") << QByteArrayList{">STATE:1700000000,EXITING,connection-failed,,"}
                                     << QStringList{"activatingServerChanged(" + server("a2").host + ")",
                                                    state(Deactivating)};
    QTest::newRow("silent") << QByteArrayList() << QStringList{state(Deactivated), state(Deactivated)};
}

void tst_VpnCtl::lastWordsCountWhenTheEndIsSeenFirst()
{
    QFETCH(QByteArrayList, lastWords);
    QFETCH(QStringList, firstEvents);
    // No state follows the credentials, so openvpn stays neither connected nor failed until the
    // test ends it.
    openvpn.afterCredentials.clear();
    ctl->activate(credentials(server("a1").host));
    // The credentials are answered and the monitor has seen the process, so the end below is one
    // the monitor can report.
    QTRY_VERIFY_WITH_TIMEOUT(openvpn.received.contains("password Auth \"s3cret\"") && monitorSeesOpenvpn,
                             ProcessTimeoutMs);
    log.entries.clear();

    openvpn.peer.sendLines(lastWords);
    // The last words must reach VpnCtl before the process ends, or the silent case would be tested
    // twice.
    QVERIFY(openvpn.peer.waitUntilDelivered());
    sandbox.killAll();
    // Reports the end at once, ahead of the monitor's own next look.
    ctl->onVpnStopped();
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(Request), ProcessTimeoutMs);
    const QStringList events = log.withoutStatistics();
    QCOMPARE(events.mid(0, 2), firstEvents);
    QVERIFY(!events.contains(QStringLiteral("connectionToVpnProcessFailed")));
    // The test announced the end before the monitor's next look; that look may still
    // report the same end once the next server is asked for, and then changes nothing.
    for (const QString& late : events.mid(events.indexOf(Request) + 1))
        QCOMPARE(late, state(Deactivated));
}

// Each row starts from the state its `setup` leads to (openvpn's own reports, without
// a process of ours), then openvpn reports `input`.
void tst_VpnCtl::onVpnState_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<bool>("internet");
    QTest::addColumn<QString>("clusterName");
    QTest::addColumn<int>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("waitingBefore");
    QTest::addColumn<bool>("waitingAfter");

    const int connecting = int(VpnState::Connecting);
    const int connected = int(VpnState::Connected);
    const QList<int> activating{connecting};
    const QList<int> activated{connecting, connected};
    // Failures that are not tied to a server carry an empty host.
    const QString forced = errorInfo(QStringLiteral("forcedActivationFailed"), QString());
    // The server a failure moves to, from a machine that activated nothing itself.
    const QString nextServer = "activatingServerChanged(" + server("a1").host + ")";

    QTest::newRow("Connecting from idle")
        << QList<int>() << true << "A" << connecting << QStringList{state(Activating)} << false << false;
    QTest::newRow("Connected stops the wait for internet")
        << activating << true << "A" << connected << QStringList{state(Activated)} << true << false;
    QTest::newRow("Exited without an openvpn of ours") << activating << true << "A" << int(VpnState::Exited)
                                                       << QStringList({Restore, state(Deactivated)}) << false << false;
    QTest::newRow("ConnectionReset with internet") << activating << true << "A" << int(VpnState::ConnectionReset)
                                                   << QStringList{"vpnAuthFailed"} << false << false;
    QTest::newRow("ConnectionReset without internet")
        << activating << false << "A" << int(VpnState::ConnectionReset) << QStringList{forced} << false << false;
    QTest::newRow("ForcedFailure while Activating")
        << activating << true << "A" << int(VpnState::ForcedFailure) << QStringList{forced} << false << false;
    QTest::newRow("ForcedFailure after a connection waits for internet")
        << activated << true << "A" << int(VpnState::ForcedFailure) << QStringList{forced} << false << true;
    QTest::newRow("AuthFailure") << activating << true << "A" << int(VpnState::AuthFailure)
                                 << QStringList({Restore, state(Deactivated), "authenticationFailed"}) << false
                                 << false;
    QTest::newRow("Fatal without internet waits for it")
        << activated << false << "A" << int(VpnState::Fatal) << QStringList() << false << true;
    QTest::newRow("Fatal with internet tries the next server")
        << activated << true << "A" << int(VpnState::Fatal) << QStringList({nextServer, state(Deactivated), Request})
        << false << false;
    QTest::newRow("ConnectedWithError tries the next server")
        << activating << true << "A" << int(VpnState::ConnectedWithError)
        << QStringList({nextServer, state(Deactivated), Request}) << false << false;
    // A cluster with no servers, so no next server exists.
    QTest::newRow("ConnectedWithError, no server left")
        << activating << true << "Gone" << int(VpnState::ConnectedWithError)
        << QStringList({Restore, state(Deactivated), "vpnConnectionEpicFail"}) << false << false;
}

void tst_VpnCtl::onVpnState()
{
    QFETCH(QList<int>, setup);
    QFETCH(bool, internet);
    QFETCH(QString, clusterName);
    QFETCH(int, input);
    QFETCH(QStringList, expected);
    QFETCH(bool, waitingBefore);
    QFETCH(bool, waitingAfter);

    feed(setup);
    // Rows where the wait should stop begin with it scheduled.
    if (waitingBefore)
        NetworkNotifier::instance()->startWaitingForInternetConnection();
    if (!internet)
        network.reachableHosts.clear();
    // Set after feed(), so the setup's own reports run under cluster A.
    ctl->setCurrentCluster(clusterName);

    tell(VpnState(input));
    // A reactivation comes after its delay, however late the machine lets it be; and
    // nothing else follows within a few times that delay.
    QTRY_COMPARE(log.withoutStatistics(), expected);
    // Five reactivation delays, 50 ms, with no further entry.
    QTest::qWait(5 * ReactivationMs);
    QCOMPARE(log.withoutStatistics(), expected);
    // Tells whether the machine left a wait for the Internet scheduled.
    QCOMPARE(watch.isScheduled(Reachability::Internet), waitingAfter);
}

void tst_VpnCtl::authFailureAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("expected");

    const QString forced = errorInfo(QStringLiteral("forcedActivationFailed"), QString());
    QTest::newRow("password invalid") << int(AnswerPasswordInvalid)
                                      << QStringList({Restore, state(Deactivated), "authenticationFailed"});
    QTest::newRow("password valid: next server")
        << int(AnswerPasswordValid)
        << QStringList({"activatingServerChanged(" + server("a1").host + ")", state(Deactivated), Request});
    QTest::newRow("check failed") << int(AnswerCheckFailed) << QStringList{forced};
    // A value outside the known answers, passed through the int column; it is treated like a
    // failed check.
    QTest::newRow("unknown answer") << 7 << QStringList{forced};
}

void tst_VpnCtl::authFailureAnswers()
{
    QFETCH(int, answer);
    QFETCH(QStringList, expected);

    ctl->onVpnState(VpnState::Connecting);
    log.entries.clear();
    ctl->onVpnState(VpnState::ConnectionReset);
    QCOMPARE(log.entries, QStringList{"vpnAuthFailed"});
    // openvpn ends after the refusal; the state waits for the client's answer.
    ctl->onVpnStopped();
    QTest::qWait(5 * ReactivationMs);
    QCOMPARE(log.entries, QStringList{"vpnAuthFailed"});
    log.entries.clear();

    // The client's answer alone decides what follows.
    ctl->onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer(answer));
    QTRY_COMPARE(log.withoutStatistics(), expected);
    QTest::qWait(5 * ReactivationMs);
    QCOMPARE(log.withoutStatistics(), expected);
}

// The monitor reports openvpn gone while Activated; the real process's end is in
// processDiesWhileActivated.
void tst_VpnCtl::vpnStoppedWhileActivated_data()
{
    QTest::addColumn<bool>("connectionEnabled");
    QTest::addColumn<bool>("routeLost");
    QTest::addColumn<QString>("configMethod");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("waitingAfter");
    QTest::addColumn<bool>("renewsLease");

    // The renewal's wait ends without a route change and without a default route:
    // the failure is told and the internet awaited.
    const QString forced = errorInfo(QStringLiteral("forcedActivationFailed"), QString());
    // Without a reachable local link, the machine waits for the Internet instead of trying again.
    QTest::newRow("no enabled connection: wait for internet")
        << false << false << "" << QStringList({Restore, state(Disconnected)}) << true << false;
    QTest::newRow("routing table crashed, DHCP: lease renewed")
        << true << true << "DHCP" << QStringList({Restore, state(Deactivated), state(Deactivated), forced}) << true
        << true;
    QTest::newRow("routing table crashed, no repair: nothing reported")
        << true << true << "" << QStringList({Restore, state(Deactivated), state(Deactivated)}) << false << false;
}

void tst_VpnCtl::vpnStoppedWhileActivated()
{
    QFETCH(bool, connectionEnabled);
    QFETCH(bool, routeLost);
    QFETCH(QString, configMethod);
    QFETCH(QStringList, expected);
    QFETCH(bool, waitingAfter);
    QFETCH(bool, renewsLease);

    feed({int(VpnState::Connecting), int(VpnState::Connected)});
    network.linkLocalReachable = connectionEnabled;
    network.configMethod = configMethod;
    // A lost default route is how these rows present a crashed routing table.
    if (routeLost)
        QVERIFY(PrivateNamespaces::ip("route del default"));

    ctl->onVpnStopped();
    // The DHCP row runs its scaled 600 ms wait before its last entry, so the timeout is wide.
    QTRY_COMPARE_WITH_TIMEOUT(log.withoutStatistics(), expected, 30000);
    QTest::qWait(5 * ReactivationMs);
    QCOMPARE(log.withoutStatistics(), expected);
    QCOMPARE(watch.isScheduled(Reachability::Internet), waitingAfter);
    // Only a DHCP connection has its lease renewed.
    QCOMPARE(network.calls.contains("renewDhcpLease wlan0"), renewsLease);
}

void tst_VpnCtl::deactivate_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<QStringList>("expected");

    // With nothing to stop, the current state is emitted once more.
    QTest::newRow("idle: the state is sent again") << QList<int>() << QStringList{state(Deactivated)};
    QTest::newRow("Activating without an openvpn of ours")
        << QList<int>{int(VpnState::Connecting)} << QStringList({Restore, state(Deactivated)});
    QTest::newRow("Activated without an openvpn of ours")
        << QList<int>{int(VpnState::Connecting), int(VpnState::Connected)}
        << QStringList({Restore, state(Deactivated)});
}

// Deactivating with openvpn running, and a request while Deactivating, are in activation().
void tst_VpnCtl::deactivate()
{
    QFETCH(QList<int>, setup);
    QFETCH(QStringList, expected);

    feed(setup);
    ctl->deactivate();
    QTest::qWait(5 * StatisticsMs);
    QCOMPARE(log.entries, expected);
}

void tst_VpnCtl::reactivate_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<qulonglong>("delay");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("requested");

    const QList<int> activated{int(VpnState::Connecting), int(VpnState::Connected)};
    // 5000 ms × 0.01 = 50 ms until the request.
    QTest::newRow("Activated, 5 s") << activated << 5000ull << QStringList{state(Deactivated)} << true;
    QTest::newRow("Activating, no delay: only stops")
        << QList<int>{int(VpnState::Connecting)} << 0ull << QStringList({Restore, state(Deactivated)}) << false;
    QTest::newRow("idle: nothing") << QList<int>() << 5000ull << QStringList() << false;
    // A delay an int cannot hold must not come back as a short or negative one.
    QTest::newRow("2^32 + 10 ms") << activated << 4294967306ull << QStringList{state(Deactivated)} << false;
    QTest::newRow("largest delay") << activated << qulonglong(ULLONG_MAX) << QStringList{state(Deactivated)} << false;
}

void tst_VpnCtl::reactivate()
{
    QFETCH(QList<int>, setup);
    QFETCH(qulonglong, delay);
    QFETCH(QStringList, expected);
    QFETCH(bool, requested);

    feed(setup);
    QElapsedTimer clock;
    clock.start();
    // The stop is logged at once; any request follows only after the delay.
    ctl->reactivate(delay);
    QCOMPARE(log.entries, expected);
    if (requested) {
        QTRY_VERIFY(log.entries.contains(Request));
        // 5000 × 0.01 × 0.9 = 45 ms at the least, allowing for a timer that fires up to 5% early.
        QVERIFY(clock.elapsed() >= qint64(delay * TimeScale * TimerTolerance));
    } else {
        QTest::qWait(10 * ReactivationMs);
        QVERIFY(!log.entries.contains(Request));
    }
}

void tst_VpnCtl::localConnectionChanged_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("waitingAfter");

    const QList<int> activated{int(VpnState::Connecting), int(VpnState::Connected)};
    // On an unchanged network, the idle state is emitted again.
    QTest::newRow("idle, unchanged: sent again")
        << QList<int>() << true << false << QStringList{state(Deactivated)} << false;
    QTest::newRow("idle, now secured") << QList<int>() << true << true << QStringList({Restore, state(StateSecure)})
                                       << false;
    QTest::newRow("idle, connection gone")
        << QList<int>() << false << false << QStringList({Restore, state(Disconnected)}) << false;
    QTest::newRow("Activated, connection gone: stop and wait for internet")
        << activated << false << false << QStringList({Restore, state(Disconnected)}) << true;
    // A connection that is still there leaves an activated tunnel alone, secured or not.
    QTest::newRow("Activated, connection still there") << activated << true << true << QStringList() << false;
}

void tst_VpnCtl::localConnectionChanged()
{
    QFETCH(QList<int>, setup);
    QFETCH(bool, enabled);
    QFETCH(bool, secured);
    QFETCH(QStringList, expected);
    QFETCH(bool, waitingAfter);

    feed(setup);
    network.linkLocalReachable = enabled;
    setSecured(secured);
    // Emitted directly, so the slots run before the next line and the log is compared at once.
    emit NetworkNotifier::instance()->localConnectionIsChanged();
    QCOMPARE(log.withoutStatistics(), expected);
    QCOMPARE(watch.isScheduled(Reachability::Internet), waitingAfter);
}

void tst_VpnCtl::activateOnInternetExisted()
{
    // Only schedules the wait; nothing is emitted until the Internet is reported.
    ctl->activateOnInternetExisted();
    QVERIFY(watch.isScheduled(Reachability::Internet));
    QVERIFY(log.entries.isEmpty());
    // Reachable Internet turns the scheduled wait into a request for activation.
    watch.postInternet(Reachability::Reachable);
    QTRY_COMPARE(log.entries, QStringList{"requestActivationBecauseInternetRestored"});
}

void tst_VpnCtl::nextReconnectionServer()
{
    // Each move is announced with the new server's host.
    QCOMPARE(ctl->getNextReconnectionServer(server("a1")), server("a2"));
    QCOMPARE(ctl->getNextReconnectionServer(server("a2")), server("a3"));
    QCOMPARE(log.entries,
             QStringList({"activatingServerChanged(" + server("a2").host + ")",
                          "activatingServerChanged(" + server("a3").host + ")"}));
    log.entries.clear();
    // The third failed host ends the series.
    QCOMPARE(ctl->getNextReconnectionServer(server("a3")), VpnServer());
    QVERIFY(log.entries.isEmpty());

    // Clears the failed servers and emits restoreSavedClusterAndServer, after which a1 can be
    // chosen again.
    ctl->resetFailedServerList();
    QCOMPARE(log.entries, QStringList{Restore});
    QCOMPARE(ctl->getNextReconnectionServer(server("a2")), server("a1"));
}

// openvpn reports an exit Activated for a reason nobody maps.
void tst_VpnCtl::unexpectedShutdown_data()
{
    QTest::addColumn<bool>("routeLost");
    QTest::addColumn<QString>("configMethod");
    QTest::addColumn<QString>("router");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("routeAfter");
    QTest::addColumn<bool>("renewsLease");

    const QString forced = errorInfo(QStringLiteral("forcedActivationFailed"), QString());
    // The form ip prints for the default route that init() installs.
    const QString vpnRoute = "default via " + Gateway + " dev v0";
    // With the table intact, only the failure is told and the route stays.
    QTest::newRow("sound routing table") << false << "DHCP"
                                         << "" << QStringList{forced} << vpnRoute << false;
    QTest::newRow("DHCP: lease renewed") << true << "DHCP"
                                         << "" << QStringList({Restore, state(Deactivated)}) << QString() << true;
    QTest::newRow("INFORM: lease renewed") << true << "INFORM"
                                           << "" << QStringList({Restore, state(Deactivated)}) << QString() << true;
    QTest::newRow("Manual: VPN default route back")
        << true << "Manual" << Gateway << QStringList({Restore, state(Deactivated), Request}) << vpnRoute << false;
    QTest::newRow("Manual without router")
        << true << "Manual"
        << "" << QStringList({Restore, state(Deactivated), forced}) << QString() << false;
    // The method is matched exactly; a lowercase "dhcp" gets no repair.
    QTest::newRow("method spelled otherwise")
        << true << "dhcp"
        << "" << QStringList({Restore, state(Deactivated), forced}) << QString() << false;
}

void tst_VpnCtl::unexpectedShutdown()
{
    QFETCH(bool, routeLost);
    QFETCH(QString, configMethod);
    QFETCH(QString, router);
    QFETCH(QStringList, expected);
    QFETCH(QString, routeAfter);
    QFETCH(bool, renewsLease);

    feed({int(VpnState::Connecting), int(VpnState::Connected)});
    network.configMethod = configMethod;
    network.router = router;
    if (routeLost)
        QVERIFY(PrivateNamespaces::ip("route del default"));

    // Runs synchronously, so the log, the routes and the platform calls are compared right after
    // it.
    ctl->onVpnUnexpectedShutdown(true);
    QCOMPARE(log.withoutStatistics(), expected);
    // Empty when no default route is left, as in the rows that renew a lease.
    QCOMPARE(PrivateNamespaces::defaultRoutes().join('\n'), routeAfter);
    QCOMPARE(network.calls.contains("renewDhcpLease wlan0"), renewsLease);

    // The fallback DNS goes back in place once the tunnel is up again after a repair.
    network.calls.clear();
    feed({int(VpnState::Connecting), int(VpnState::Connected)});
    // Only a repaired connection sets the DNS servers again once the tunnel is back up.
    QCOMPARE(network.calls.filter("setDnsServers").size(), routeLost ? 1 : 0);
}

void tst_VpnCtl::dhcpWait_data()
{
    QTest::addColumn<QStringList>("routeChanges");
    QTest::addColumn<bool>("defaultRoute");
    QTest::addColumn<QStringList>("expected");

    const QString forced = errorInfo(QStringLiteral("forcedActivationFailed"), QString());
    // Routes changed during the wait count as a renewal, even when none is left.
    QTest::newRow("routes changed") << QStringList({"route add default via " + Gateway, "route del default"}) << false
                                    << QStringList{Request};
    QTest::newRow("no change, default route present") << QStringList() << true << QStringList{Request};
    QTest::newRow("no change, no default route") << QStringList() << false << QStringList{forced};
}

void tst_VpnCtl::dhcpWait()
{
    QFETCH(QStringList, routeChanges);
    QFETCH(bool, defaultRoute);
    QFETCH(QStringList, expected);

    // Both a row without a default route and a row whose changes add one again begin without it.
    if (!defaultRoute || !routeChanges.isEmpty())
        QVERIFY(PrivateNamespaces::ip("route del default"));
    // Changes must come once the route monitor listens and before the wait ends:
    // the wait is long enough here for a busy machine to start the monitor.
    const double scale = routeChanges.isEmpty() ? TimeScale : RouteChangeTimeScale;
    VpnCtl::setTimeScaleForTests(scale);
    const auto restoreScale = qScopeGuard([] { VpnCtl::setTimeScaleForTests(TimeScale); });
    // 600 / 0.01 × scale: 60000 × 0.1 = 6000 ms for the rows with route changes, and 600 ms for
    // the others.
    const qint64 waitMs = qint64(DhcpWaitMs / TimeScale * scale);
    QElapsedTimer clock;
    clock.start();
    ctl->startWaitingOfDhcpRefreshing();
    if (routeChanges.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(log.entries, expected, 30000);
        // The request comes only after the whole wait: at least 600 × 0.9 = 540 ms.
        QVERIFY(clock.elapsed() >= qint64(waitMs * TimerTolerance));
        return;
    }
    // The watcher runs as a child of the VpnCtl, and the route monitor as a QProcess child of the
    // watcher.
    const auto* watcher = ctl->findChild<RoutingTableWatchThread*>();
    QVERIFY(watcher);
    const qint64 monitorPid = watcher->findChild<QProcess*>()->processId();
    // Changes made before the monitor joins its routing group would never be printed, and the wait
    // would run out instead.
    QTRY_VERIFY_WITH_TIMEOUT(listensToRoutes(monitorPid), 30000);
    // Once routes changed, only the quiet time after them ends the wait, however
    // long the machine takes.
    QVERIFY(PrivateNamespaces::ipBatch(routeChanges));
    QTRY_COMPARE_WITH_TIMEOUT(log.entries, expected, 30000);
    // The long wait, had it not been stopped, would have ended by now.
    QTest::qWait(int(qMax<qint64>(0, waitMs * 3 / 2 - clock.elapsed())));
    QCOMPARE(log.entries, expected);
}

// Runs the tests in private namespaces with default options; unlike tst_SessionCleanup, these get
// no processes of their own.
OZM_NAMESPACE_TEST_MAIN(tst_VpnCtl, PrivateNamespaces::Options())

#include "tst_VpnCtl.moc"
