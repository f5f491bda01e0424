/*
 * Runs the backend's openvpn launcher, management client and process killer against the system's
 * real openvpn binary over loopback. main() re-executes the test binary under unshare -n with a
 * marker variable set, and initTestCase() refuses to run without that marker, then brings loopback
 * up. One test follows the management dialogue to the first state report and stops openvpn through
 * its socket. The data-driven test starts a real openvpn server on its first row, keeps it for all
 * rows, and compares the file its check script copies with the typed credentials;
 * cleanupTestCase() kills that server.
 */
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/VpnMgmt.h"
#include "backend/vpn/VpnProcessKiller.h"
#include "backend/vpn/openvpn_manager.h"
#include "tests/backend/vpn/LogCapture.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/fakes/OpenvpnSandbox.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Set just before the re-exec, so its presence tells both main() and initTestCase() that the
// process already runs inside the new namespace.
const char OwnNetnsVariable[] = "OZM_TEST_IN_OWN_NETNS";

bool writeScript(const QString& path, const QByteArray& content)
{
    // Permissions are replaced rather than added, so the script ends up readable, writable and
    // executable by its owner alone; a failed write skips the permission step and returns false.
    return TestFiles::write(path, content)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Counts as success only if the program finishes within 20 s, exits normally and returns 0; a
    // program that never starts also fails, because waitForFinished then returns false.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes a self-signed CA (its key in folder/ca.key, its certificate at caChain), a server key and
// request, and an extension file for a TLS server certificate, then signs server.crt with the CA;
// the && chain stops at the first step that fails.
bool makeCertificates(const QString& folder, const QString& caChain)
{
    // Shared by both requests: unencrypted P-256 EC keys.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return run("/usr/bin/openssl",
               QStringList{"req", "-x509"} + ec
                   + QStringList{"-keyout", folder + "/ca.key", "-out", caChain, "-days", "2", "-subj",
                                 "/CN=ozm-test-ca", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"})
        && run("/usr/bin/openssl",
               QStringList{"req"} + ec
                   + QStringList{"-keyout", folder + "/server.key", "-out", folder + "/server.csr", "-subj",
                                 "/CN=ozm-test-server"})
        && TestFiles::write(folder + "/server.ext",
                            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,"
                            "keyAgreement\nextendedKeyUsage=serverAuth\nnsCertType=server\n")
        && run("/usr/bin/openssl",
               {"x509", "-req", "-in", folder + "/server.csr", "-CA", caChain, "-CAkey", folder + "/ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", folder + "/server.ext", "-out", folder + "/server.crt"});
}

// A VPN server on the port the backend's openvpn connects to, that keeps the
// username and password each client hands it (one a line, as openvpn writes them
// for its check) in "received", and refuses them.
class CredentialsServer
{
public:
    bool start(const QString& folder)
    {
        received = folder + "/received";
        // The script copies the file openvpn passes as $1 to a ".new" name and renames it onto
        // received, so a poll for received never finds a half-written file; exit 1 makes the
        // server refuse the login.
        if (!writeScript(folder + "/check",
                         "#!/bin/sh\ncp \"$1\" \"" + QFile::encodeName(received) + ".new\" && mv \""
                             + QFile::encodeName(received) + ".new\" \"" + QFile::encodeName(received)
                             + "\"\nexit 1\n"))
            return false;
        // Merged, so lines openvpn writes to stderr also reach the readAll() loop below.
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start("/usr/sbin/openvpn",
                     {"--dev",
                      "tun",
                      "--proto",
                      "tcp-server",
                      "--local",
                      "127.0.0.1",
                      "--port",
                      "1195",
                      "--topology",
                      "subnet",
                      "--server",
                      "10.8.0.0",
                      "255.255.255.0",
                      "--ca",
                      folder + "/ca.crt",
                      "--cert",
                      folder + "/server.crt",
                      "--key",
                      folder + "/server.key",
                      "--dh",
                      "none",
                      "--verify-client-cert",
                      "none",
                      "--script-security",
                      "2",
                      "--auth-user-pass-verify",
                      folder + "/check",
                      "via-file",
                      "--tmp-dir",
                      folder,
                      "--comp-lzo",
                      "--verb",
                      "3"});
        QByteArray output;
        const QDeadlineTimer deadline(20000);
        // One deadline covers all the reads, so the whole wait is capped at 20 s; on a timeout,
        // start() returns false and the still-running process is left for the destructor.
        while (!output.contains("Initialization Sequence Completed")) {
            if (deadline.hasExpired() || !server.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            output += server.readAll();
        }
        return true;
    }

    ~CredentialsServer()
    {
        // SIGKILL, then a bounded wait, so a server that never finished starting is also reaped.
        server.kill();
        server.waitForFinished(5000);
    }

    // Set by start(); each data row removes it first, so its appearance belongs to that row's
    // client.
    QString received;

private:
    QProcess server;
};

} // namespace

// Drives the system's openvpn through the launcher, the management client and the
// killer. The whole test runs in a network namespace of its own (see main()), so the
// fixed management port and anything openvpn does stay there.
class tst_RealOpenvpn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void managementDialogueAndStop();
    void credentialsReachTheServerByteForByte_data();
    void credentialsReachTheServerByteForByte();
    void cleanupTestCase();

private:
    // Holds the certificates, the check script and the received file for the object's whole life,
    // since the server persists across data rows.
    QTemporaryDir serverFolder;
    // Created by the first data row and reset in cleanupTestCase().
    std::unique_ptr<CredentialsServer> server;
};

void tst_RealOpenvpn::initTestCase()
{
    // Without the marker, the fixed port and openvpn's actions would touch the real network.
    QVERIFY(qEnvironmentVariableIsSet(OwnNetnsVariable));
    QVERIFY(run("/usr/sbin/ip", {"link", "set", "lo", "up"}));
}

void tst_RealOpenvpn::managementDialogueAndStop()
{
    OpenvpnSandbox sandbox(QStringLiteral("/usr/sbin/openvpn"));
    QVERIFY(sandbox.isValid());
    // The tunnel never comes up here, so the scripts only have to exist.
    QVERIFY(writeScript(sandbox.appFile("vpn-up-mac"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeScript(sandbox.appFile("vpn-down-mac.sh"), "#!/bin/sh\nexit 0\n"));
    QTemporaryDir keys;
    QVERIFY(run("/usr/bin/openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 keys.filePath("ca.key"), "-out", sandbox.appFile("cachain.pem"), "-days", "2", "-subj",
                 "/CN=ozm-test-ca"}));
    // Stands for the VPN server: takes the TCP connection and never answers.
    QTcpServer server;
    // This fixed port cannot clash with anything, because the namespace is new and empty.
    QVERIFY(server.listen(QHostAddress::LocalHost, 1195));

    LogCapture log;
    QCOMPARE(openvpn_manager::start(QStringLiteral("127.0.0.1"), true), 0);
    VpnMgmt mgmt;
    QSignalSpy states(&mgmt, &VpnMgmt::vpnState);
    mgmt.setAuth(QStringLiteral("u"), QStringLiteral("p"));
    mgmt.start(SessionFolder::managementSocket());

    // The management banner proves the client reached openvpn's socket.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("VPN message: >INFO:"), 30000);
    // openvpn takes the credentials only over the management interface...
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("VPN state: SUCCESS: 'Auth' password entered"), 30000);
    // ...then connects to the server and, with state notifications on, tells so.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("VPN message: >STATE:"), 30000);
    QVERIFY(!states.isEmpty());
    // The first vpnState the client emits must be Connecting, mapped from openvpn's STATE
    // notification.
    QCOMPARE(states.first().first().value<VpnState>(), VpnState::Connecting);

    const QByteArray pid = TestFiles::read(sandbox.dataFile("openvpn.pid"));
    // openvpn wrote its pid file in the sandbox, so a real process was started.
    QVERIFY(pid.trimmed().toInt() > 0);
    // openvpn serves one management client at a time.
    mgmt.stop();
    VpnProcessKiller killer;
    QSignalSpy finished(&killer, &VpnProcessKiller::killAttemptFinish);
    killer.killOpenVpnProcess(SessionFolder::managementSocket());
    QVERIFY(finished.wait(10000));
    // The signal's argument is true: the killer reports success.
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(log.contains("VpnProcessKiller: OpenVPN process stoped by socket"));
    QVERIFY(sandbox.processes().isEmpty());
    // openvpn's own log records the SIGTERM it received.
    QVERIFY(TestFiles::read(sandbox.dataFile("openvpn.log")).contains("SIGTERM"));
}

void tst_RealOpenvpn::credentialsReachTheServerByteForByte_data()
{
    // The rows cover config comment marks, quotes, backslashes, blanks and multi-byte UTF-8.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("comment marks") << "#user"
                                   << ";pw";
    QTest::newRow("hash password") << "u"
                                   << "#pw";
    QTest::newRow("single quote") << "a'b"
                                  << "a'b";
    // Built with fromUtf8, so the bytes expected at the end are exactly these source bytes.
    QTest::newRow("Latin-1 letters") << QString::fromUtf8("j\xc3\xbcrgen")
                                     << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd");
    QTest::newRow("outside Latin-1") << QString::fromUtf8("\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c")
                                     << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 \xf0\x9f\x94\x91");
    // (A tab openvpn drops on its own, quoted or not: it is refused before it gets here.)
    QTest::newRow("quotes, backslashes and blanks") << "a \"b\\"
                                                    << "\\\"x y'";
    // The longest that goes: 255 bytes as sent, quotes and escapes included.
    QTest::newRow("longest password") << "u"
                                      << QString(10, QChar(0x00e4)) + QStringLiteral("\\\"")
            + QString(229, QLatin1Char('p'));
}

// What the server's check receives is what the user typed, in UTF-8.
void tst_RealOpenvpn::credentialsReachTheServerByteForByte()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    // Precondition: every row must be a pair VpnMgmt accepts; a rejected row fails here before
    // anything starts.
    QVERIFY(VpnMgmt::credentialsFit(user, password));
    if (!server) {
        server = std::make_unique<CredentialsServer>();
        QVERIFY(makeCertificates(serverFolder.path(), serverFolder.filePath("ca.crt")));
        QVERIFY(server->start(serverFolder.path()));
    }
    // Without this, a file left by the previous row would end the wait below at once.
    QFile::remove(server->received);

    OpenvpnSandbox sandbox(QStringLiteral("/usr/sbin/openvpn"));
    QVERIFY(sandbox.isValid());
    QVERIFY(writeScript(sandbox.appFile("vpn-up-mac"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeScript(sandbox.appFile("vpn-down-mac.sh"), "#!/bin/sh\nexit 0\n"));
    // The client needs the server's CA as its chain to accept the server certificate.
    QVERIFY(QFile::copy(serverFolder.filePath("ca.crt"), sandbox.appFile("cachain.pem")));
    QCOMPARE(openvpn_manager::start(QStringLiteral("127.0.0.1"), true), 0);
    VpnMgmt mgmt;
    mgmt.setAuth(user, password);
    mgmt.start(SessionFolder::managementSocket());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(server->received), 30000);
    mgmt.stop();
    // One line each, user then password, each in UTF-8 and ended by '\n'.
    QCOMPARE(TestFiles::read(server->received), user.toUtf8() + '\n' + password.toUtf8() + '\n');
}

void tst_RealOpenvpn::cleanupTestCase()
{
    // Destroying CredentialsServer kills the openvpn server while serverFolder still exists.
    server.reset();
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(OwnNetnsVariable)) {
        // Run again inside a fresh network namespace; it vanishes with the test.
        ::setenv(OwnNetnsVariable, "1", 1);
        char self[4096];
        // readlink adds no terminator; reading at most sizeof - 1 leaves room for the one written
        // below.
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return 1;
        self[length] = '\0';
        // execv needs a null-terminated argv whose first entry is the program; "--" keeps unshare
        // from reading the test's own options.
        std::vector<char*> arguments{const_cast<char*>("/usr/bin/unshare"), const_cast<char*>("-n"),
                                     const_cast<char*>("--"), self};
        // argv[0] is skipped, since self already names the binary; the remaining QTest options
        // pass through.
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        arguments.push_back(nullptr);
        ::execv(arguments.front(), arguments.data());
        // Reached only when execv fails.
        std::perror("unshare");
        return 1;
    }
    QCoreApplication app(argc, argv);
    tst_RealOpenvpn test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RealOpenvpn.moc"
