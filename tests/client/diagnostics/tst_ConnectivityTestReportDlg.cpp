/*
 * Checks what ConnectivityTestReportDlg shows for a given results container and server: five
 * PASSED/FAILED rows with their style sheets, the advice and its alignment, the Wi-Fi block, the
 * server line, and docking into and back out of the help tab through the global hMainHelp.
 * setResults stores the data, and updateLabels, show or display make the widgets reflect it. The
 * tests find widgets by object name. initTestCase hands the detached NetworkCtlClient a report
 * whose network name, Cafe Net, the Wi-Fi test expects in the SSID label.
 */
#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/link/NetworkCtlClient.h"
#include "client/ui/help/MainHelpTab.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

Q_DECLARE_METATYPE(VpnServer)

namespace {

// These are the exact style sheets that passed and failed labels must carry, compared as whole
// strings.
const QString Pass = QStringLiteral("color: #23702B");
const QString Fail = QStringLiteral("color: #C0101A");

// Arguments follow the container fields, not the order of the dialog's rows; see the row list in
// rowsAndAdvice.
SharedTestResults resultsOf(bool http, bool dns, bool nslookup, bool ping, bool confirm)
{
    auto results = std::make_shared<TestResultsContainer>();
    results->httpOk = http;
    results->dnsOk = dns;
    results->nslookupOk = nslookup;
    results->publicDnsPingOk = ping;
    results->confirmOk = confirm;
    return results;
}

VpnServer server(const QString& name, const QString& city, const QString& state, const QString& country)
{
    VpnServer s;
    s.host = QStringLiteral("10.0.0.1");
    s.name = name;
    s.city = city;
    s.state = state;
    s.country = country;
    return s;
}

} // namespace

class tst_ConnectivityTestReportDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rowsAndAdvice_data();
    void rowsAndAdvice();
    void wifiBlock_data();
    void wifiBlock();
    void wifiButtonStaysDisabledUntilRefresh();
    void serverText_data();
    void serverText();
    void dockedAndRestored();
    void closeWithTabAlreadyRestored();
    void sendReportHandsOverResults();
    void refreshAfterNextRunStarted();

private:
    template <typename T>
    T* child(ConnectivityTestReportDlg& dlg, const char* name)
    {
        T* widget = dlg.findChild<T*>(QLatin1String(name));
        // QVERIFY2 ends in a plain return, which does not compile in a function that returns T*,
        // so it runs inside a void lambda; a missing widget is still reported under its object
        // name.
        [&] { QVERIFY2(widget, name); }();
        return widget;
    }
};

void tst_ConnectivityTestReportDlg::initTestCase()
{
    // The network name in this report is the one wifiBlock expects in the SSID label.
    NetworkCtlClient::initDetachedInstance(qApp)->takeReport(
        {"0", "1", "1", NetworkCtlClient::CONNECTION_WPA_2_WIFI_ENCRYPTION, "Cafe Net", "3", "1", "1"});
}

void tst_ConnectivityTestReportDlg::init()
{
    // dockedAndRestored points hMainHelp at widgets local to that test, so each test starts from a
    // default one.
    hMainHelp = MainHelpTab();
}

void tst_ConnectivityTestReportDlg::rowsAndAdvice_data()
{
    QTest::addColumn<SharedTestResults>("results");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<int>("alignment");

    // Alignments are compared as int: advice about a problem is expected left and vertically
    // centred, and the no-problem text fully centred.
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    QTest::newRow("all passed") << resultsOf(true, true, true, true, true) << "PPPPP"
                                << "There is no visible problem with your network." << int(Qt::AlignCenter);
    QTest::newRow("all failed") << resultsOf(false, false, false, false, false) << "FFFFF"
                                << "does not appear to have an Internet connection" << left;
    // HTTP and ping pass but both DNS checks fail, and the advice still names a missing Internet
    // connection rather than DNS.
    QTest::newRow("no Internet wins over DNS") << resultsOf(true, false, false, true, true) << "PFPFP"
                                               << "does not appear to have an Internet connection" << left;
    // The expected fragment is joined at compile time from literals and two macros, and it spans
    // the line break inside the advice.
    QTest::newRow("no DNS") << resultsOf(true, false, true, true, false) << "PFPPF"
                            << "(like \"" OZM_TEST_DNS_ADVICE_SITE
                               "\") into IP\naddresses (like " OZM_TEST_DNS_ADVICE_ADDRESS ")"
                            << left;
    // HTTP and ping fail while both DNS checks pass, yet the advice is the no-problem text; only
    // the row colours show the failures.
    QTest::newRow("rows only colour") << resultsOf(false, true, true, false, false) << "FPFPF"
                                      << "There is no visible problem with your network." << int(Qt::AlignCenter);
}

void tst_ConnectivityTestReportDlg::rowsAndAdvice()
{
    QFETCH(SharedTestResults, results);
    QFETCH(QString, words);
    QFETCH(QString, advice);
    QFETCH(int, alignment);

    ConnectivityTestReportDlg dlg;
    dlg.setResults(results, VpnServer());
    // updateLabels writes the rows without the dialog being shown.
    dlg.updateLabels();
    // The third row shows publicDnsPingOk and the fourth shows nslookupOk, the reverse of
    // resultsOf. For resultsOf(true, false, false, true, true), PFPFP gives the ping row P and the
    // nslookup row F.
    const char* rows[] = {"getTestLabel", "dnsTestLabel", "ping8888TestLabel", "dns8888TestLabel", "licenseSrvLabel"};
    for (int i = 0; i < 5; ++i) {
        auto* row = child<QLabel>(dlg, rows[i]);
        const bool passed = words.at(i) == 'P';
        QCOMPARE(row->text(), passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"));
        QCOMPARE(row->styleSheet(), passed ? Pass : Fail);
    }
    auto* suggestion = child<QLabel>(dlg, "suggestionLabel");
    QVERIFY2(suggestion->text().contains(advice), qPrintable(suggestion->text()));
    QCOMPARE(int(suggestion->alignment()), alignment);
}

void tst_ConnectivityTestReportDlg::wifiBlock_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("on");

    QTest::newRow("no adapter, flag on") << false << true;
    QTest::newRow("off") << true << false;
    QTest::newRow("on") << true << true;
}

void tst_ConnectivityTestReportDlg::wifiBlock()
{
    QFETCH(bool, present);
    QFETCH(bool, on);

    auto results = resultsOf(true, true, true, true, true);
    results->wifiAdapterPresent = present;
    results->wifiAdapterOn = on;
    ConnectivityTestReportDlg dlg;
    dlg.setResults(results, VpnServer());
    // isVisible is only true for a shown dialog. Without an adapter the frame stays hidden, even
    // with the on flag set.
    dlg.show();
    QCOMPARE(child<QWidget>(dlg, "wifiAdapterFrame")->isVisible(), present);
    if (!present)
        return;
    auto* status = child<QLabel>(dlg, "wifiAdapterStatus");
    auto* button = child<QPushButton>(dlg, "wifiEnablingButton");
    auto* ssid = child<QLabel>(dlg, "ssidLabel");
    QCOMPARE(status->text(), on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    QCOMPARE(status->styleSheet(), on ? Pass : Fail);
    // The enabling button shows only while the adapter is off, and the network name only while it
    // is on.
    QCOMPARE(button->isVisible(), !on);
    QVERIFY(button->isEnabled());
    QCOMPARE(ssid->isVisible(), on);
    if (on)
        QCOMPARE(ssid->text(), QStringLiteral("Local Network: Cafe Net"));
}

void tst_ConnectivityTestReportDlg::wifiButtonStaysDisabledUntilRefresh()
{
    auto results = resultsOf(true, true, true, true, true);
    results->wifiAdapterPresent = true;
    ConnectivityTestReportDlg dlg;
    dlg.setResults(results, VpnServer());
    dlg.show();
    QSignalSpy activate(&dlg, &ConnectivityTestReportDlg::activateWireless);
    auto* button = child<QPushButton>(dlg, "wifiEnablingButton");
    // One click emits activateWireless and disables the button, so a second click emits nothing
    // until updateLabels enables the button again.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(activate.size(), 1);
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(activate.size(), 1);
    dlg.updateLabels();
    QVERIFY(button->isEnabled());
}

void tst_ConnectivityTestReportDlg::serverText_data()
{
    QTest::addColumn<VpnServer>("server");
    QTest::addColumn<QString>("text");

    // Empty parts are dropped and the rest are joined with ", " in the order name, city, state,
    // country.
    QTest::newRow("all parts") << server("Alpha", "Oslo", "East", "Norway") << "Alpha, Oslo, East, Norway";
    QTest::newRow("no state") << server("Alpha", "Oslo", "", "Norway") << "Alpha, Oslo, Norway";
    QTest::newRow("name and state") << server("Alpha", "", "East", "") << "Alpha, East";
    QTest::newRow("no name") << server("", "Oslo", "", "Norway") << "Oslo, Norway";
    // Without a host the server frame is hidden, whatever the other fields hold.
    QTest::newRow("no host") << VpnServer() << "";
}

void tst_ConnectivityTestReportDlg::serverText()
{
    QFETCH(VpnServer, server);
    QFETCH(QString, text);

    ConnectivityTestReportDlg dlg;
    dlg.setResults(resultsOf(true, true, true, true, true), server);
    dlg.show();
    QCOMPARE(child<QWidget>(dlg, "serverFrame")->isVisible(), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(child<QLabel>(dlg, "serverNameLabel")->text(), text);
}

void tst_ConnectivityTestReportDlg::dockedAndRestored()
{
    QWidget host;
    host.setLayout(new QVBoxLayout);
    QStackedWidget topStack;
    topStack.addWidget(new QWidget);
    topStack.addWidget(new QWidget);
    QStackedWidget tabStack;
    tabStack.addWidget(new QWidget);
    tabStack.addWidget(new QWidget);
    // The docking code works through these global pointers, which here point at locals of this
    // test.
    hMainHelp.tabHost = &host;
    hMainHelp.topStack = &topStack;
    hMainHelp.tabStack = &tabStack;
    hMainHelp.state = 3;

    ConnectivityTestReportDlg dlg;
    dlg.setResults(resultsOf(true, true, true, true, true), VpnServer());
    dlg.display();
    // Docking sets state 0, reparents the dialog into host and moves the tab stack to its second
    // page.
    QCOMPARE(hMainHelp.state, 0);
    QCOMPARE(dlg.parentWidget(), &host);
    QCOMPARE(tabStack.currentIndex(), 1);

    // Cancel hides the dialog, moves the top stack to its second page and the tab stack back to
    // its first, and clears topStack.
    QTest::mouseClick(child<QPushButton>(dlg, "cancelButton"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(topStack.currentIndex(), 1);
    QCOMPARE(tabStack.currentIndex(), 0);
    QVERIFY(!hMainHelp.topStack);
    // The dialog was reparented into the stack-allocated host; detaching it means host no longer
    // owns it when the locals go out of scope.
    dlg.setParent(nullptr);
}

void tst_ConnectivityTestReportDlg::closeWithTabAlreadyRestored()
{
    QStackedWidget tabStack;
    tabStack.addWidget(new QWidget);
    tabStack.addWidget(new QWidget);
    tabStack.setCurrentIndex(1);
    // Only the tab stack is set, and it is already on its second page; closing must leave it there
    // rather than turn it back to the first.
    hMainHelp.tabStack = &tabStack;

    ConnectivityTestReportDlg dlg;
    dlg.setResults(resultsOf(true, true, true, true, true), VpnServer());
    dlg.display();
    QTest::mouseClick(child<QPushButton>(dlg, "cancelButton"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(tabStack.currentIndex(), 1);
}

void tst_ConnectivityTestReportDlg::sendReportHandsOverResults()
{
    const SharedTestResults results = resultsOf(true, true, true, true, true);
    ConnectivityTestReportDlg dlg;
    dlg.setResults(results, VpnServer());
    dlg.display();
    QSignalSpy send(&dlg, &ConnectivityTestReportDlg::sendReport);
    QTest::mouseClick(child<QPushButton>(dlg, "sendReportButton"), Qt::LeftButton);
    QCOMPARE(send.size(), 1);
    // shared_ptr equality compares pointers, so the signal must carry the very container that was
    // set.
    QCOMPARE(send.at(0).at(0).value<SharedTestResults>(), results);
    QVERIFY(!dlg.isVisible());
}

// The run that produced the shown results lets go of them when the next run
// starts; a show of the docked dialog in between still reads them whole.
void tst_ConnectivityTestReportDlg::refreshAfterNextRunStarted()
{
    ConnectivityTestReportDlg dlg;
    {
        SharedTestResults run = resultsOf(true, true, true, true, false);
        // run leaves scope after this block, so the dialog's own reference is all that keeps these
        // results alive.
        dlg.setResults(run, VpnServer());
        dlg.display();
        dlg.hide();
    }
    SharedTestResults next = resultsOf(false, false, false, false, false);
    dlg.show();
    // The values come from the first run, where HTTP passed and confirm failed; next, which is
    // never given to the dialog, would show FAILED on every row.
    QCOMPARE(dlg.findChild<QLabel*>("getTestLabel")->text(), QStringLiteral("PASSED"));
    QCOMPARE(dlg.findChild<QLabel*>("licenseSrvLabel")->text(), QStringLiteral("FAILED"));
}

QTEST_MAIN(tst_ConnectivityTestReportDlg)
#include "tst_ConnectivityTestReportDlg.moc"
