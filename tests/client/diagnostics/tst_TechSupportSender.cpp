/*
 * Tests how the tech-support report is built and how the connectivity test runs. Network checks
 * are answered by ScriptedProbes, which are rebuilt for each test and answer pings only from the
 * listed hosts. The application data folder is a temporary dir holding log.txt and openvpn.log.
 * Report tests compare generateReportString output with an expected text, its masking of secrets
 * and its process list. Flow tests follow the help tab state, the progress dialogs and the
 * completion signals through test, report, cancel and restart.
 */
#include "tests/client/diagnostics/ScriptedProbes.h"

#include "client/api/Folders.h"
#include "client/api/SecretMasking.h"
#include "client/api/account/ClientAuthData.h"
#include "client/diagnostics/ConnectivityTestSingle.h"
#include "client/diagnostics/TechSupportSender.h"
#include "client/ui/help/MainHelpTab.h"
#include "client/ui/SplashDlg.h"
#include "shared/OzmVersion.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/support/PrivateNamespaces.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

// Lets VpnServer values sit inside QVariant, which the spies need to read
// connectivityTestCompleted's arguments.
Q_DECLARE_METATYPE(VpnServer)

namespace {

// The section divider the expected texts assume: a newline followed by 80 underscores.
const QString Separator = "\n" + QString(80, '_');

ServerTestRecord record(const QString& name, const QString& ip, bool pingOk, const QString& pingLog,
                        const QString& routeLog)
{
    ServerTestRecord r;
    r.name = name;
    r.ip = ip;
    r.pingOk = pingOk;
    r.pingLog = pingLog;
    r.routeLog = routeLog;
    return r;
}

VpnServer vpnServer(const QString& name, const QString& host)
{
    VpnServer server;
    server.name = name;
    server.host = host;
    return server;
}

// Truncates any earlier content, so each test's log text replaces the last. A failed write is
// recorded through QVERIFY, which returns from this helper only.
void writeText(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// The visible progress dialog with that title; null when there is none.
SplashDlg* shownSplash(const QString& title)
{
    // Dialogs are told apart by the text of their titleLabel, so the test and report progress
    // dialogs can be checked separately.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* splash = qobject_cast<SplashDlg*>(widget);
        if (splash && splash->isVisible() && splash->findChild<QLabel*>(QStringLiteral("titleLabel"))->text() == title)
            return splash;
    }
    return nullptr;
}

} // namespace

class tst_TechSupportSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportText();
    void reportSummaryPadding();
    void reportWithoutServersOrVpnLog();
    void reportWifiLine_data();
    void reportWifiLine();
    void reportHidesSecrets();
    void processListIsTheUsersOwn();
    void testThenReport();
    void canceledReportSaysNothing();
    void staleRunnerIsIgnored();

private:
    QString dataPath(const QString& name) const { return data.filePath(name); }

    // Serves as the application data folder for the whole run.
    QTemporaryDir data;
    // Rebuilt in each init, so scripts and recorded calls start empty.
    std::unique_ptr<ScriptedProbes> probes;
};

void tst_TechSupportSender::initTestCase()
{
    // QSignalSpy can only record signal arguments of registered types.
    qRegisterMetaType<VpnServer>();
    qRegisterMetaType<SharedTestResults>();
    QVERIFY(data.isValid());
    // The report reads log.txt and openvpn.log from here.
    Folders::app_data_folder = data.path();
    // Fixed host and user names make those report lines predictable.
    qputenv("HOSTNAME", "report-host");
    qputenv("USER", "report-user");
}

void tst_TechSupportSender::init()
{
    writeText(dataPath("log.txt"), "first log line\nlast log line\n");
    // The explicit length keeps the embedded NUL and the bytes after it in the file; the expected
    // report shows only the lines before the NUL.
    writeText(dataPath("openvpn.log"), QByteArray("vpn line 1\nvpn line 2\n\0after the end", 35));
    probes = std::make_unique<ScriptedProbes>();
    // Only this address answers a scripted ping, so any other server fails its check.
    probes->answeringHosts << QStringLiteral("10.0.0.1");
    // The tests expect state 1 while testing, 2 while generating a report and 3 when done.
    hMainHelp.state = 0;
}

void tst_TechSupportSender::cleanup()
{
    probes.reset();
    // Forgets remembered secrets so that one test's masking doesn't carry into the next.
    forgetRememberedSecrets();
}

void tst_TechSupportSender::reportText()
{
    TestResultsContainer results;
    results.httpOk = true;
    results.dnsOk = true;
    results.servicePingOk = true;
    results.servicePingLog = "service ping output";
    results.publicDnsPingLog = "public ping output";
    results.confirmOk = true;
    results.wifiAdapterPresent = true;
    const QString longName = "a server name longer than forty characters";
    // The second name is 42 characters, past the 40-column name field, so its summary line gets no
    // padding.
    results.servers = {record("Server-A", "10.0.0.1", true, "a ping", "a trace"), record(longName, "", false, "", "")};

    // Host-dependent parts stand as tokens until the text is a pattern.
    const QString expected = "\nOS Version = TOKENLINE"
                             "\nApplication Version = "
        + QString::number(OZM_BUILD_NUMBER)
        + "\nApplication Full Version = GIT_VERSION"
          "\nMachine Name = report-host"
          "\nLocal Device Id = TOKENLINE"
          "\nUser Name = report-user"
          "\nWiFi adapter = Off"
          "\nIP Address(es) = TOKENADDRESSES"
          "\nMAC Addresses are: TOKENMACS"
        + Separator + "\nProcess List:\nTOKENPROCESSES" + Separator
        + "\nGET test: PASSED\nDNS test: PASSED\nPing test: PASSED\nPing 8.8.8.8 test: FAILED"
          "\nDNS 8.8.8.8 test: FAILED"
        + Separator + "\nHTTP Server ping log:\nservice ping output" + Separator
        + "\n8.8.8.8 ping log:\npublic ping output" + Separator + "\nVPN Log:\nvpn line 1\nvpn line 2\n" + Separator
        + "\nApplication Log:\nfirst log line\nlast log line\n" + Separator
        + "\nServer name: Server-A\nServer IP: 10.0.0.1\nServer ping test: PASSED"
          "\nServer ping log:\na ping\nServer traceroute Log:\na trace"
        + Separator + "\nServer name: " + longName
        + "\nServer IP: \nServer ping test: FAILED"
          "\nServer ping log:\n\nServer traceroute Log:\n"
        + Separator + "\nServer summary:" + "\nServer: Server-A                                Ping: PASSED"
        + "\nServer: " + longName + "Ping: FAILED";
    // Escapes the whole expected text, then swaps each token for a pattern covering what varies by
    // host.
    QString pattern = QRegularExpression::escape(expected);
    pattern.replace("TOKENLINE", "[^\\n]*");
    pattern.replace("TOKENADDRESSES", "[0-9., ]*");
    pattern.replace("TOKENMACS", "[0-9A-F:]*");
    // The process list must start with a ps header line naming USER and PID, followed by at least
    // one more line.
    pattern.replace("TOKENPROCESSES", "USER +PID [^\\n]*\\n(?:[^\\n]*\\n)+");

    const MessageCapture log;
    TechSupportSender sender;
    const QString report = sender.generateReportString(&results);
    // Anchored, so the report must match from its first character to its last.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    QVERIFY2(whole.match(report).hasMatch(), qPrintable(report));
    // Exactly one log message reports the OS version lookup, with a non-blank value.
    QVERIFY(log.messages().filter(QRegularExpression("^TechSupportSender \\[Get OS Version\\]: \\S")).size() == 1);
    // Another run of ps lists itself; the process list is the one moving part.
    QVERIFY(report.contains("/bin/ps -ww -U "));
}

void tst_TechSupportSender::reportSummaryPadding()
{
    TestResultsContainer results;
    results.servers = {record("12345678", "10.0.0.1", true, "", ""), record("12345678", "10.0.0.1", false, "", "")};
    TechSupportSender sender;
    const QString report = sender.generateReportString(&results);
    // An 8-character name plus 32 blanks fills the 40 columns before 'Ping:'.
    const QString blanks(32, ' ');
    QVERIFY(
        report.endsWith("\nServer: 12345678" + blanks + "Ping: PASSED\nServer: 12345678" + blanks + "Ping: FAILED"));
    // A server held twice is listed twice.
    QCOMPARE(report.count("\nServer name: 12345678\nServer IP: 10.0.0.1\n"), 2);
}

void tst_TechSupportSender::reportWithoutServersOrVpnLog()
{
    // With openvpn.log gone, the VPN section stays empty and one warning is logged; with no
    // servers, the report ends on the summary heading.
    QVERIFY(QFile::remove(dataPath("openvpn.log")));
    TestResultsContainer results;
    const MessageCapture log;
    TechSupportSender sender;
    const QString report = sender.generateReportString(&results);
    QVERIFY(report.endsWith(Separator + "\nServer summary:"));
    QVERIFY(!report.contains("Server name:"));
    QVERIFY(report.contains("\nVPN Log:\n" + Separator + "\nApplication Log:\n"));
    QCOMPARE(log.messages().count("Failed to open openvpn.log"), 1);
}

void tst_TechSupportSender::reportWifiLine_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("line");

    // Absent wins over the on flag; only a present adapter shows On or Off.
    QTest::newRow("absent") << false << false << "Absent";
    QTest::newRow("absent, said to be on") << false << true << "Absent";
    QTest::newRow("off") << true << false << "Off";
    QTest::newRow("on") << true << true << "On";
}

void tst_TechSupportSender::reportWifiLine()
{
    QFETCH(bool, present);
    QFETCH(bool, on);
    QFETCH(QString, line);
    TestResultsContainer results;
    results.wifiAdapterPresent = present;
    results.wifiAdapterOn = on;
    TechSupportSender sender;
    QVERIFY(sender.generateReportString(&results).contains("\nWiFi adapter = " + line + "\nIP Address(es) = "));
}

void tst_TechSupportSender::reportHidesSecrets()
{
    ClientAuthData account;
    // Secrets come from the account password, a remembered secret, and values after keys such as
    // --password=, token= and Bearer. The username in the VPN log's management line must be masked
    // as well.
    account.setPassword(QStringLiteral("acc0untPw"));
    rememberSecret(QStringLiteral("vpnPa55"));
    writeText(dataPath("log.txt"), "login as someone with acc0untPw\n");
    writeText(dataPath("openvpn.log"), "AUTH: vpnPa55 sent\nMANAGEMENT: CMD 'username Auth vpn-user-7'\n");
    QProcess decoy;
    // exec -a renames the sleeping process, so its command line, as ps shows it, carries a
    // password and a token.
    decoy.start(QStringLiteral("/bin/bash"),
                {"-c", "exec -a 'decoy --password=hunter2 https://x/?token=abc' sleep 600"});
    QVERIFY(decoy.waitForStarted());

    TestResultsContainer results;
    results.servers = {record("srv", "10.0.0.1", false, "Authorization: Bearer t0ken-value", "")};
    TechSupportSender sender;
    QString report;
    // The decoy shows once bash has become it.
    QTRY_VERIFY_WITH_TIMEOUT((report = sender.generateReportString(&results)).contains("decoy --password="), 20000);
    decoy.kill();
    decoy.waitForFinished();

    // None of these values may appear anywhere in the report.
    for (const char* secret : {"hunter2", "token=abc", "acc0untPw", "vpnPa55", "t0ken-value", "vpn-user-7"})
        QVERIFY2(!report.contains(QLatin1String(secret)), secret);
    // Only the value after each key is replaced; the key and the rest of the command line stay.
    QVERIFY(report.contains("decoy --password=*** https://x/?token=*** 600"));
    QVERIFY(report.contains("\nApplication Log:\nlogin as someone with ***\n"));
    QVERIFY(report.contains("\nVPN Log:\nAUTH: *** sent\n"));
    QVERIFY(report.contains("\nServer ping log:\nAuthorization: ***\n"));
}

// Another user's process stays out of the list; a child of the client running
// as another user, as the backend does, is in it.
void tst_TechSupportSender::processListIsTheUsersOwn()
{
    // setpriv runs its command under another uid and gid with no supplementary groups.
    const QStringList asOther{"--reuid=65534", "--regid=65534", "--clear-groups"};
    QProcess starter;
    starter.start(QStringLiteral("setpriv"),
                  asOther + QStringList{"/bin/sh", "-c", "sleep 600 >/dev/null 2>&1 & echo $!"});
    QVERIFY(starter.waitForFinished());
    const QByteArray othersPid = starter.readAllStandardOutput().trimmed();
    QVERIFY(othersPid.toInt() > 0);
    // Kills the other user's sleep however the test ends.
    const auto killOthers = qScopeGuard([&] { ::kill(othersPid.toInt(), SIGKILL); });
    QProcess child;
    // Started directly by the test, so it is the client's child even though it runs as the other
    // user.
    child.start(QStringLiteral("setpriv"), asOther + QStringList{"sleep", "600"});
    QVERIFY(child.waitForStarted());
    const QString childPid = QString::number(child.processId());

    TestResultsContainer results;
    TechSupportSender sender;
    const QString report = sender.generateReportString(&results);
    child.kill();
    child.waitForFinished();
    // Each process line starts with a user name followed by the pid; only the text after the
    // Process List heading is searched.
    const QRegularExpression listed(QStringLiteral("^\\S+ +(\\d+) "), QRegularExpression::MultilineOption);
    QStringList pids;
    for (auto it = listed.globalMatch(report.section(QStringLiteral("Process List:\n"), 1)); it.hasNext();)
        pids << it.next().captured(1);
    QVERIFY2(pids.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(report));
    QVERIFY2(pids.contains(childPid), qPrintable(report));
    QVERIFY2(!pids.contains(QString::fromLatin1(othersPid)), qPrintable(report));
}

void tst_TechSupportSender::testThenReport()
{
    TechSupportSender sender;
    // Two servers are known, and alpha, the one tested, is at the only answering address.
    sender.setServers({vpnServer("alpha", "10.0.0.1"), vpnServer("beta", "10.0.0.2")});
    QSignalSpy completed(&sender, &TechSupportSender::connectivityTestCompleted);
    QSignalSpy generated(&sender, &TechSupportSender::reportGenerated);

    // Starting sets state 1 and shows the progress dialog until completion is signalled, which
    // sets state 3 and hides it.
    sender.startConnectivityTest(vpnServer("alpha", "10.0.0.1"));
    QCOMPARE(hMainHelp.state, 1);
    QVERIFY(shownSplash("Performing Connectivity Test"));
    QVERIFY(completed.wait(20000));
    QCOMPARE(hMainHelp.state, 3);
    QVERIFY(!shownSplash("Performing Connectivity Test"));
    const SharedTestResults results = completed.at(0).at(0).value<SharedTestResults>();
    QCOMPARE(completed.at(0).at(1).value<VpnServer>(), vpnServer("alpha", "10.0.0.1"));
    // The tested server comes first and both listed servers follow, giving three records; only one
    // ping has gone out so far.
    QCOMPARE(results->servers.size(), 3);
    QVERIFY(results->servers[0].pingOk);
    QCOMPARE(probes->calls().filter("ping 10.0.0.").size(), 1);

    // Generation sets state 2 and does not signal a second test completion.
    sender.startReportGeneration();
    QCOMPARE(hMainHelp.state, 2);
    QVERIFY(shownSplash("Generating Report"));
    QVERIFY(generated.wait(20000));
    QCOMPARE(hMainHelp.state, 3);
    QCOMPARE(completed.size(), 1);
    // The first record was pinged by the test; the same server listed again is pinged now.
    QCOMPARE(probes->calls().count("ping 10.0.0.1 2"), 2);
    QCOMPARE(probes->calls().count("ping 10.0.0.2 2"), 1);
    const QString report = generated.at(0).at(0).toString();
    QCOMPARE(report.count("\nServer name: alpha\n"), 2);
    // The names are padded to 40 columns: alpha with 35 blanks, beta with 36.
    QVERIFY(report.endsWith("Ping: PASSED\nServer: alpha" + QString(35, ' ') + "Ping: PASSED\nServer: beta"
                            + QString(36, ' ') + "Ping: FAILED"));
}

void tst_TechSupportSender::canceledReportSaysNothing()
{
    TechSupportSender sender;
    sender.setServers({vpnServer("alpha", "10.0.0.1")});
    QSignalSpy completed(&sender, &TechSupportSender::connectivityTestCompleted);
    QSignalSpy generated(&sender, &TechSupportSender::reportGenerated);
    sender.startConnectivityTest();
    QVERIFY(completed.wait(20000));

    // hold() keeps checks waiting, so one is in flight when Cancel is clicked.
    probes->hold();
    sender.startReportGeneration();
    QTRY_COMPARE_WITH_TIMEOUT(probes->waiting(), 1, 20000);
    SplashDlg* splash = shownSplash("Generating Report");
    QVERIFY(splash);
    // The canceled runner still finishes once its check is released, but it must not emit
    // reportGenerated.
    splash->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    probes->releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(sender.findChildren<ConnectivityTestInterface*>().isEmpty(), 20000);
    QCOMPARE(generated.size(), 0);

    // The next report run starts clean.
    sender.startReportGeneration();
    QVERIFY(generated.wait(20000));
    QCOMPARE(generated.size(), 1);
}

void tst_TechSupportSender::staleRunnerIsIgnored()
{
    TechSupportSender sender;
    QSignalSpy completed(&sender, &TechSupportSender::connectivityTestCompleted);
    probes->hold();
    sender.startConnectivityTest();
    // Five checks wait in the network and take every thread of the pool.
    QTRY_COMPARE_WITH_TIMEOUT(probes->waiting(), 5, 20000);
    // Cancelling and restarting while the old checks are held leaves two runners side by side.
    sender.onCancelConnectivityTest();
    sender.startConnectivityTest();
    QCOMPARE(sender.findChildren<ConnectivityTestSingle*>().size(), 2);

    // The old run ends first; the new one's checks wait in their turn.
    probes->releaseWaiting();
    QTRY_COMPARE_WITH_TIMEOUT(sender.findChildren<ConnectivityTestSingle*>().size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(probes->waiting(), 5, 20000);
    QVERIFY(shownSplash("Performing Connectivity Test"));
    QCOMPARE(completed.size(), 0);
    QCOMPARE(hMainHelp.state, 1);

    probes->releaseAll();
    QVERIFY(completed.wait(20000));
    // Flushes pending events before checking that only one completion arrived.
    QCoreApplication::processEvents();
    QCOMPARE(completed.size(), 1);
    QVERIFY(!shownSplash("Performing Connectivity Test"));
    QCOMPARE(hMainHelp.state, 3);
    // Held back from the old run, the new run's checks answered in full.
    const SharedTestResults results = completed.at(0).at(0).value<SharedTestResults>();
    // The new run's full answers show up in its results.
    QVERIFY(results->confirmOk);
    QTRY_VERIFY_WITH_TIMEOUT(sender.findChildren<ConnectivityTestSingle*>().isEmpty(), 20000);
}

// Without a network: a check that missed the script reaches nothing.
int main(int argc, char** argv)
{
    // Enters the namespaces before the application is built; if that fails, the run ends with exit
    // code 1.
    if (!PrivateNamespaces::enter(PrivateNamespaces::Options()))
        return 1;
    QApplication app(argc, argv);
    tst_TechSupportSender test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TechSupportSender.moc"
