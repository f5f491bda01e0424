// The result, send-report and Wi-Fi dialogs as a person sees them, grabbed
// from a private X server.
#include "tests/client/diagnostics/ScriptedProbes.h"
#include "tests/client/ui/HelpTestTab.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/QtWarningsFail.h"
#include "tests/support/WindowShot.h"

#include "client/diagnostics/ConnectivityTest.h"
#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/diagnostics/EnablingWiFiDlg.h"
#include "client/diagnostics/SendReport.h"
#include "client/diagnostics/TechSupportSender.h"
#include "client/link/NetworkCtlClient.h"
#include "client/ui/help/MainHelp.h"
#include "client/ui/help/MainHelpTab.h"
#include "shared/SharedMetaTypes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

Q_DECLARE_METATYPE(VpnServer)

class tst_DiagnosticsWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        NetworkCtlClient::initDetachedInstance(qApp);
        OZDialog::windowTitle_ = "Ozmira";
        qRegisterMetaType<VpnServer>();
        qRegisterMetaType<SharedTestResults>();
        registerSharedMetaTypes();
    }

    void resultsWithWifiOff()
    {
        auto results = std::make_shared<TestResultsContainer>();
        results->httpOk = true;
        results->wifiAdapterPresent = true;
        VpnServer server;
        server.host = "10.0.0.1";
        server.name = "Alpha";
        server.city = "Oslo";
        server.country = "Norway";
        ConnectivityTestReportDlg dlg;
        dlg.setResults(results, server);
        dlg.display();
        const WindowShot shot(&dlg);
        QCOMPARE(shot.check({"serverNameLabel", "getTestLabel", "dnsTestLabel", "ping8888TestLabel", "dns8888TestLabel",
                             "licenseSrvLabel", "wifiAdapterStatus", "wifiEnablingButton", "suggestionLabel",
                             "sendReportButton", "cancelButton"}),
                 QString());
        QCOMPARE(shot.colourAt(shot.rectOf("buttonPanel").center()), QColor(Qt::white));
        QVERIFY(!shot.save().isEmpty());
    }

    void resultsDockedAllPassed()
    {
        HelpTestTab tab(QSize(680, 560));

        auto results = std::make_shared<TestResultsContainer>();
        results->httpOk = results->dnsOk = results->nslookupOk = results->publicDnsPingOk = results->confirmOk = true;
        ConnectivityTestReportDlg dlg;
        dlg.setResults(results, VpnServer());
        dlg.display();
        const WindowShot shot(&tab);
        QCOMPARE(shot.check({"getTestLabel", "licenseSrvLabel", "suggestionLabel", "cancelButton"}), QString());
        QVERIFY(tab.rect().contains(dlg.geometry()));
        QVERIFY(!shot.save().isEmpty());
        dlg.setParent(nullptr);
    }

    // In the Help window's own test tab, the longest advice and the line under
    // it fit its width.
    void resultsDockedInTheHelpWindow_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::newRow("all passed") << true;
        QTest::newRow("all failed") << false;
    }
    void resultsDockedInTheHelpWindow()
    {
        QFETCH(bool, passed);
        MainHelp help;
        help.display();
        help.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(2);
        help.findChild<QPushButton*>("testBtn")->click();
        auto results = std::make_shared<TestResultsContainer>();
        results->httpOk = results->dnsOk = results->nslookupOk = results->publicDnsPingOk = results->confirmOk = passed;
        results->wifiAdapterPresent = !passed;
        auto* dlg = new ConnectivityTestReportDlg;
        dlg->setResults(results, VpnServer());
        dlg->display();
        QVERIFY(help.isAncestorOf(dlg));
        // The window grows to the docked dialog once the layouts have run.
        QTRY_VERIFY(dlg->height() >= qMax(dlg->heightForWidth(dlg->width()), dlg->minimumSizeHint().height()));
        const WindowShot shot(&help);
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.check({"getTestLabel", "suggestionLabel", "sendReportButton", "cancelButton"}), QString());
        dlg->close();
        delete dlg;
        hMainHelp = MainHelpTab();
    }

    void sendReportForm()
    {
        SendReport dlg;
        dlg.send("report");
        dlg.findChild<QLineEdit*>("leEmail")->setText("a+b@x.org");
        const WindowShot shot(&dlg);
        QCOMPARE(shot.check({"label_5", "leName", "leEmail", "leSubject", "ptMessage", "btnClose1", "btnSend"}),
                 QString());
        QVERIFY(!shot.save().isEmpty());
    }

    // Help closed while the Wi-Fi adapter is switched on: the run that follows
    // the wait comes up as windows of its own; the Help window opened again for
    // a new run shows that run alone in its tab.
    void runAfterTheWifiWait_data()
    {
        QTest::addColumn<bool>("helpOpenedAgain");
        QTest::newRow("help stays closed") << false;
        QTest::newRow("help opened again") << true;
    }
    void runAfterTheWifiWait()
    {
        QFETCH(bool, helpOpenedAgain);
        ScriptedProbes probes;
        probes.wifiOn = false;
        MainHelp help;
        ConnectivityTest test;
        connect(&help, &MainHelp::connectivityTestActivated, &test, qOverload<>(&ConnectivityTest::start));
        connect(&test, &ConnectivityTest::purgeMainHelpTabLayout, &help, &MainHelp::purgeMainHelpTabLayout);
        ConnectivityTestReportDlg* results = test.resultDialog();
        QSignalSpy completed(test.supportSender(), &TechSupportSender::connectivityTestCompleted);

        help.displayAndRunConnectivityTest();
        QVERIFY(completed.wait(30000));
        QTRY_VERIFY(results->isVisible());
        QCOMPARE(results->window(), &help);
        // No backend here to switch the adapter on.
        QtWarningsFail::expect(QtCriticalMsg,
                               "OzmCommunicator: Ozm not found, service not connected. "
                               "OZM_ACTIVATE_WIFI_ADAPTER failed.");
        results->findChild<QPushButton*>("wifiEnablingButton")->click();
        help.close();
        probes.wifiOn = true;
        if (helpOpenedAgain) {
            help.displayAndRunConnectivityTest();
            QVERIFY(completed.wait(30000));
        }
        // The network is found up; the test runs again after its delay.
        test.setConnectionState(Connected, false);
        QVERIFY(completed.wait(30000));
        QTRY_VERIFY(results->isVisible());

        QWidget* const window = results->window();
        QCOMPARE(window == &help, helpOpenedAgain);
        // Docked, the results take their height once the Help window's layouts have run.
        QTRY_VERIFY(results->height() >= results->minimumSizeHint().height());
        const WindowShot shot(window);
        // Docked, the results share the Help window's narrower tab; what counts here is that they show.
        QCOMPARE(shot.check(helpOpenedAgain ? QStringList{"resultPage"}
                                            : QStringList{"getTestLabel", "wifiAdapterStatus", "cancelButton"}),
                 QString());
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(results->findChild<QLabel*>("wifiAdapterStatus")->text(), QString("Enabled"));
        QWidget* const tab = help.findChild<QWidget*>("resultPage");
        QList<QDialog*> shownInTheTab;
        for (QDialog* docked : tab->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
            if (docked->isVisible())
                shownInTheTab << docked;
        QCOMPARE(shownInTheTab.size(), helpOpenedAgain ? 1 : 0);
        results->close();
        hMainHelp = MainHelpTab();
    }

    // Every line the notice shows is whole: the dots as they grow, then either outcome.
    void wifiNotice()
    {
        EnablingWiFiDlg dlg;
        dlg.display();
        for (int tick = 0; tick < 5; ++tick) {
            dlg.updateLabel();
            QCOMPARE(WindowShot(&dlg).check({"dotsLabel"}), QString());
        }
        QVERIFY(!WindowShot(&dlg).save().isEmpty());
        // Looked at without a turn of the event loop: the notice closes a little after its outcome.
        const QLabel* const line = dlg.findChild<QLabel*>("dotsLabel");
        for (const bool ok : {true, false}) {
            dlg.enabled(ok);
            QVERIFY2(line->width() >= line->sizeHint().width(), qPrintable(line->text()));
        }
    }
};

QTEST_MAIN(tst_DiagnosticsWindows)
#include "tst_DiagnosticsWindows.moc"
