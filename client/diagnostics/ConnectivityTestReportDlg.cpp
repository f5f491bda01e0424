/*
 * Fills the result dialog from a shared results object. setResults() stores the results and builds
 * the server line. updateLabels() runs on display and on every show: it paints the Wi-Fi block and
 * the pass or fail rows, then picks one piece of advice. The buttons turn into signals: one
 * switches the Wi-Fi adapter on, one sends a report with these results. The cancel button hands
 * the Help tab back.
 */
#include "client/diagnostics/ConnectivityTestReportDlg.h"

#include "client/diagnostics/EnablingWiFiDlg.h"

#include "client/link/NetworkCtlClient.h"
#include "client/ui/help/MainHelpTab.h"

const QString ConnectivityTestReportDlg::PassColour = QStringLiteral("#23702B");
const QString ConnectivityTestReportDlg::FailColour = QStringLiteral("#C0101A");

ConnectivityTestReportDlg::ConnectivityTestReportDlg(QWidget* parent)
    : OZDialog(parent)
{
    ui.setupUi(this);
    // Has no parent, so the unique_ptr alone owns it.
    wifiNotice = std::make_unique<EnablingWiFiDlg>(nullptr);
}

ConnectivityTestReportDlg::~ConnectivityTestReportDlg() = default;

void ConnectivityTestReportDlg::setResults(SharedTestResults newResults, const VpnServer& server)
{
    results = std::move(newResults);
    serverText.clear();
    // No host means no server line, and updateLabels() then hides the server frame.
    if (server.host.isEmpty())
        return;
    serverText = server.name;
    // Empty parts are skipped and commas go only between parts that are present. Name "Alpha",
    // city "Paris", no state, country "France" gives "Alpha, Paris, France". With no name the same
    // server gives "Paris, France".
    for (const QString& part : {server.city, server.state, server.country}) {
        if (part.isEmpty())
            continue;
        if (!serverText.isEmpty())
            serverText += QStringLiteral(", ");
        serverText += part;
    }
}

void ConnectivityTestReportDlg::updateLabels()
{
    // Shown only after a run has handed its results over.
    if (!results)
        return;
    updateWifiBlock();
    setRow(ui.getTestLabel, results->httpOk);
    setRow(ui.dnsTestLabel, results->dnsOk);
    setRow(ui.ping8888TestLabel, results->publicDnsPingOk);
    setRow(ui.dns8888TestLabel, results->nslookupOk);
    setRow(ui.licenseSrvLabel, results->confirmOk);
    ui.serverFrame->setVisible(!serverText.isEmpty());
    ui.serverNameLabel->setText(serverText);
    ui.suggestionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The checks are ranked. A failed nslookup wins even when the DNS test passed, and noDNS()
    // shows only when nslookup passed and the DNS test failed.
    if (!results->nslookupOk)
        noInternet();
    else if (!results->dnsOk)
        noDNS();
    else
        allIsOk();
}

void ConnectivityTestReportDlg::updateWifiBlock()
{
    ui.wifiAdapterFrame->setVisible(results->wifiAdapterPresent);
    if (!results->wifiAdapterPresent)
        return;
    const bool on = results->wifiAdapterOn;
    ui.wifiAdapterStatus->setText(on ? tr("Enabled") : tr("Disabled"));
    ui.wifiAdapterStatus->setStyleSheet(QStringLiteral("color: %1").arg(on ? PassColour : FailColour));
    ui.wifiEnablingButton->setVisible(!on);
    ui.ssidLabel->setVisible(on);
    if (on) {
        QString name;
        WirelessSecurity security = SecurityUnknown;
        // With no client instance the SSID stays empty, and the line ends after its label.
        if (NetworkCtlClient* network = NetworkCtlClient::inst())
            network->getWifiStatus(name, security);
        ui.ssidLabel->setText(tr("Local Network:") + QLatin1Char(' ') + name);
    } else {
        // The click handler disables the button. A refresh that still finds the adapter off makes
        // it clickable again, so the user can retry.
        ui.wifiEnablingButton->setEnabled(true);
    }
}

void ConnectivityTestReportDlg::setRow(QLabel* label, bool passed)
{
    label->setText(passed ? tr("PASSED") : tr("FAILED"));
    label->setStyleSheet(QStringLiteral("color: %1").arg(passed ? PassColour : FailColour));
}

void ConnectivityTestReportDlg::setAdvice(const QString& text, Qt::Alignment alignment)
{
    ui.suggestionLabel->setAlignment(alignment);
    ui.suggestionLabel->setText(text);
}

void ConnectivityTestReportDlg::noInternet()
{
    setAdvice(tr("Your computer does not appear to have an Internet connection.\n"
                 "Below are some possible scenarios including actions you can take:\n"
                 "   1. You are not connected to a WiFi or Ethernet network. If this is true, your\n"
                 "computer should display an error message indicating this. You need to connect\n"
                 "to a WiFi or Ethernet network in order to connect to the Internet.\n"
                 "   2. You are connected to an internal network, such as a hotel or WiFi\n"
                 "hotspot, and haven't logged into the network. You have to log into the network\n"
                 "before you can access the Internet.\n"
                 "   3. You are already logged into an internal network, but your Internet Service\n"
                 "Provider is blocking ping requests. Contact your Internet Service Provider to see\n"
                 "if they are blocking ping and/or VPN connections at the ISP level."),
              Qt::AlignLeft | Qt::AlignVCenter);
}

void ConnectivityTestReportDlg::noDNS()
{
    // The two placeholders take the build's example site and address macros.
    setAdvice(tr("Your computer does not appear to have a working Domain Name Service (DNS)\n"
                 "server configured.\n"
                 "A DNS server translates domain names (like \"%1\") into IP\n"
                 "addresses (like %2) that computers use.\n"
                 "Please contact your Internet Service Provider to resolve this issue.")
                  .arg(QStringLiteral(OZM_DNS_ADVICE_SITE), QStringLiteral(OZM_DNS_ADVICE_ADDRESS)),
              Qt::AlignLeft | Qt::AlignVCenter);
}

void ConnectivityTestReportDlg::allIsOk()
{
    setAdvice(tr("<span style=\"color: #23702B;\">There is no visible problem with your network.</span>"),
              Qt::AlignCenter);
}

void ConnectivityTestReportDlg::display()
{
    // The state is reset before the dialog is docked into the Help tab, and the labels are filled
    // before it appears.
    hMainHelp.state = 0;
    updateLabels();
    hMainHelp.dock(this);
    OZDialog::display();
}

void ConnectivityTestReportDlg::on_wifiEnablingButton_clicked()
{
    // Disabled until a later refresh finds the adapter still off, so one click sends one request.
    ui.wifiEnablingButton->setEnabled(false);
    emit activateWireless();
}

void ConnectivityTestReportDlg::on_sendReportButton_clicked()
{
    // Hands over the same shared results the dialog shows, then closes.
    emit sendReport(results);
    close();
}

void ConnectivityTestReportDlg::on_cancelButton_clicked()
{
    hMainHelp.restoreTab();
    close();
}

void ConnectivityTestReportDlg::showEvent(QShowEvent* event)
{
    setWindowTitle(OZDialog::windowTitle_);
    updateLabels();
    QDialog::showEvent(event);
}

void ConnectivityTestReportDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}
