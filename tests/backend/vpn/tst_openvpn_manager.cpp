/*
 * Tests openvpn_manager::start and isRunning against an openvpn stub in a sandbox that records its
 * arguments, writes its pid and log files, and lists the processes it runs. start must return 0 on
 * success and 2 when an instance already runs. It returns 1 when it refuses the host, holds no
 * session or the program fails to start. Before a start, the log is rotated through numbered files
 * without following symbolic links, and the pid and log files go to the program as open
 * descriptors. isRunning is checked against processes that resemble ours but differ in program,
 * management socket, network namespace or user.
 */
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/vpn/paths.h"
#include "tests/backend/vpn/LogCapture.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

QString rotatedLog(const OpenvpnSandbox& sandbox, int number)
{
    // Pads the number to two digits, so 1 gives openvpn_01.log and 10 gives openvpn_10.log.
    return sandbox.dataFile(QStringLiteral("openvpn_%1.log").arg(number, 2, 10, QLatin1Char('0')));
}

} // namespace

class tst_openvpn_manager : public QObject
{
    Q_OBJECT
private slots:
    void argumentList_data();
    void argumentList();
    void rotationWithTenLogsPresent();
    void plantedLinksAreNotFollowed();
    void hostileHostRefused_data();
    void hostileHostRefused();
    void alreadyRunningStartsNothing();
    void startWithoutTheSessionStartsNothing();
    void isRunning_data();
    void isRunning();
    void startupError();
};

void tst_openvpn_manager::argumentList_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("encrypted") << true << "1195" << QStringList();
    QTest::newRow("unencrypted") << false << "1196" << QStringList{"--cipher", "none", "--auth", "none"};
}

void tst_openvpn_manager::argumentList()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, port);
    QFETCH(QStringList, tail);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());

    // Both rows start with the same host and expect 0; the unencrypted row uses another port and
    // ends with four more arguments.
    QCOMPARE(openvpn_manager::start(QStringLiteral("vpn1.example.net"), encrypted), 0);

    // Options with their values, as openvpn reads them.
    // clang-format off
    const QStringList expected = QStringList{
        "--client", "--dev", "tun", "--remote", "vpn1.example.net", port, "--resolv-retry", "3", "--proto",
        "tcp-client", "--persist-tun", "--comp-lzo", "--verb", "3", "--auth-user-pass", "--ns-cert-type", "server",
        "--redirect-gateway", "--management-up-down", "--route-delay", "5", "--script-security", "2",
        "--setenv", "ozm_session", SessionFolder::path(),
        "--up", '"' + sandbox.appFile("vpn-up-mac") + '"', "--down", '"' + sandbox.appFile("vpn-down-mac.sh") + '"',
        "--route-pre-down", '"' + sandbox.appFile("vpn-down-mac.sh") + '"', "--ca", sandbox.appFile("cachain.pem"), "--writepid", "<fd>", "--log", "<fd>",
        "--management", SessionFolder::managementSocket(), "unix", "--management-client-user", "root",
        "--management-query-passwords", "--auth-nocache", "--connect-retry", "3", "--connect-retry-max", "1",
        "--remap-usr1", "SIGTERM"} + tail;
    // clang-format on
    // The pid and log files reach openvpn as descriptors opened here, so the
    // program never resolves a path in the user's folder.
    QStringList recorded = sandbox.recordedArguments();
    // Descriptor numbers vary from run to run, so each value after --writepid and --log is checked
    // to be /dev/fd/N and replaced by "<fd>" before the exact comparison.
    for (const char* option : {"--writepid", "--log"}) {
        // indexOf gives -1 for a missing option, making at 0, and the bound also fails when the
        // option is the last argument.
        const int at = recorded.indexOf(option) + 1;
        QVERIFY(at > 0 && at < recorded.size());
        QVERIFY2(QRegularExpression("^/dev/fd/\\d+$").match(recorded.at(at)).hasMatch(), qPrintable(recorded.at(at)));
        recorded[at] = "<fd>";
    }
    QCOMPARE(recorded, expected);
    // The scripts keep the session's files in a folder only root may enter.
    QCOMPARE(QFileInfo(SessionFolder::path()).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // 51 entries when encrypted; the unencrypted list adds the four cipher and auth entries.
    QCOMPARE(expected.size(), encrypted ? 51 : 55);
    QVERIFY(openvpn_manager::isRunning());
    // The stub fills the pid file after it starts, so its content is awaited.
    QTRY_VERIFY(!TestFiles::read(sandbox.dataFile("openvpn.pid")).isEmpty());
    // Only the stub's line: nothing was written to the log before it.
    QCOMPARE(TestFiles::read(sandbox.dataFile("openvpn.log")), QByteArray("openvpn stub: started\n"));
}

void tst_openvpn_manager::rotationWithTenLogsPresent()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // openvpn_01.log is the newest of the old runs: run 10; openvpn.log is run 11.
    for (int number = 1; number <= 10; ++number)
        QVERIFY(TestFiles::write(rotatedLog(sandbox, number), "run " + QByteArray::number(11 - number)));
    QVERIFY(TestFiles::write(sandbox.dataFile("openvpn.log"), "run 11"));

    // start rotates the logs before running the program.
    QCOMPARE(openvpn_manager::start(QStringLiteral("h"), true), 0);

    // The current log becomes openvpn_01.log, and each numbered file moves up one.
    QCOMPARE(TestFiles::read(rotatedLog(sandbox, 1)), QByteArray("run 11"));
    for (int number = 2; number <= 10; ++number)
        QCOMPARE(TestFiles::read(rotatedLog(sandbox, number)), "run " + QByteArray::number(12 - number));
    QVERIFY(!QFile::exists(rotatedLog(sandbox, 11)));
    // Only the stub's own line: the log was emptied before the program started.
    QCOMPARE(TestFiles::read(sandbox.dataFile("openvpn.log")), QByteArray("openvpn stub: started\n"));
}

void tst_openvpn_manager::plantedLinksAreNotFollowed()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Files outside the sandbox that the planted links point at; they must keep their contents and
    // gain no neighbours.
    QTemporaryDir elsewhere;
    const QString victimLog = elsewhere.filePath("victim-log");
    const QString victimPid = elsewhere.filePath("victim-pid");
    QVERIFY(TestFiles::write(victimLog, "precious"));
    QVERIFY(TestFiles::write(victimPid, "precious too"));
    QVERIFY(QFile::link(victimLog, sandbox.dataFile("openvpn.log")));
    QVERIFY(QFile::link(victimPid, sandbox.dataFile("openvpn.pid")));
    QVERIFY(QFile::link(victimLog, rotatedLog(sandbox, 9)));

    QCOMPARE(openvpn_manager::start(QStringLiteral("h"), true), 0);

    QCOMPARE(TestFiles::read(victimLog), QByteArray("precious"));
    QCOMPARE(TestFiles::read(victimPid), QByteArray("precious too"));
    // No file was created beside the targets.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), (QStringList{"victim-log", "victim-pid"}));
    // The links moved along the rotation as links.
    QCOMPARE(QFileInfo(rotatedLog(sandbox, 1)).symLinkTarget(), victimLog);
    QCOMPARE(QFileInfo(rotatedLog(sandbox, 10)).symLinkTarget(), victimLog);
    const QFileInfo log(sandbox.dataFile("openvpn.log"));
    // A new regular file stands where the log link was, and the pid file is no link either.
    QVERIFY(!log.isSymLink() && log.isFile());
    QVERIFY(!QFileInfo(sandbox.dataFile("openvpn.pid")).isSymLink());
}

void tst_openvpn_manager::hostileHostRefused_data()
{
    // Each host must be refused: a leading dash, blanks, tabs, line ends, control characters, or
    // nothing at all.
    QTest::addColumn<QString>("host");
    QTest::newRow("option") << "--up";
    QTest::newRow("dash") << "-x.example.net";
    QTest::newRow("blank") << "vpn.example.net --up /tmp/x";
    QTest::newRow("tab") << "vpn\t1";
    QTest::newRow("line feed") << "vpn\n";
    QTest::newRow("control character") << "vpn\x01";
    QTest::newRow("empty") << "";
}

void tst_openvpn_manager::hostileHostRefused()
{
    QFETCH(QString, host);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    LogCapture log;
    // Refusal returns 1 before anything runs: no recorded arguments and no process.
    QCOMPARE(openvpn_manager::start(host, true), 1);
    QVERIFY(log.contains("openvpn_manager: host refused"));
    QVERIFY(sandbox.recordedArguments().isEmpty());
    QVERIFY(sandbox.processes().isEmpty());
}

void tst_openvpn_manager::alreadyRunningStartsNothing()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QCOMPARE(openvpn_manager::start(QStringLiteral("first"), true), 0);
    LogCapture log;
    // The second start returns 2 and leaves the first run's arguments, where index 4 is the host
    // after --remote.
    QCOMPARE(openvpn_manager::start(QStringLiteral("second"), true), 2);
    QVERIFY(log.contains("openvpn_manager: openvpn.exe already running"));
    QCOMPARE(sandbox.recordedArguments().at(4), QStringLiteral("first"));
    QCOMPARE(sandbox.processes().size(), 1);
    // No openvpn_01.log exists, so the second start did not rotate the first run's log.
    QVERIFY(!QFile::exists(rotatedLog(sandbox, 1)));
}

// The session decides who runs openvpn in this network: a start never takes it.
void tst_openvpn_manager::startWithoutTheSessionStartsNothing()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The session folder is removed and its base moved, so no session is held when start is
    // called.
    QVERIFY(QDir(SessionFolder::path()).removeRecursively());
    SessionFolder::setBaseForTests(sandbox.appFile(QStringLiteral("session"))); // lets the session go
    QCOMPARE(openvpn_manager::start(QStringLiteral("vpn.example.net"), true), 1);
    // start neither takes the session nor creates its folder, and runs nothing.
    QVERIFY(!SessionFolder::holdsSession());
    QVERIFY(!QFileInfo::exists(SessionFolder::path()));
    QVERIFY(sandbox.recordedArguments().isEmpty());
    QVERIFY(sandbox.processes().isEmpty());
}

void tst_openvpn_manager::isRunning_data()
{
    // Only our program, run with our management socket in this network namespace and not forged by
    // another user, counts as running; it needs no pid file for that.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("ours, named in the pid file") << "ours with pid file" << true;
    QTest::newRow("ours, no pid file") << "ours without pid file" << true;
    QTest::newRow("pid file naming a dead process") << "dead pid" << false;
    QTest::newRow("pid file naming another program") << "foreign pid" << false;
    QTest::newRow("pid file with garbage") << "garbage" << false;
    QTest::newRow("another program mentioning openvpn") << "mentions openvpn" << false;
    QTest::newRow("our program without our management") << "foreign openvpn" << false;
    QTest::newRow("pid file naming our program without our management") << "foreign openvpn with pid file" << false;
    QTest::newRow("our program managed through another socket") << "other management socket" << false;
    QTest::newRow("ours in another network namespace") << "other network namespace" << false;
    QTest::newRow("ours forged by another user") << "forgery" << false;
}

void tst_openvpn_manager::isRunning()
{
    QFETCH(QString, situation);
    QFETCH(bool, expected);
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString pidFile = sandbox.dataFile("openvpn.pid");
    // A helper process for the situations that need one, killed after the check if still running.
    QProcess other;

    if (situation == "ours with pid file") {
        QVERIFY(sandbox.startOurs({"--writepid", pidFile}) > 0);
        QTRY_VERIFY(QFile::exists(pidFile));
    } else if (situation == "ours without pid file") {
        QVERIFY(sandbox.startOurs() > 0);
        QTRY_VERIFY(!sandbox.processes().isEmpty());
    } else if (situation == "foreign openvpn") {
        QVERIFY(sandbox.startForeign({"--config", "client.conf"}) > 0);
        QTRY_VERIFY(!sandbox.processes().isEmpty());
    } else if (situation == "foreign openvpn with pid file") {
        QVERIFY(sandbox.startForeign({"--writepid", pidFile}) > 0);
        QTRY_VERIFY(QFile::exists(pidFile));
    } else if (situation == "other management socket") {
        // Our program with a pid file, but managed through a socket other than ours.
        QVERIFY(sandbox.startForeign({"--management", "/run/elsewhere/management", "unix", "--writepid", pidFile}) > 0);
        QTRY_VERIFY(QFile::exists(pidFile));
    } else if (situation == "other network namespace") {
        // unshare --net runs our program with our management socket in a new network namespace.
        QVERIFY(QProcess::startDetached("/usr/bin/unshare",
                                        {"--net", sandbox.appFile("openvpn"), "--management",
                                         SessionFolder::managementSocket(), "unix", "--writepid", pidFile}));
        QTRY_VERIFY(QFile::exists(pidFile));
    } else if (situation == "forgery") {
        const pid_t forgery = sandbox.startForgery();
        QVERIFY(forgery > 0);
        QTRY_VERIFY(sandbox.processes().contains(forgery));
    } else if (situation == "dead pid") {
        // /bin/true has ended, so the pid written names no running process.
        other.start("/bin/true", QStringList());
        QVERIFY(other.waitForFinished());
        QVERIFY(TestFiles::write(pidFile, QByteArray::number(other.processId())));
    } else if (situation == "foreign pid") {
        // The test's own pid: a live process that is not openvpn.
        QVERIFY(TestFiles::write(pidFile, QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
    } else if (situation == "garbage") {
        QVERIFY(TestFiles::write(pidFile, "openvpn 1"));
    } else if (situation == "mentions openvpn") {
        // sh -c takes the word after the script as $0, so the openvpn path shows in the command
        // line of a process that is sh.
        other.start("/bin/sh", {"-c", "sleep 30; :", sandbox.appFile("openvpn")});
        QVERIFY(other.waitForStarted());
        QVERIFY(TestFiles::write(pidFile, QByteArray::number(other.processId())));
    }

    QCOMPARE(openvpn_manager::isRunning(), expected);
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }
}

void tst_openvpn_manager::startupError()
{
    OpenvpnSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // In this mode the stub exits, so start must give up and log the startup error.
    sandbox.setStubMode("exit");
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(openvpn_manager::start(QStringLiteral("h"), true), 1);
    // start must not give up before 5650 ms; the elapsed time is printed on failure.
    QVERIFY2(clock.elapsed() >= 5650, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(log.contains("openvpn_manager: openvpn.exe startup error."));
    // Arguments were recorded, so the program did run before it ended.
    QVERIFY(!sandbox.recordedArguments().isEmpty());
}

OZM_NAMESPACE_TEST_MAIN(tst_openvpn_manager, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_openvpn_manager.moc"
