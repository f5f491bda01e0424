/*
 * Drives the status window from the activation state the client pushes in and from the backend's
 * network reports. setActivationState and updateState turn the state into a banner page of swTop,
 * and on_swTop_currentChanged keeps the bottom button in step through BottomPageOf. Secure and
 * Deactivated are decided again on each update from whether the local connection is secured; the
 * red unsecure page arms a short timer that plays the warning only if that page is still showing.
 * Four timers share the window: auto-close after a good state, the progress animation while
 * activating, the connected clock and the warning delay.
 */
#include "client/ui/status/Status.h"

#include "client/ui/BrandLogo.h"
#include "client/ui/status/platform/SoundEffectWarningSound.h"
#include "client/ui/status/platform/WarningSound.h"
#include "client/ui/status/platform/WifiNameProbe.h"
#include "client/ui/status/platform/linux/NmWifiNameProbe.h"

#include "client/api/Folders.h"
#include "client/i18n/I18n.h"
#include "client/link/NetworkCtlClient.h"
#include "shared/VpnServer.h"

#include <QCloseEvent>
#include <QDebug>
#include <iterator>

namespace {

// Values are used as swTop page indexes, so this order must match the pages in the form;
// BottomPageOf is indexed the same way.
enum Page {
    PageDeactivated,
    PageActivating,
    PageActivated,
    PageDeactivating,
    PageSecure,
    PageUnsecure,
    PageDisconnected
};
// The bottom button that fits each banner page: Activate, Stop activating or Deactivate.
constexpr int BottomPageOf[] = {0, 1, 2, 2, 0, 0, 0};

constexpr int CloseAfterMs = 5000;
// The bar steps by 1 every 140 ms up to 80, which takes 11.2 s, then every 400 ms, so the last 20
// steps take 8 s more.
constexpr int ProgressFirstMs = 140;
constexpr int ProgressSlowMs = 400;
constexpr int ProgressSlowFrom = 80;
constexpr int WifiNameWaitMs = 3000;

const QString NormalColour = QStringLiteral("color: #6D6F71");
const QString AlarmColour = QStringLiteral("color: #D6002D");
const QString SoundFile = QStringLiteral("/Cyberia-Mach_New-7660_hifi.wav");

// The good states are the ones an automatically shown window closes itself after.
bool isGoodState(ActivationState state)
{
    return state == Activated || state == StateSecure;
}

// Pads to at least two digits: 5 gives "05", while 100 keeps all three.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString locationToText(const QString& text, bool wrap)
{
    if (text.isNull())
        return QStringLiteral("Identifying");
    if (text.isEmpty())
        return QStringLiteral("Unknown");
    return wrap ? QStringLiteral("<pre>") + text + QStringLiteral("</pre>") : text;
}

Status::Status(QWidget* parent, std::unique_ptr<WifiNameProbe> wifiNameProbe,
               std::unique_ptr<WarningSound> warningSound)
    : OZDialog(parent)
    , m_wifiNameProbe(wifiNameProbe ? std::move(wifiNameProbe) : std::make_unique<NmWifiNameProbe>())
    , m_warningSound(warningSound ? std::move(warningSound)
                                  : std::make_unique<SoundEffectWarningSound>(Folders::app_folder + SoundFile))
{
    m_ui.setupUi(this);
    // CustomizeWindowHint turns off the default decorations, so only the title and the close
    // button remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The network's name comes from the air: whatever it holds is shown as it is.
    m_ui.lbSSID->setTextFormat(Qt::PlainText);
    m_ui.swTop->setAdjustSizeToVisibleChild(false);
    m_closeTimer.setObjectName(QStringLiteral("closeTimer"));
    // Restarted by every good-state update, so the 5000 ms count from the last one.
    m_closeTimer.setSingleShot(true);
    m_progressTimer.setObjectName(QStringLiteral("progressTimer"));
    m_timeConnectedTimer.setObjectName(QStringLiteral("timeConnectedTimer"));
    m_timeConnectedTimer.setInterval(1000);
    m_soundTimer.setObjectName(QStringLiteral("soundTimer"));
    m_soundTimer.setSingleShot(true);
    m_soundTimer.setInterval(200);
    // The connected-time rows stay hidden until the state changes into Activated.
    m_ui.lbTimeConnected->hide();
    m_ui.lbTimeConnectionCapt->hide();
    m_ui.lineUnderSecurity->hide();
    // Without the backend's network reports the window still shows its states.
    if (NetworkCtlClient* const network = NetworkCtlClient::inst())
        connect(network, &NetworkCtlClient::localConnectionIsChanged, this, qOverload<>(&Status::updateState));
    connect(&m_closeTimer, &QTimer::timeout, this, &Status::closeIfMust);
    connect(&m_progressTimer, &QTimer::timeout, this, &Status::progressBarAnimation);
    connect(&m_timeConnectedTimer, &QTimer::timeout, this, &Status::onTimeConnectedTick);
    connect(&m_soundTimer, &QTimer::timeout, this, &Status::playSound);
    moveToCenter();
    updateUi();
}

Status::~Status() = default;

void Status::updateUi()
{
    setWindowTitle(OZDialog::windowTitleShort_ + tr(" - Status"));
    updateState(m_state);
    updateLocation();
    updateServer();
    updateSsid();
}

void Status::display()
{
    // A window the user already opened stays counted as manual; showEvent reads this flag to set
    // m_shownByManualClick.
    m_lastDisplayAutomatic = !m_shownByManualClick;
    displayUnasked();
}

void Status::displayByManualClick()
{
    m_shownByManualClick = true;
    m_lastDisplayAutomatic = false;
    OZDialog::display();
}

void Status::setActivationState(ActivationState state)
{
    // The clock restarts only on a real change into Activated; a repeated Activated keeps
    // counting, and any other new state hides it.
    if (state != m_state) {
        if (state == Activated)
            showTimeConnectedFromNow();
        else
            hideTimeConnected();
    }
    // updateState runs before m_state is assigned, so its repeat check compares against the
    // previous state.
    updateState(state);
    m_state = state;
    adjustSize();
}

void Status::updateState()
{
    updateState(m_state);
}

void Status::updateState(ActivationState state)
{
    // A repeat never reopens the window below; for a repeat m_state already equals state, so
    // skipping the assignment loses nothing.
    const bool repeat = state == m_state && (state == StateSecure || state == Activating || state == Activated);
    if (!repeat)
        m_state = state;
    // The red colour is reset on every update; only the unsecure branch sets it again.
    setSecurityRowsColour(NormalColour);
    // Secure and Deactivated swap freely: called with Deactivated while the network reports a
    // secured connection, the Secure page is shown.
    if (m_state == StateSecure || m_state == Deactivated) {
        const NetworkCtlClient* const network = NetworkCtlClient::inst();
        m_state = network && network->isConnectionSecured() ? StateSecure : Deactivated;
    }

    // While Activated the location and address seen are the VPN's, hence the "Virtual" captions.
    const bool virtualPlace = m_state == Activated;
    m_ui.lbLocationCapt->setText(virtualPlace ? tr("Virtual Location") : tr("Location"));
    m_ui.lbIpAddressCapt->setText(virtualPlace ? tr("Virtual IP Address") : tr("IP Address"));
    m_ui.hiLocation->setHelpCaption(virtualPlace ? tr("Virtual Location and Virtual IP Address")
                                                 : tr("Location and IP Address"));

    // Leaving Activating fills the bar and marks it for reset; coming back restarts it from 0 at
    // 140 ms, while repeated Activating updates leave it running.
    if (m_state != Activating) {
        if (m_progressTimer.isActive()) {
            m_ui.progressBar_2->setValue(100);
            m_progressTimer.stop();
            m_progressNeedsReset = true;
        }
    } else if (m_progressNeedsReset) {
        m_ui.progressBar_2->setMaximum(100);
        m_ui.progressBar_2->setValue(0);
        m_progressTimer.start(ProgressFirstMs);
        m_progressNeedsReset = false;
    }

    switch (m_state) {
    case StateSecure:
        m_ui.swTop->setCurrentIndex(PageSecure);
        showServerRow(false);
        updateTypeOfNetworkConnectionLabel();
        readWifiName();
        updateSsid();
        break;
    case Deactivated:
        updateDeactivatedState();
        break;
    case Activating:
        m_ui.swTop->setCurrentIndex(PageActivating);
        break;
    case Activated:
        m_ui.swTop->setCurrentIndex(PageActivated);
        m_ui.lbSecurity->setText(tr("256-bit VPN encryption"));
        readWifiName();
        updateSsid();
        break;
    case Deactivating:
        m_ui.swTop->setCurrentIndex(PageDeactivating);
        break;
    // Covers Disconnected and any other state value.
    default:
        m_ui.swTop->setCurrentIndex(PageDisconnected);
        showServerRow(false);
        cleanSsid();
        updateTypeOfNetworkConnectionLabel();
        break;
    }

    // Each new state except Secure brings the window up, but only once the welcome dialog has
    // closed and notBlinkVudevo_ is unset.
    if (m_welcomeClosed && m_state != StateSecure && !repeat && !OZDialog::notBlinkVudevo_)
        display();
    // Only an automatically shown, visible window schedules its own close.
    if (!m_shownByManualClick && !isHidden() && !isMinimized() && isGoodState(m_state))
        m_closeTimer.start(CloseAfterMs);
}

// The red page sounds its warning only when it is entered, not when it is
// drawn again for the same network.
void Status::updateDeactivatedState()
{
    NetworkCtlClient* const network = NetworkCtlClient::inst();
    WirelessSecurity security = SecurityUnknown;
    if (network)
        network->getWifiStatus(m_wifiName, security);
    else
        cleanSsid();
    // None, WEP and WPA count as insecure; without a backend the security stays unknown and the
    // plain Deactivated page is shown.
    if (security == SecurityNone || security == SecurityWEP || security == SecurityWPA) {
        setSecurityRowsColour(AlarmColour);
        const int previousPage = m_ui.swTop->currentIndex();
        m_ui.swTop->setCurrentIndex(PageUnsecure);
        showServerRow(false);
        network->getWifiStatus(m_wifiName, security);
        updateTypeOfNetworkConnectionLabel();
        updateSsid();
        // Leaving the red page within 200 ms silences the warning, because playSound checks the
        // page again.
        if (previousPage != PageUnsecure)
            m_soundTimer.start();
        return;
    }
    m_ui.swTop->setCurrentIndex(PageDeactivated);
    showServerRow(false);
    updateTypeOfNetworkConnectionLabel();
}

void Status::playSound()
{
    // The window is brought up before the tone so the user sees why it sounds.
    if (m_ui.swTop->currentIndex() != PageUnsecure)
        return;
    display();
    m_warningSound->play();
}

void Status::closeIfMust()
{
    // Checked again at timeout, since the user may have opened the window or the state may have
    // changed during the 5000 ms.
    if (!m_shownByManualClick && isGoodState(m_state))
        close();
}

void Status::progressBarAnimation()
{
    const int value = m_ui.progressBar_2->value();
    // The interval changes once, when the bar reaches 80; after that each tick takes 400 ms.
    if (value == ProgressSlowFrom)
        m_progressTimer.setInterval(ProgressSlowMs);
    m_ui.progressBar_2->setValue(value + 1);
}

void Status::onTimeConnectedTick()
{
    // The count is total seconds: 3725 is shown as 01:02:05.
    ++m_secondsConnected;
    m_ui.lbTimeConnected->setText(QStringLiteral("%1:%2:%3")
                                      .arg(twoDigits(m_secondsConnected / 3600),
                                           twoDigits((m_secondsConnected / 60) % 60),
                                           twoDigits(m_secondsConnected % 60)));
}

void Status::showTimeConnectedFromNow()
{
    // The immediate tick raises the count to 1, so the label reads 00:00:01 at once.
    m_secondsConnected = 0;
    onTimeConnectedTick();
    m_ui.lbTimeConnected->show();
    m_ui.lbTimeConnectionCapt->show();
    m_ui.lineUnderSecurity->show();
    m_timeConnectedTimer.start();
}

void Status::hideTimeConnected()
{
    m_ui.lbTimeConnected->hide();
    m_ui.lbTimeConnectionCapt->hide();
    m_ui.lineUnderSecurity->hide();
    m_timeConnectedTimer.stop();
}

void Status::updateTypeOfNetworkConnectionLabel()
{
    const NetworkCtlClient* const network = NetworkCtlClient::inst();
    // Without a backend the type is unknown, which the label localizes like any other type.
    m_connectionType =
        network ? network->typeOfNetworkConnection() : NetworkCtlClient::CONNECTION_UNKNOWN_CONNECTION_TYPE;
    m_ui.lbSecurity->setText(I18n::getLocalizeTypeOfNetworkConnection(m_connectionType));
    // Redraws the name row so a wired connection shows "Wired" instead of the kept name.
    if (!m_wifiName.isEmpty())
        updateSsid();
}

// Takes only the name from the backend's report; the security it returns is dropped here.
void Status::readWifiName()
{
    WirelessSecurity security = SecurityUnknown;
    if (const NetworkCtlClient* const network = NetworkCtlClient::inst())
        network->getWifiStatus(m_wifiName, security);
    else
        m_wifiName.clear();
}

// The backend's report may lack the name; then the system is asked, device by
// device, blocking for at most WifiNameWaitMs each.
void Status::updateSsid()
{
    const bool wired = m_connectionType == NetworkCtlClient::CONNECTION_WIRED;
    // A known name is kept, so devices are probed only while it is empty; "undefined" stays when
    // no device yields a name, and wired links skip probing.
    if (m_wifiName.isEmpty() && !wired) {
        m_wifiName = QStringLiteral("undefined");
        const QStringList devices = m_wifiNameProbe->activeDevices();
        for (const QString& device : devices) {
            const QString name = m_wifiNameProbe->networkName(device, WifiNameWaitMs);
            if (!name.isEmpty()) {
                m_wifiName = name;
                break;
            }
        }
    }
    m_ui.lbSSID->setText(wired ? tr("Wired") : m_wifiName);
}

void Status::cleanSsid()
{
    // Emptying the name makes the next updateSsid probe devices again.
    m_wifiName = QString();
    m_ui.lbSSID->clear();
}

void Status::setLocation(const Location& location)
{
    qDebug().noquote() << "Status: [location update] : ip =" << locationToText(location.ip, false)
                       << "description =" << locationToText(location.description, false);
    // While activating, a complete answer is held back to keep the shown location, but a null one,
    // shown as "Identifying", is still taken.
    if (m_state == Activating && !location.ip.isNull() && !location.description.isNull()) {
        qDebug().noquote() << "Status: [location update] : keep current due to ActivationStateActivating"
                           << "ip =" << locationToText(m_locationAddress, false)
                           << "description =" << locationToText(m_locationDescription, false);
        return;
    }
    m_locationAddress = location.ip;
    m_locationDescription = location.description;
    m_locationThird = location.isoCountryCode;
    updateLocation();
    adjustSize();
}

void Status::updateLocation()
{
    // The address is wrapped in <pre> to stay on one line; the description is not.
    m_ui.lbIpAddress->setText(I18n::localizeLocation(locationToText(m_locationAddress, true)));
    m_ui.lbLocation->setText(I18n::localizeLocation(locationToText(m_locationDescription, false)));
}

void Status::setActivatingServer(const VpnServer& server)
{
    setActivatingServer(server.name);
}

void Status::setActivatingServer(const QString& server)
{
    m_activatingServer = server;
    updateServer();
    adjustSize();
}

void Status::updateServer()
{
    m_ui.lbServer->setText(m_activatingServer);
    // Shows "..." until a server name has been set.
    m_ui.lbConnecting->setText(tr("Connecting to secure server in %1")
                                   .arg(m_activatingServer.isEmpty() ? QStringLiteral("...") : m_activatingServer));
}

void Status::setCanDeactivate(bool can)
{
    // With deactivation not allowed the whole bottom button row is hidden, whatever page it is on.
    m_canDeactivate = can;
    m_ui.swBottom->setVisible(can);
}

void Status::onWelcomeClosed()
{
    // Until this runs, state changes update the window without bringing it up.
    m_welcomeClosed = true;
}

void Status::applyBrandInfo()
{
    applyBrandLogo(m_ui.lbLogoImage);
}

void Status::setSecurityRowsColour(const QString& style)
{
    for (QLabel* label : {m_ui.lbSSID, m_ui.lbLocation, m_ui.lbIpAddress, m_ui.lbSecurity})
        label->setStyleSheet(style);
}

void Status::showServerRow(bool show)
{
    m_ui.lbServerCapt->setVisible(show);
    m_ui.lbServer->setVisible(show);
}

void Status::on_btnActivate_clicked()
{
    emit activate();
}

void Status::on_btnDeactivate_clicked()
{
    // After the user stops the VPN, the client is told to stop showing this window by itself.
    emit deactivate();
    emit disableStatusShowing();
}

void Status::on_btnCancelActivate_clicked()
{
    emit cancelActivate();
    emit disableStatusShowing();
}

void Status::on_swTop_currentChanged(int index)
{
    // The bounds check covers index -1 and any page beyond the table.
    if (index >= 0 && index < int(std::size(BottomPageOf)))
        m_ui.swBottom->setCurrentIndex(BottomPageOf[index]);
}

void Status::closeEvent(QCloseEvent* event)
{
    // A user-opened window counts as automatic again once closed; closing on Secure stops
    // auto-showing, closing during activation keeps it on.
    m_shownByManualClick = false;
    if (m_state == StateSecure)
        emit disableStatusShowing();
    else if (m_state == Activating || m_state == Activated)
        emit enableStatusShowing();
    event->accept();
}

void Status::showEvent(QShowEvent* event)
{
    // Derived from the last display call, so a show triggered by display() after
    // displayByManualClick still counts as manual.
    m_shownByManualClick = !m_lastDisplayAutomatic;
    OZDialog::showEvent(event);
}

void Status::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi resets only the form's texts; updateUi rewrites those set in code, such as
        // captions and the server line.
        m_ui.retranslateUi(this);
        updateUi();
    }
    OZDialog::changeEvent(event);
}
