/*
 * Runs connectivity tests through a tech support sender and shows their results in a report
 * dialog. From the dialog the user can send a report or ask to switch the Wi-Fi adapter on.
 * Switching it on shows a splash and polls a connection checker, rechecking after a delay, until
 * it connects, a web login may be needed, or the wait limit passes. After a further delay the test
 * then runs again, unless the Help window is already testing. A report the sender produces goes to
 * the report sender.
 */
#include "client/diagnostics/ConnectivityTest.h"

#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/diagnostics/SendReport.h"
#include "client/diagnostics/TechSupportSender.h"

#include "client/link/ConnectionChecker.h"
#include "client/link/NetworkCtlClient.h"
#include "client/ui/help/MainHelpTab.h"
#include "client/ui/SplashDlg.h"

#include <QGuiApplication>
#include <QLoggingCategory>

ConnectivityTest::ConnectivityTest(QObject* parent)
    : QObject(parent)
    , sendReport(std::make_unique<SendReport>(nullptr))
    , reportDlg(std::make_unique<ConnectivityTestReportDlg>(nullptr))
    , sender(std::make_unique<TechSupportSender>(nullptr))
{
    // Both timers are single shot, so each checker answer arms at most one recheck or one restart.
    recheckTimer.setObjectName(QStringLiteral("recheckTimer"));
    recheckTimer.setSingleShot(true);
    recheckTimer.setInterval(RecheckMs);
    connect(&recheckTimer, &QTimer::timeout, this, &ConnectivityTest::startConnectionCheck);
    restartTimer.setObjectName(QStringLiteral("restartTimer"));
    restartTimer.setSingleShot(true);
    restartTimer.setInterval(RestartDelayMs);
    connect(&restartTimer, &QTimer::timeout, this, &ConnectivityTest::restartConnectivityTestWithDelay);

    // The sender reports on its own last run, whatever the dialog hands over.
    connect(reportDlg.get(), &ConnectivityTestReportDlg::sendReport, sender.get(),
            &TechSupportSender::startReportGeneration);
    connect(reportDlg.get(), &ConnectivityTestReportDlg::activateWireless, this, &ConnectivityTest::activateWireless);
    connect(reportDlg.get(), &ConnectivityTestReportDlg::purgeMainHelpTabLayout, this,
            &ConnectivityTest::purgeMainHelpTabLayout);
    connect(sender.get(), &TechSupportSender::connectivityTestCompleted, this,
            &ConnectivityTest::onConnectivityTestCompleted);
    connect(sender.get(), &TechSupportSender::reportGenerated, sendReport.get(), &SendReport::send);
    connect(sender.get(), &TechSupportSender::purgeMainHelpTabLayout, this, &ConnectivityTest::purgeMainHelpTabLayout);
    connect(this, &ConnectivityTest::cancelConnectivityTest, sender.get(),
            &TechSupportSender::onCancelConnectivityTest);
    connect(this, &ConnectivityTest::cancelGeneratingReport, sender.get(),
            &TechSupportSender::onCancelGeneratingReport);
}

ConnectivityTest::~ConnectivityTest()
{
    // The checker is a child of this object, so it is not deleted here; the other parts go in the
    // order shown.
    checker = nullptr;
    wifiSplash.reset();
    sender.reset();
    reportDlg.reset();
    sendReport.reset();
}

void ConnectivityTest::init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> auth)
{
    sendReport->init(std::move(access), std::move(auth));
}

void ConnectivityTest::setServers(const QList<VpnServer>& servers)
{
    // Only the first MaxServers servers reach the sender; mid copes with a shorter list.
    sender->setServers(servers.mid(0, MaxServers));
}

void ConnectivityTest::start()
{
    sender->startConnectivityTest();
}

void ConnectivityTest::start(VpnServer server)
{
    sender->startConnectivityTest(server);
}

void ConnectivityTest::onConnectivityTestCompleted(SharedTestResults testResults, VpnServer server)
{
    // The dialog is handed the results of each completed run, then shown.
    reportDlg->setResults(std::move(testResults), server);
    reportDlg->display();
}

void ConnectivityTest::activateWireless()
{
    wifiSplash = std::make_unique<SplashDlg>(true, true, nullptr);
    wifiSplash->runProgressBar(true);
    emit purgeMainHelpTabLayout();
    wifiSplash->display(
        tr("Enabling Wi-Fi adapter..."),
        tr("%1 is activating your Wi-Fi adapter.\nPlease wait.").arg(QGuiApplication::applicationDisplayName()));
    // setConnectionState sets this back to 0 on every checker answer.
    hMainHelp.state = 4;
    // Without a network client the adapter is not asked to switch on, but the wait still runs.
    if (NetworkCtlClient* network = NetworkCtlClient::inst())
        network->activateWiFiAdapter();
    // The checker is made for the wait and deleted when the wait ends; the guarded pointer then
    // reads null.
    if (!checker) {
        checker = new ConnectionChecker(this);
        connect(checker, &ConnectionChecker::finished, this, &ConnectivityTest::setConnectionState);
    }
    // A wait already running starts over: its recheck and restart are dropped.
    recheckTimer.stop();
    restartTimer.stop();
    checker->start();
    // Marks the start of the wait, which is measured against WaitLimitMs.
    wifiTimer.start();
}

void ConnectivityTest::setConnectionState(ConnectionPhysicalState state, bool httpLoginMayBeRequired)
{
    qDebug().noquote()
        << QStringLiteral("CT connection state: ConnectionPhysicalState(%1)").arg(static_cast<int>(state));
    hMainHelp.state = 0;
    // An answer to a wait that has already ended changes nothing.
    if (!wifiTimer.isValid())
        return;
    // Past the limit the wait ends whatever the state. Within it, a state that is not connected,
    // with no web login expected, arms a recheck after RecheckMs.
    if (wifiTimer.elapsed() > WaitLimitMs) {
        qDebug() << "Failed to wait for connection to up";
    } else if (state != Connected && !httpLoginMayBeRequired) {
        recheckTimer.start();
        return;
    }
    // Invalidating turns any later answers into no-ops. The checker then goes, and the restart
    // follows after RestartDelayMs.
    wifiTimer.invalidate();
    delete checker.data();
    restartTimer.start();
}

void ConnectivityTest::startConnectionCheck()
{
    // Without a checker the recheck does nothing.
    if (checker)
        checker->start();
}

void ConnectivityTest::restartConnectivityTestWithDelay()
{
    if (wifiSplash)
        wifiSplash->runProgressBar(false);
    // The Help window may have started a test during the wait; that run
    // already shows the adapter's new state and is left to finish.
    if (hMainHelp.state == RunningTest || hMainHelp.state == RunningTraces)
        return;
    // The Help tab's layout is cleared before the sender runs its test again.
    emit purgeMainHelpTabLayout();
    sender->restartConnectivityTest();
}
