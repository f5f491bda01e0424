/*
 * Runs the connectivity test and the report traces and turns their results into a report. Each run
 * builds a runner that fills a TestResultsContainer shared with the runner that follows it, while
 * a splash dialog shows progress and offers cancel. A runner that is replaced is retired: it is
 * stopped, cut off and deleted once its tasks end. finishedRunner() ignores any finish from a
 * runner that is no longer held. generateReportString() gathers the system facts, the test
 * results, the logs and one section per server, then masks secrets across the whole text.
 */
#include "client/diagnostics/TechSupportSender.h"

#include "client/diagnostics/ConnectivityTestMulti.h"
#include "client/diagnostics/ConnectivityTestSingle.h"

#include "client/api/ClientLog.h"
#include "client/api/Folders.h"
#include "client/api/SecretMasking.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/host/NetTools.h"
#include "client/api/host/SystemFunctions.h"
#include "client/ui/help/MainHelpTab.h"
#include "shared/AppConstants.h"
#include "shared/OzmVersion.h"
#include "shared/execute_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>

#include <unistd.h>

const QString TechSupportSender::ReportFilename = QStringLiteral("ErrorReport_dd.MM.yyyy.hh.mm.txt");
const QString TechSupportSender::SaveFileFilter = QStringLiteral("Text files (*.txt)");

namespace {

constexpr int ReportNameWidth = 40;
// A newline followed by 80 underscores opens each section.
const QString Separator = QStringLiteral("\n") + QString(80, QLatin1Char('_'));

QString resultWord(bool passed)
{
    return passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED");
}

QString wifiAdapterText(const TestResultsContainer& results)
{
    if (!results.wifiAdapterPresent)
        return QStringLiteral("Absent");
    return results.wifiAdapterOn ? QStringLiteral("On") : QStringLiteral("Off");
}

QString ipv4Addresses()
{
    QStringList addresses;
    // Only interfaces that are up, running and not loopback count, and only their IPv4 addresses.
    // With none, the line stays empty.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
        }
    }
    return addresses.join(QStringLiteral(", "));
}

// The user's own processes and the backend this client started, which runs as
// root: other users' command lines are theirs to keep.
QString processList()
{
    QString output;
    // -ww keeps full command lines, and u gives the user-oriented columns.
    execute_manager::execute_and_get_stdout(output, QStringLiteral("/bin/ps"),
                                            {QStringLiteral("-ww"), QStringLiteral("-U"), QString::number(::getuid()),
                                             QStringLiteral("--ppid"),
                                             QString::number(QCoreApplication::applicationPid()), QStringLiteral("u")},
                                            nullptr);
    return output;
}

QString vpnLog()
{
    QFile file(Folders::app_data_folder + QDir::separator() + QStringLiteral("openvpn.log"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug("Failed to open openvpn.log");
        return QString();
    }
    QByteArray content = file.readAll();
    // The text ends at the first NUL byte. Bytes after it are dropped.
    const int end = content.indexOf('\0');
    if (end >= 0)
        content.truncate(end);
    return QString::fromUtf8(content);
}

QString serverSection(const ServerTestRecord& record)
{
    return Separator + QStringLiteral("\nServer name: ") + record.name + QStringLiteral("\nServer IP: ") + record.ip
        + QStringLiteral("\nServer ping test: ") + resultWord(record.pingOk) + QStringLiteral("\nServer ping log:\n")
        + record.pingLog + QStringLiteral("\nServer traceroute Log:\n") + record.routeLog;
}

} // namespace

TechSupportSender::TechSupportSender(QObject* parent)
    : QObject(parent)
    , testSplash(true, true, nullptr)
    , reportSplash(true, true, nullptr)
{
    // A cancel on either splash reaches the matching handler, which sets the flags that keep the
    // run's result from being emitted.
    connect(&testSplash, &SplashDlg::cancel, this, &TechSupportSender::onCancelConnectivityTest);
    connect(&reportSplash, &SplashDlg::cancel, this, &TechSupportSender::onCancelGeneratingReport);
    connect(&testSplash, &SplashDlg::purgeMainHelpTabLayout, this, &TechSupportSender::purgeMainHelpTabLayout);
    connect(&reportSplash, &SplashDlg::purgeMainHelpTabLayout, this, &TechSupportSender::purgeMainHelpTabLayout);
}

void TechSupportSender::setServers(const QList<VpnServer>& servers)
{
    this->servers = servers;
}

void TechSupportSender::startConnectivityTest(VpnServer serverToTest)
{
    this->serverToTest = serverToTest;
    startTestRun();
}

void TechSupportSender::startConnectivityTest()
{
    // An empty server means no chosen record leads the list.
    serverToTest = VpnServer();
    startTestRun();
}

void TechSupportSender::restartConnectivityTest()
{
    // Keeps the last chosen server, so it leads the list again.
    startTestRun();
}

void TechSupportSender::startTestRun()
{
    testCanceled = false;
    // Each run gets a fresh container. A retired runner that is still writing goes on into its old
    // one, which its own shared pointer keeps alive.
    results = std::make_shared<TestResultsContainer>();
    auto record = [](const VpnServer& server) {
        ServerTestRecord record;
        record.name = server.name;
        record.ip = server.host;
        return record;
    };
    // The chosen server goes first, so the single test's ping of record 0 hits it. With no chosen
    // server it hits the first listed one. A chosen server that is also listed appears twice.
    if (!serverToTest.name.isEmpty())
        results->servers.append(record(serverToTest));
    for (const VpnServer& server : qAsConst(servers))
        results->servers.append(record(server));

    // Retired before the new runner takes its place, so the old one's finish cannot close the new
    // splash or emit stale results.
    retire(singleTest);
    singleTest = new ConnectivityTestSingle(results, this);
    connect(singleTest, &ConnectivityTestInterface::finished, this, &TechSupportSender::onConnectTestFinished);
    connect(singleTest, &ConnectivityTestInterface::progress, &testSplash, &SplashDlg::progress);
    testSplash.display(tr("Performing Connectivity Test"),
                       gApplicationNameUI + QLatin1Char(' ') + tr("is checking the network.\nPlease wait."));
    // Started only after it is held and connected, so no finish can arrive unmatched.
    singleTest->start();
}

void TechSupportSender::startReportGeneration()
{
    testCanceled = false;
    reportCanceled = false;
    // Before any test there is nothing to trace, but still a report to give.
    if (!results)
        results = std::make_shared<TestResultsContainer>();
    // The traces reuse the last test's container, so the report carries those results beside the
    // new server logs.
    retire(multiTest);
    multiTest = new ConnectivityTestMulti(results, this);
    connect(multiTest, &ConnectivityTestInterface::finished, this, &TechSupportSender::onTracesFinished);
    connect(multiTest, &ConnectivityTestInterface::progress, &reportSplash, &SplashDlg::progress);
    reportSplash.display(tr("Generating Report"),
                         gApplicationNameUI + QLatin1Char(' ') + tr("is generating a technical report.\nPlease wait."));
    // With no server records, start() emits finished() before it returns. onTracesFinished() then
    // runs at once and finds multiTest already set.
    multiTest->start();
}

void TechSupportSender::retire(ConnectivityTestInterface* runner)
{
    if (!runner)
        return;
    runner->stop();
    // Cuts its signals to this object and the splash. Its watchers still feed it, so it emits
    // finished() once its last task returns, and only then is it deleted.
    runner->disconnect();
    connect(runner, &ConnectivityTestInterface::finished, runner, &QObject::deleteLater);
}

template <typename Runner>
Runner* TechSupportSender::finishedRunner(QPointer<Runner>& held)
{
    Runner* const runner = qobject_cast<Runner*>(sender());
    // The runner is matched only when called from a held runner's signal. A direct call returns
    // null.
    return runner && runner == held ? runner : nullptr;
}

void TechSupportSender::onConnectTestFinished()
{
    ConnectivityTestSingle* const runner = finishedRunner(singleTest);
    if (!runner)
        return;
    testSplash.accept();
    // Still inside the runner's own signal.
    runner->deleteLater();
    singleTest = nullptr;
    // A canceled run still clears the splash and the runner, but nothing is emitted and the
    // partial results stay in the container.
    if (testCanceled)
        return;
    hMainHelp.state = 3;
    emit connectivityTestCompleted(runner->resultsOfRun(), serverToTest);
}

void TechSupportSender::onTracesFinished()
{
    ConnectivityTestMulti* const runner = finishedRunner(multiTest);
    if (!runner)
        return;
    reportSplash.accept();
    runner->deleteLater();
    multiTest = nullptr;
    if (testCanceled || reportCanceled)
        return;
    hMainHelp.state = 3;
    emit reportGenerated(generateReportString(runner->resultsOfRun().get()));
}

void TechSupportSender::onCancelConnectivityTest()
{
    testCanceled = true;
    // The runner is not dropped here. Its finish arrives after running tasks end and does the
    // cleanup.
    if (singleTest)
        singleTest->stop();
}

void TechSupportSender::onCancelGeneratingReport()
{
    // A canceled report also counts as a canceled test for the flags both finish handlers read.
    testCanceled = true;
    reportCanceled = true;
    if (multiTest)
        multiTest->stop();
}

QString TechSupportSender::generateReportString(TestResultsContainer* testResults)
{
    // The caller must pass a non-null container.
    const TestResultsContainer& r = *testResults;
    const QString os = ozm::getOSVersion();
    qDebug().noquote() << "TechSupportSender [Get OS Version]:" << os;

    QString report;
    report += QStringLiteral("\nOS Version = ") + os;
    report += QStringLiteral("\nApplication Version = ") + QString::number(OZM_BUILD_NUMBER);
    report += QStringLiteral("\nApplication Full Version = GIT_VERSION");
    // Empty when the variable is not set.
    report += QStringLiteral("\nMachine Name = ") + qEnvironmentVariable("HOSTNAME");
    report += QStringLiteral("\nLocal Device Id = ") + ClientAuthData::generateDeviceId(true);
    report += QStringLiteral("\nUser Name = ") + qEnvironmentVariable("USER");
    report += QStringLiteral("\nWiFi adapter = ") + wifiAdapterText(r);
    report += QStringLiteral("\nIP Address(es) = ") + ipv4Addresses();
    report += QStringLiteral("\nMAC Addresses are: ") + NetTools::getMacAddresses(QString());
    report += Separator + QStringLiteral("\nProcess List:\n") + processList();
    report += Separator + QStringLiteral("\nGET test: ") + resultWord(r.httpOk);
    report += QStringLiteral("\nDNS test: ") + resultWord(r.dnsOk);
    report += QStringLiteral("\nPing test: ") + resultWord(r.servicePingOk);
    report += QStringLiteral("\nPing 8.8.8.8 test: ") + resultWord(r.publicDnsPingOk);
    report += QStringLiteral("\nDNS 8.8.8.8 test: ") + resultWord(r.nslookupOk);
    report += Separator + QStringLiteral("\nHTTP Server ping log:\n") + r.servicePingLog;
    report += Separator + QStringLiteral("\n8.8.8.8 ping log:\n") + r.publicDnsPingLog;
    report += Separator + QStringLiteral("\nVPN Log:\n") + vpnLog();
    report += Separator + QStringLiteral("\nApplication Log:\n") + ClientLog::tail();
    for (const ServerTestRecord& record : r.servers)
        report += serverSection(record);
    report += Separator + QStringLiteral("\nServer summary:");
    for (const ServerTestRecord& record : r.servers)
        report += QStringLiteral("\nServer: %1Ping: %2")
                      .arg(record.name.leftJustified(ReportNameWidth, QLatin1Char(' ')), resultWord(record.pingOk));
    // The process list shows every user's command lines, and the logs hold
    // whatever reached them.
    return maskSecrets(report);
}
