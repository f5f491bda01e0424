/*
 * Tests VpnMgmt, the client for the openvpn management socket, against a FakeManagementPeer that
 * listens on a socket, plays scripted lines and records what the client writes back. Session
 * connects every VpnMgmt signal to a string trace. Its delivered() sends a statistics block after
 * the test's lines, and the client reports that block only once it has read everything before it.
 * A test can therefore compare the trace without fixed sleeps. The cases cover parsing of
 * notifications and command answers, the commands sent, the timing and single resend of
 * credentials, connection retries, credential quoting and refusal, and refusing a listener that is
 * not root.
 */
#include "backend/vpn/VpnMgmt.h"
#include "tests/backend/vpn/LogCapture.h"
#include "tests/fakes/FakeManagementPeer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The request line the peer sends to ask for credentials; the client answers with a username line
// and then a password line.
const QByteArray NeedAuth = ">PASSWORD:Need 'Auth' username/password";
// The reply the resend test uses to show the credentials were taken: after it, no second copy is
// sent.
const QByteArray AuthAccepted = "SUCCESS: 'Auth' password entered, but not yet verified";
// A statistics block whose report marks the end of what a test sent before it.
const QByteArrayList Sentinel{"OpenVPN STATISTICS", "TCP/UDP read bytes,424242", "END"};
// What Sentinel adds to the trace: read bytes 424242 and write bytes 0, because the block has no
// write counter.
const QString SentinelTrace = QStringLiteral("stats:424242/0");

// A management client wired to a scripted peer; every signal lands in `trace`.
struct Session
{
    // Listens before the client starts, so open() can connect at once.
    FakeManagementPeer peer;
    VpnMgmt mgmt;
    // Signals in arrival order; delivered() clears it before each batch.
    QStringList trace;

    // Each lambda turns a signal into one string; a state appears as its integer value, e.g.
    // "state:1".
    Session()
    {
        peer.listen();
        QObject::connect(&mgmt, &VpnMgmt::vpnState,
                         [this](VpnState s) { trace << QStringLiteral("state:%1").arg(int(s)); });
        QObject::connect(&mgmt, &VpnMgmt::tunnelUp,
                         [this](const QString& gw, const QString& dev) { trace << "tunnelUp:" + gw + "@" + dev; });
        QObject::connect(&mgmt, &VpnMgmt::tunnelDown, [this] { trace << QStringLiteral("tunnelDown"); });
        QObject::connect(&mgmt, &VpnMgmt::vpnStatisticsReceived, [this](VpnStatistic s) {
            trace << QStringLiteral("stats:%1/%2").arg(s.readBytes).arg(s.writeBytes);
        });
        QObject::connect(&mgmt, &VpnMgmt::connectionToVpnProcessFailed,
                         [this] { trace << QStringLiteral("processFailed"); });
        QObject::connect(&mgmt, &VpnMgmt::vpnUnexpectedShutDown,
                         [this] { trace << QStringLiteral("unexpectedShutDown"); });
    }

    // A null user skips setAuth, so the client starts with no credentials, as
    // pendingPasswordRequest needs; an empty but non-null user would still be set. Returns whether
    // the peer saw the connection.
    bool open(const QString& user = QStringLiteral("u"), const QString& password = QStringLiteral("p"))
    {
        if (!user.isNull())
            mgmt.setAuth(user, password);
        mgmt.start(peer.path());
        return peer.waitForConnection();
    }

    // Sends the lines; true once the client has read them all, with `trace` holding
    // the signals they caused.
    bool delivered(const QByteArrayList& lines)
    {
        trace.clear();
        peer.sendLines(lines + Sentinel);
        // The client handles lines in order, so seeing the sentinel's report within 30 s means
        // every earlier line has been processed.
        if (!QTest::qWaitFor([this] { return trace.contains(SentinelTrace); }, 30000))
            return false;
        trace.removeAll(SentinelTrace);
        return true;
    }

    // Keeps the credential lines the client sent, in order and with duplicates, so tests can count
    // resends.
    QByteArrayList credentialLines() const
    {
        QByteArrayList lines;
        for (const QByteArray& line : peer.received()) {
            if (line.startsWith("username") || line.startsWith("password"))
                lines << line;
        }
        return lines;
    }
};

} // namespace

class tst_VpnMgmt : public QObject
{
    Q_OBJECT
private slots:
    void notifications_data();
    void notifications();
    void commandsOnTheWire();
    void infoTurnsStateNotificationsOnOnce();
    void pendingPasswordRequest();
    void credentialsResentOnceWhenNotAccepted_data();
    void credentialsResentOnceWhenNotAccepted();
    void connectionRetries_data();
    void connectionRetries();
    void credentialQuoting_data();
    void credentialQuoting();
    void credentialsOpenvpnWouldNotTakeWholeAreRefused_data();
    void credentialsOpenvpnWouldNotTakeWholeAreRefused();
    void listenerNotOwnedByRootGetsNothing();
};

// Each row is the lines the peer sends and the trace expected from them; `none` means no signal at
// all.
void tst_VpnMgmt::notifications_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    // CONNECTED with SUCCESS maps to state 1; the same line with ERROR maps to state 7.
    QTest::newRow("connected") << QByteArrayList{">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,203.0.113.7"}
                               << QStringList{"state:1"};
    QTest::newRow("connected with error")
        << QByteArrayList{">STATE:1700000000,CONNECTED,ERROR,10.8.0.2,203.0.113.7"} << QStringList{"state:7"};
    QByteArrayList connecting;
    // Each of these eight phases maps to state 0, so the expected trace is eight copies of
    // "state:0".
    for (const char* s :
         {"TCP_CONNECT", "WAIT", "AUTH", "GET_CONFIG", "ASSIGN_IP", "RECONNECTING", "ADD_ROUTES", "CONNECTING"})
        connecting << QByteArray(">STATE:1,") + s + ",,,";
    QTest::newRow("connecting states") << connecting
                                       << QStringList(QVector<QString>(connecting.size(), "state:0").toList());
    QTest::newRow("exit on SIGTERM") << QByteArrayList{">STATE:1,EXITING,SIGTERM,,"} << QStringList{"state:2"};
    QTest::newRow("exit with notification")
        << QByteArrayList{">STATE:1,EXITING,exit-with-notification,,"} << QStringList{"state:2"};
    QTest::newRow("connection reset") << QByteArrayList{">STATE:1,EXITING,connection-reset,,"}
                                      << QStringList{"state:3"};
    // With four fields, init_instance gives state 6; the row "init_instance, three fields" below,
    // which lacks the last comma, gives nothing, so the field count matters.
    QTest::newRow("init_instance") << QByteArrayList{">STATE:1,EXITING,init_instance,"} << QStringList{"state:6"};
    QTest::newRow("server given up after retries")
        << QByteArrayList{">STATE:1,EXITING,connection-failed,,"} << QStringList{"state:6"};
    QTest::newRow("init_instance, three fields") << QByteArrayList{">STATE:1,EXITING,init_instance"} << none;
    // An EXITING reason outside the listed ones reports vpnUnexpectedShutDown instead of a state.
    QTest::newRow("other exit") << QByteArrayList{">STATE:1,EXITING,auth-failure,,"}
                                << QStringList{"unexpectedShutDown"};
    QTest::newRow("unknown state") << QByteArrayList{">STATE:1,RESOLVE,,,"} << none;
    QTest::newRow("state names are case-sensitive") << QByteArrayList{">STATE:1,connected,SUCCESS,,"} << none;
    QTest::newRow("fatal") << QByteArrayList{">FATAL:cannot allocate TUN/TAP dev dynamically"}
                           << QStringList{"state:6"};
    QTest::newRow("verification failed") << QByteArrayList{">PASSWORD:Verification Failed: 'Auth'"}
                                         << QStringList{"state:3"};
    // Environment lines count only between UPDOWN:UP and ENV,END; here no UP came first, so
    // nothing is reported.
    QTest::newRow("gateway before UP") << QByteArrayList{">UPDOWN:ENV,route_vpn_gateway=10.8.0.1"} << none;
    // route_net_gateway is ignored: only route_vpn_gateway fills the gateway, and no dev line
    // leaves the device empty.
    QTest::newRow("gateway after UP") << QByteArrayList{">UPDOWN:UP", ">UPDOWN:ENV,route_net_gateway=192.168.1.1",
                                                        ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1", ">UPDOWN:ENV,END"}
                                      << QStringList{"tunnelUp:10.8.0.1@"};
    // An IPv6-only tunnel has no IPv4 gateway: it is told all the same, for the guard
    // to look at.
    QTest::newRow("tunnel without IPv4 gateway")
        << QByteArrayList{">UPDOWN:UP", ">UPDOWN:ENV,dev=tun0", ">UPDOWN:ENV,END"} << QStringList{"tunnelUp:@tun0"};
    // Only a name the kernel could give a link is taken for the tunnel's.
    QTest::newRow("link names") << QByteArrayList{">UPDOWN:UP", ">UPDOWN:ENV,dev=tun0/..", ">UPDOWN:ENV,dev=tun 0",
                                                  ">UPDOWN:ENV,dev=tun0123456789abc", ">UPDOWN:ENV,END"}
                                << QStringList{"tunnelUp:@"};
    // Without ENV,END the gathered list is never reported.
    QTest::newRow("gateway, list not ended")
        << QByteArrayList{">UPDOWN:UP", ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1"} << none;
    QTest::newRow("up and down, each with its list")
        << QByteArrayList{">UPDOWN:UP",   ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1", ">UPDOWN:ENV,END",
                          ">UPDOWN:DOWN", ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1", ">UPDOWN:ENV,END"}
        << QStringList{"tunnelUp:10.8.0.1@", "tunnelDown"};
    // DOWN is reported at once, with no END, and the UP list it interrupts is never reported.
    QTest::newRow("gateway after DOWN") << QByteArrayList{">UPDOWN:UP", ">UPDOWN:DOWN",
                                                          ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1"}
                                        << QStringList{"tunnelDown"};
    QTest::newRow("gateway that is no IPv4 address") << QByteArrayList{">UPDOWN:UP",
                                                                       ">UPDOWN:ENV,route_vpn_gateway=999.8.0.1",
                                                                       ">UPDOWN:ENV,route_vpn_gateway=10.8.0",
                                                                       ">UPDOWN:ENV,route_vpn_gateway=fe80::1",
                                                                       ">UPDOWN:ENV,route_vpn_gateway=10.8.0.1 -o",
                                                                       ">UPDOWN:ENV,route_vpn_gateway=-10.8.0.1",
                                                                       ">UPDOWN:ENV,route_vpn_gateway="}
                                                     << none;
    // Answers to the "state on 1" command come without the ">STATE:" prefix and are parsed like
    // notifications.
    QTest::newRow("answer to state on") << QByteArrayList{"1700000000,CONNECTED,SUCCESS,10.8.0.2,203.0.113.7"}
                                        << QStringList{"state:1"};
    // An empty time-stamp field is accepted.
    QTest::newRow("answer without time stamp") << QByteArrayList{",CONNECTING,,,"} << QStringList{"state:0"};
    QTest::newRow("answer that is no state")
        << QByteArrayList{"SUCCESS: 'Auth' username entered, but not yet verified"} << none;
    QTest::newRow("notification without colon") << QByteArrayList{">STATE"} << none;
    QTest::newRow("unknown notification") << QByteArrayList{">HOLD:Waiting for hold release:0"} << none;
    // Leading blanks and trailing blanks and carriage return are stripped before parsing.
    QTest::newRow("carriage return and blanks")
        << QByteArrayList{"  >STATE:1,CONNECTED,SUCCESS,, \r"} << QStringList{"state:1"};
    // The 29 bytes include what follows the embedded NUL; cut there, the line keeps three fields
    // and, like the three-field init_instance row, reports nothing.
    QTest::newRow("NUL ends the line") << QByteArrayList{QByteArray(">STATE:1,EXITING,SIGTERM\0,,x", 29)} << none;
    // Only the two TCP/UDP counters are reported; the write counter is the largest unsigned 64-bit
    // value and must come through unchanged.
    QTest::newRow("statistics") << QByteArrayList{"OpenVPN STATISTICS",
                                                  "Updated,2024-01-01 00:00:00",
                                                  "TUN/TAP read bytes,9",
                                                  "TCP/UDP read bytes,1234",
                                                  "TCP/UDP write bytes,18446744073709551615",
                                                  "END"}
                                << QStringList{"stats:1234/18446744073709551615"};
    // A block without counters still reports zeros at END.
    QTest::newRow("statistics without counters")
        << QByteArrayList{"OpenVPN STATISTICS", "Updated,x", "END"} << QStringList{"stats:0/0"};
    // A second header starts the block over, so the read count of 1 is lost: 0/2.
    QTest::newRow("statistics restarted") << QByteArrayList{"OpenVPN STATISTICS", "TCP/UDP read bytes,1",
                                                            "OpenVPN STATISTICS", "TCP/UDP write bytes,2", "END"}
                                          << QStringList{"stats:0/2"};
    // A count with trailing non-digits, or a line with no comma, leaves that counter at 0.
    QTest::newRow("counter that is no number")
        << QByteArrayList{"OpenVPN STATISTICS", "TCP/UDP read bytes,12ab", "TCP/UDP write bytes", "END"}
        << QStringList{"stats:0/0"};
    // Counters and an END with no header before them are ignored.
    QTest::newRow("counter outside a block") << QByteArrayList{"TCP/UDP read bytes,5", "END"} << none;
}

// Each row gets a fresh session, so no state carries over between rows.
void tst_VpnMgmt::notifications()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, expected);
    Session session;
    QVERIFY(session.open());
    QVERIFY(session.delivered(lines));
    QCOMPARE(session.trace, expected);
}

// The final comparison also shows that nothing else, such as credentials, went out unasked.
void tst_VpnMgmt::commandsOnTheWire()
{
    Session session;
    QVERIFY(session.open());
    session.mgmt.getVpnStatistics();
    QVERIFY(session.peer.waitForLine("status"));
    session.mgmt.vpnStop();
    QVERIFY(session.peer.waitForLine("signal SIGTERM"));
    QCOMPARE(session.peer.received(), (QByteArrayList{"status", "signal SIGTERM"}));
}

// The greeting makes the client send "state on 1" exactly once, and the credentials that answer
// the request behind it go out only after a pause.
void tst_VpnMgmt::infoTurnsStateNotificationsOnOnce()
{
    Session session;
    QVERIFY(session.open());
    QElapsedTimer clock;
    clock.start();
    // The password request right behind the greeting must wait for the second of silence.
    session.peer.sendLines({">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info", NeedAuth});
    QVERIFY(session.peer.waitForLine("password Auth \"p\""));
    // 940 rather than 1000 ms leaves room for a timer that fires slightly early.
    QVERIFY2(clock.elapsed() >= 940, qPrintable(QString::number(clock.elapsed())));
    // Order matters: state on first, then username, then password.
    QCOMPARE(session.peer.received(), (QByteArrayList{"state on 1", "username Auth \"u\"", "password Auth \"p\""}));

    // A second INFO line must not send "state on 1" again.
    QVERIFY(session.delivered({AuthAccepted, ">INFO:again"}));
    QCOMPARE(session.peer.received().count("state on 1"), 1);
}

// Without credentials the request is logged and left pending, and a later setAuth answers it with
// no new request.
void tst_VpnMgmt::pendingPasswordRequest()
{
    LogCapture log;
    Session session;
    QVERIFY(session.open(QString()));
    QVERIFY(session.delivered({NeedAuth}));
    QCOMPARE(log.count("VpnMgmt: Cannot set username/password: dont have yet"), 1);
    QVERIFY(session.credentialLines().isEmpty());

    session.mgmt.setAuth(QStringLiteral("u"), QStringLiteral("p"));
    QVERIFY(session.peer.waitForLine("password Auth \"p\""));

    // The end of the tunnel forgets the credentials; a new request waits for new ones.
    QVERIFY(session.delivered({AuthAccepted, ">UPDOWN:DOWN", NeedAuth}));
    QCOMPARE(log.count("VpnMgmt: Cannot set username/password: dont have yet"), 2);
    // Both lines come from the first answer; the second request has had none yet.
    QCOMPARE(session.credentialLines().size(), 2);
    session.mgmt.setAuth(QStringLiteral("u2"), QStringLiteral("p2"));
    QVERIFY(session.peer.waitForLine("password Auth \"p2\""));
}

void tst_VpnMgmt::credentialsResentOnceWhenNotAccepted_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("restarted");
    // Counts password lines the peer receives.
    QTest::addColumn<int>("expectedCopies");
    QTest::newRow("accepted") << true << false << 1;
    QTest::newRow("not accepted") << false << false << 2;
    // A new connection must not get credentials it never asked for.
    QTest::newRow("stopped and started again") << false << true << 1;
}

// When no acceptance follows, the client sends the credentials a second time about two seconds
// later, and never a third time.
void tst_VpnMgmt::credentialsResentOnceWhenNotAccepted()
{
    QFETCH(bool, accepted);
    QFETCH(bool, restarted);
    QFETCH(int, expectedCopies);
    Session session;
    QVERIFY(session.open());
    QElapsedTimer clock;
    clock.start();
    session.peer.sendLine(NeedAuth);
    QVERIFY(session.peer.waitForLine("password Auth \"p\""));
    if (accepted)
        session.peer.sendLine(AuthAccepted);
    if (restarted) {
        // Restarting drops the pending resend; the new connection has not asked for credentials.
        session.mgmt.stop();
        session.mgmt.start(session.peer.path());
        QVERIFY(session.peer.waitForConnection());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(session.credentialLines().count("password Auth \"p\""), expectedCopies, 15000);
        // Timers may fire up to 5 % early.
        QVERIFY(clock.elapsed() >= (accepted ? 0 : 1900));
    }
    // Longer than the resend delay, so any further copy would show up in the count below.
    QTest::qWait(2200);
    QCOMPARE(session.credentialLines().count("password Auth \"p\""), expectedCopies);
}

void tst_VpnMgmt::connectionRetries_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("stopWhileRetrying");
    // Counts the "socket: connecting" log lines, one per attempt.
    QTest::addColumn<int>("expectedAttempts");
    QTest::addColumn<bool>("expectFailure");
    QTest::newRow("nobody listens") << false << false << 6 << true;
    QTest::newRow("stopped while retrying") << false << true << 1 << false;
    QTest::newRow("peer closes after the connection") << true << false << 1 << false;
}

// With nobody listening there are six attempts, and five waits separate them; the failure signal
// comes once, after at least 4.7 s.
void tst_VpnMgmt::connectionRetries()
{
    QFETCH(bool, listening);
    QFETCH(bool, stopWhileRetrying);
    QFETCH(int, expectedAttempts);
    QFETCH(bool, expectFailure);

    LogCapture log;
    FakeManagementPeer peer;
    // Nobody listens on this path unless listen(path) is called.
    const QString path = peer.unusedPath();
    VpnMgmt mgmt;
    QSignalSpy failed(&mgmt, &VpnMgmt::connectionToVpnProcessFailed);
    QElapsedTimer clock;
    clock.start();
    if (listening)
        QVERIFY(peer.listen(path));
    mgmt.start(path);
    if (stopWhileRetrying) {
        // Stopping right after the first retry is logged leaves that first attempt as the only
        // one.
        QTRY_VERIFY(log.contains("VpnMgmt: VPN re-connection: reconnection after sockect fail"));
        mgmt.stop();
        QTest::qWait(2200);
    } else if (expectFailure) {
        QVERIFY(failed.wait(30000));
        QVERIFY2(clock.elapsed() >= 4700, qPrintable(QString::number(clock.elapsed())));
    } else {
        // The peer going away is left to the process monitor: no retry, no report.
        QVERIFY(peer.waitForConnection(3000));
        peer.closeConnection();
        QTest::qWait(1300);
    }
    QCOMPARE(log.count("VpnMgmt: socket: connecting"), expectedAttempts);
    QCOMPARE(failed.count(), expectFailure ? 1 : 0);
}

// Values go in double quotes. Per the rows below, only the double quote and the backslash get a
// backslash, and #, ;, ', blanks and % pass as they are. Text is sent as UTF-8.
void tst_VpnMgmt::credentialQuoting_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("plain") << "user@example.com"
                           << "s3cret!$"
                           << QByteArrayList{"username Auth \"user@example.com\"", "password Auth \"s3cret!$\""};
    QTest::newRow("comment marks and a single quote")
        << "#u"
        << ";p'w" << QByteArrayList{"username Auth \"#u\"", "password Auth \";p'w\""};
    QTest::newRow("blank") << "u"
                           << "two words" << QByteArrayList{"username Auth \"u\"", "password Auth \"two words\""};
    QTest::newRow("double quote") << "u"
                                  << "a\"b" << QByteArrayList{"username Auth \"u\"", "password Auth \"a\\\"b\""};
    QTest::newRow("backslash") << "u"
                               << "a\\b" << QByteArrayList{"username Auth \"u\"", "password Auth \"a\\\\b\""};
    QTest::newRow("all at once in the user")
        << "a \"b\\"
        << "p" << QByteArrayList{"username Auth \"a \\\"b\\\\\"", "password Auth \"p\""};
    QTest::newRow("empty password") << "u"
                                    << "" << QByteArrayList{"username Auth \"u\"", "password Auth \"\""};
    QTest::newRow("place markers stay as they are")
        << "%2"
        << "%1" << QByteArrayList{"username Auth \"%2\"", "password Auth \"%1\""};
    QTest::newRow("Latin-1 in UTF-8") << "u" << QString::fromUtf8("p\xc3\xa4ss")
                                      << QByteArrayList{"username Auth \"u\"", "password Auth \"p\xc3\xa4ss\""};
    QTest::newRow("outside Latin-1 in UTF-8")
        << QString::fromUtf8("\xd0\xbf") << QString::fromUtf8("\xe5\xaf\x86")
        << QByteArrayList{"username Auth \"\xd0\xbf\"", "password Auth \"\xe5\xaf\x86\""};
    // 253 bytes is the longest password that is sent; the refusal test's 254-byte row shows the
    // limit.
    QTest::newRow("longest password openvpn takes")
        << "u" << QString(253, QLatin1Char('p'))
        << QByteArrayList{"username Auth \"u\"", "password Auth \"" + QByteArray(253, 'p') + '"'};
}

// The whole list is compared, so an extra or repeated credential line would fail.
void tst_VpnMgmt::credentialQuoting()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArrayList, expected);
    Session session;
    QVERIFY(session.open(user, password));
    session.peer.sendLine(NeedAuth);
    QVERIFY(session.peer.waitForLine(expected.last()));
    QCOMPARE(session.credentialLines(), expected);
}

void tst_VpnMgmt::credentialsOpenvpnWouldNotTakeWholeAreRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The line feed would end the username line early and put the rest on a line of its own.
    QTest::newRow("line feed in the user") << "u\nsignal SIGHUP"
                                           << "topsecret";
    QTest::newRow("carriage return in the password") << "u"
                                                     << "top\rsecret";
    QTest::newRow("NUL in the password") << "u" << QString::fromLatin1("top\0secret", 10);
    // openvpn drops these from a quoted value: what reached the server would differ.
    QTest::newRow("tab in the password") << "u"
                                         << "top\tsecret";
    QTest::newRow("DEL in the password") << "u"
                                         << "top\x7fsecret";
    QTest::newRow("start of heading in the user") << "u\x01"
                                                  << "topsecret";
    QTest::newRow("escape in the password") << "u"
                                            << "top\x1b[0msecret";
    // 9 + 245 = 254 bytes, one over the 253 accepted.
    QTest::newRow("password one longer than openvpn takes") << "u"
                                                            << "topsecret" + QString(245, QLatin1Char('A'));
    // 10 + 243 = 253 characters, but the escaped quote adds a backslash: 254.
    QTest::newRow("password too long once escaped") << "u"
                                                    << "top\"secret" + QString(243, QLatin1Char('A'));
    // 9 ASCII bytes plus 123 two-byte characters give 255 bytes in UTF-8, though only 132
    // characters.
    QTest::newRow("password too long in UTF-8") << "u"
                                                << "topsecret" + QString(123, QChar(0x00e4));
    // The user is 1017 characters long and ends with "verb 11".
    QTest::newRow("user past the line buffer") << QString(1009, QLatin1Char('A')) + "x" + "verb 11"
                                               << "topsecret";
}

// Refused credentials are never sent. The client signals SIGTERM, the trace shows only state 5,
// and every password contains "secret", so any log message that quoted one fails the loop.
void tst_VpnMgmt::credentialsOpenvpnWouldNotTakeWholeAreRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    LogCapture log;
    Session session;
    QVERIFY(session.open(user, password));
    session.peer.sendLine(NeedAuth);
    QVERIFY(session.peer.waitForLine("signal SIGTERM"));
    QTRY_COMPARE(session.trace, QStringList{"state:5"});
    QVERIFY(session.credentialLines().isEmpty());
    for (const QString& message : log.messages())
        QVERIFY2(!message.contains(QLatin1String("secret")), qPrintable(message));
}

// A child process binds the socket path first as a non-root user and copies whatever it reads into
// a pipe. The client must refuse that listener: it emits the failure signal, logs the reason and
// writes no credentials to it.
void tst_VpnMgmt::listenerNotOwnedByRootGetsNothing()
{
    if (geteuid() != 0)
        QSKIP("needs root to run a listener as another user");
    // A folder where anyone may make a socket.
    QTemporaryDir open;
    // Mode 01777 lets the non-root child create its socket in the folder.
    QVERIFY(open.isValid() && ::chmod(QFile::encodeName(open.path()).constData(), 01777) == 0);
    const QByteArray path = QFile::encodeName(open.filePath(QStringLiteral("management")));
    int report[2];
    QVERIFY(::pipe(report) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A stand-in that made the management socket first, run as nobody.
        ::alarm(10);
        ::close(report[0]);
        // Supplementary groups and the group go before the user; after setuid the child could no
        // longer change them. Each exit code marks the step that failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
            ::_exit(3);
        // The byte tells the parent the socket is listening, so start() cannot run before bind.
        if (::write(report[1], "L", 1) != 1)
            ::_exit(4);
        const int connection = ::accept(listener, nullptr, nullptr);
        const char greeting[] = ">INFO:x\n>PASSWORD:Need 'Auth' username/password\n";
        // The backend may have hung up already: that is no failure of the stand-in.
        ::signal(SIGPIPE, SIG_IGN);
        if (::write(connection, greeting, sizeof greeting - 1) < 0 && errno != EPIPE)
            ::_exit(5);
        char buffer[512];
        ssize_t got;
        while ((got = ::read(connection, buffer, sizeof buffer)) > 0) {
            if (::write(report[1], buffer, size_t(got)) != got)
                ::_exit(6);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    char listening = 0;
    // Blocks until the child reports it is listening.
    QCOMPARE(::read(report[0], &listening, 1), ssize_t(1));

    LogCapture log;
    VpnMgmt mgmt;
    QSignalSpy failed(&mgmt, &VpnMgmt::connectionToVpnProcessFailed);
    mgmt.setAuth(QStringLiteral("u"), QStringLiteral("p"));
    mgmt.start(QFile::decodeName(path));
    QVERIFY(failed.wait(5000));

    QByteArray heard;
    char buffer[512];
    ssize_t got;
    // Reads until end of file, which comes once the child exits, since the parent closed its own
    // write end. The child exits after the client closes the connection.
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
        heard.append(buffer, int(got));
    ::close(report[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Exit status 0 means every step in the child worked.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(!heard.contains("username") && !heard.contains("password"), heard.constData());
    QVERIFY(log.contains("VpnMgmt: management socket is not served by root"));
}

QTEST_GUILESS_MAIN(tst_VpnMgmt)
#include "tst_VpnMgmt.moc"
