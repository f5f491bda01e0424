/*
 * Builds the three diagnostics windows of the tool from text keys: the connectivity test report,
 * the send-report dialog and the Wi-Fi enabling notice. Each builder writes a message to error for
 * a bad value and still builds and returns its window. When several values are bad, the last
 * message written is the one left.
 */
#include "tests/tools/ozm_uishow/DiagnosticsWindows.h"

#include "tests/client/ui/HelpTestTab.h"
#include "tests/tools/ozm_uishow/KeyNumber.h"

#include "client/api/account/ClientAuthData.h"
#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/diagnostics/EnablingWiFiDlg.h"
#include "client/diagnostics/SendReport.h"
#include "client/link/NetworkCtlClient.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

namespace {

// An empty key gives a default-constructed server with no error. Otherwise the text must split on
// bars into exactly five fields, so a|b||c|d fills name a, city b, an empty state, country c and
// host d.
VpnServer serverOf(const QString& text, QString* error)
{
    VpnServer server;
    if (text.isEmpty())
        return server;
    const QStringList parts = text.split('|');
    if (parts.size() != 5) {
        *error = "server takes NAME|CITY|STATE|COUNTRY|HOST";
        return server;
    }
    server.name = parts[0];
    server.city = parts[1];
    server.state = parts[2];
    server.country = parts[3];
    server.host = parts[4];
    return server;
}

// The results of a run as the keys give them.
SharedTestResults resultsOf(const DiagnosticsWindows::Keys& keys, QString* error)
{
    auto results = std::make_shared<TestResultsContainer>();
    // Letters in passed set the matching checks and the rest stay false: the default gdplc passes
    // all five, while gd sets only httpOk and dnsOk. An unknown letter sets error, but the known
    // letters still count.
    const QString passed = keys.value("passed", "gdplc");
    for (const QChar letter : passed)
        if (!QString("gdplc").contains(letter))
            *error = "passed takes the letters g, d, p, l and c";
    results->httpOk = passed.contains('g');
    results->dnsOk = passed.contains('d');
    results->publicDnsPingOk = passed.contains('p');
    results->nslookupOk = passed.contains('l');
    results->confirmOk = passed.contains('c');
    // none leaves both adapter flags false, off marks the adapter present but off, and on sets
    // both.
    const QString wifi = keys.value("wifi", "none");
    if (!QStringList{"none", "off", "on"}.contains(wifi))
        *error = "wifi takes none, off or on";
    results->wifiAdapterPresent = wifi != "none";
    results->wifiAdapterOn = wifi == "on";
    return results;
}

} // namespace

std::unique_ptr<QWidget> DiagnosticsWindows::showResults(const Keys& keys, QString* error)
{
    // A docked value other than 0 or 1 sets error and yields the undocked dialog.
    const QString docked = keys.value("docked", "0");
    if (docked != "0" && docked != "1")
        *error = "docked takes 0 or 1";
    // The network's name comes from the backend's last report.
    NetworkCtlClient::initDetachedInstance(qApp)->takeReport(
        {"0", "0", "1", NetworkCtlClient::CONNECTION_WPA_2_WIFI_ENCRYPTION, keys.value("ssid"), "0", "1", "1"});
    std::unique_ptr<QWidget> tab;
    if (docked == "1")
        tab = std::make_unique<HelpTestTab>(QSize(680, 560));
    auto dialog = std::make_unique<ConnectivityTestReportDlg>();
    dialog->setResults(resultsOf(keys, error), serverOf(keys.value("server"), error));
    dialog->display();
    if (!tab)
        return dialog;
    // The tab's page holds it now.
    static_cast<void>(dialog.release());
    return tab;
}

std::unique_ptr<QWidget> DiagnosticsWindows::showSendReport(const Keys& keys, QString* error)
{
    int page = 0;
    // page keeps whatever numberInRange parsed, even when the check fails.
    if (!numberInRange(keys.value("page", "0"), 0, 3, &page))
        *error = "page takes 0 to 3";
    auto dialog = std::make_unique<SendReport>();
    // An account with a serial, so that a well-formed address enables Send.
    auto auth = QSharedPointer<ClientAuthData>::create();
    auth->setSerial("UISHOW-SERIAL");
    dialog->init({}, auth);
    dialog->send("report");
    // The name, email and error keys default to empty strings when absent.
    dialog->findChild<QLineEdit*>("leName")->setText(keys.value("name"));
    dialog->onEmailChanged(keys.value("email"));
    dialog->findChild<QLabel*>("lbSendError")->setText(keys.value("error"));
    dialog->findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(page);
    return dialog;
}

std::unique_ptr<QWidget> DiagnosticsWindows::showWifiNotice(const Keys& keys, QString* error)
{
    int ticks = 0;
    // ticks defaults to 1 and is the number of updateLabel calls made after display.
    if (!numberInRange(keys.value("ticks", "1"), 0, 100, &ticks))
        *error = "ticks takes 0 to 100";
    const QString outcome = keys.value("outcome", "none");
    if (!QStringList{"none", "ok", "failed"}.contains(outcome))
        *error = "outcome takes none, ok or failed";
    auto dialog = std::make_unique<EnablingWiFiDlg>();
    dialog->display();
    for (int tick = 0; tick < ticks; ++tick)
        dialog->updateLabel();
    // ok calls enabled(true), failed calls enabled(false), and none calls neither.
    if (outcome != "none")
        dialog->enabled(outcome == "ok");
    return dialog;
}
