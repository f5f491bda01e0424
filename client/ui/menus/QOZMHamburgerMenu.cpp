/*
 * Drives the command panel laid over a client window. Every panel shares one relay: its commands
 * go out through the relay, and enabling rules and activation state come back through it to every
 * panel. The button for the window the panel lies over stays disabled whatever the relay says.
 * Event filters on the buttons and labels set a "focused" style property on hover and focus.
 * Clicks on the close and status icons are passed on to their buttons. Every command hides the
 * panel after sending its signal.
 */
#include "client/ui/menus/QOZMHamburgerMenu.h"

#include "client/i18n/ImageCache.h"
#include "client/ui/widgets/HideOnReleaseFilter.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"

#include <QKeyEvent>
#include <QStyle>

namespace {

// The windows that carry a panel, by object name; index i is opened by the i-th own button.
const QStringList WindowNames{"Status", "Settings", "Usage", "Account", "MainHelp", "About"};

// How one activation state looks: the activate button's text, translated in the "TrayIcon"
// context, its icon, and the status pixmap.
struct StateLook
{
    const char* text;
    const char* icon;
    const char* status;
};

// Indexed directly by the state value, so the rows follow the order of the states from
// Disconnected to Activated.
const StateLook StateLooks[] = {
    {"Activate", ":/Images/ActivateIcon.png", ":/Images/trayDisconnected.png"},
    {"Activate", ":/Images/ActivateIcon.png", ":/Images/traySecure.png"},
    {"Activate", ":/Images/ActivateIcon.png", ":/Images/trayDeactivated.png"},
    {"Stop activating", ":/Images/DeactivateIcon.png", ":/Images/trayTransition.png"},
    {"Deactivate", ":/Images/DeactivateIcon.png", ":/Images/trayActivated.png"},
};

} // namespace

QOZMHamburgerMenu::QOZMHamburgerMenu(QWidget* parent)
    : QWidget(parent)
{
    m_ui.setupUi(this);
    m_relay = QOZMHamburgerMenuSignalHandler::inst();
    connectSignals();
    disableOwnWindowButton();
    // These buttons stay disabled until the relay reports, through the enabling slots, that they
    // may be used.
    for (QPushButton* button : {m_ui.btnAccount, m_ui.btnStatus, m_ui.btnUsage, m_ui.btnSettings, m_ui.btnHelp})
        button->setEnabled(false);
    // These widgets feed eventFilter, which handles hover and focus styling and the icon-click
    // forwarding.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_ui.btnAbout, m_ui.btnAccount, m_ui.btnActivateHmbrgr, m_ui.btnClose_Text,
                                         m_ui.lbClose_Icon, m_ui.btnHelp, m_ui.btnQuit, m_ui.btnSettings,
                                         m_ui.btnStatus, m_ui.btnUsage, m_ui.iconStatusHmenu, m_ui.wgetStatus})
        widget->installEventFilter(this);
    m_ui.transparent_space->installEventFilter(new HideOnReleaseFilter(this, this));
}

void QOZMHamburgerMenu::connectSignals()
{
    auto* relay = m_relay.data();
    using Relay = QOZMHamburgerMenuSignalHandler;
    // A click on Close goes out to the relay. The relay's closeAllMenus then hides every panel
    // connected to it, not only this one.
    connect(m_ui.btnClose_Text, &QPushButton::clicked, this, &QOZMHamburgerMenu::closeAllMenus);
    connect(relay, &Relay::closeAllMenus, this, &QWidget::hide);
    connect(this, &QOZMHamburgerMenu::closeAllMenus, relay, &Relay::closeAllMenus);
    connect(this, &QOZMHamburgerMenu::hmbrgrAbout, relay, &Relay::hmbrgrAbout);
    connect(this, &QOZMHamburgerMenu::hmbrgrHelp, relay, &Relay::hmbrgrHelp);
    connect(this, &QOZMHamburgerMenu::hmbrgrAccount, relay, &Relay::hmbrgrAccount);
    connect(this, &QOZMHamburgerMenu::hmbrgrSettings, relay, &Relay::hmbrgrSettings);
    connect(this, &QOZMHamburgerMenu::hmbrgrUsage, relay, &Relay::hmbrgrUsage);
    connect(this, &QOZMHamburgerMenu::hmbrgrStatus, relay, &Relay::hmbrgrStatus);
    connect(this, &QOZMHamburgerMenu::hmbrgrActivate, relay, &Relay::hmbrgrActivate);
    connect(this, &QOZMHamburgerMenu::hmbrgrDeactivate, relay, &Relay::hmbrgrDeactivate);
    connect(this, &QOZMHamburgerMenu::hmbrgrCancelActivate, relay, &Relay::hmbrgrCancelActivate);
    connect(this, &QOZMHamburgerMenu::hmbrgrQuit, relay, &Relay::hmbrgrQuit);
    connect(relay, &Relay::requestDisableAllMenus, this, &QOZMHamburgerMenu::disableAllMenus);
    connect(relay, &Relay::requestEnableAllMenus, this, &QOZMHamburgerMenu::enableAllMenus);
    connect(relay, &Relay::requestEnableErrorSuitableMenus, this, &QOZMHamburgerMenu::enableErrorSuitableMenus);
    connect(relay, &Relay::setAccountMenuEnabled, this, &QOZMHamburgerMenu::setAccountMenuEnabled);
    connect(relay, &Relay::setCanDeactivate, this, &QOZMHamburgerMenu::setCanDeactivate);
    connect(relay, &Relay::setInitializationDependentMenusEnabled, this,
            &QOZMHamburgerMenu::setInitializationDependentMenusEnabled);
    connect(relay, &Relay::onHmbrgrMenuActStateChngd, this, &QOZMHamburgerMenu::onHmbrgrMenuActStateChngd);
}

QPushButton* QOZMHamburgerMenu::ownButton() const
{
    // The parent's object name picks the button. For example, a parent named "Usage" gives index
    // 2, which is btnUsage. With no parent, or a name not in the list, there is no own button.
    const int window = parentWidget() ? WindowNames.indexOf(parentWidget()->objectName()) : -1;
    switch (window) {
    case 0:
        return m_ui.btnStatus;
    case 1:
        return m_ui.btnSettings;
    case 2:
        return m_ui.btnUsage;
    case 3:
        return m_ui.btnAccount;
    case 4:
        return m_ui.btnHelp;
    case 5:
        return m_ui.btnAbout;
    default:
        return nullptr;
    }
}

// The account window's own button is left to the account rules.
void QOZMHamburgerMenu::disableOwnWindowButton()
{
    QPushButton* own = ownButton();
    if (own && own != m_ui.btnAccount)
        own->setEnabled(false);
}

void QOZMHamburgerMenu::setUnlessOwn(QPushButton* button, bool enabled)
{
    // The own button stays disabled whatever the relay asks for.
    if (button != ownButton())
        button->setEnabled(enabled);
}

void QOZMHamburgerMenu::setDefaultFocus()
{
    m_ui.btnClose_Text->setFocus();
}

void QOZMHamburgerMenu::onHmbrgrMenuActStateChngd(ActivationState state)
{
    // The state is stored even for Deactivating, so a click during deactivation does nothing.
    m_state = state;
    if (state == Deactivating) {
        m_ui.btnActivateHmbrgr->setVisible(false);
        return;
    }
    m_ui.btnActivateHmbrgr->setVisible(true);
    // States outside the range Disconnected to Activated keep the current look, and their index
    // into StateLooks is never read.
    if (state < Disconnected || state > Activated)
        return;
    const StateLook& look = StateLooks[state];
    m_ui.btnActivateHmbrgr->setText(QCoreApplication::translate("TrayIcon", look.text));
    m_ui.btnActivateHmbrgr->setIcon(QIcon(QString::fromLatin1(look.icon)));
    m_ui.iconStatusHmenu->setPixmap(
        ImageCache::loadPixmap(QString::fromLatin1(look.status), m_ui.iconStatusHmenu->size()));
}

void QOZMHamburgerMenu::setInitializationDependentMenusEnabled(bool enabled)
{
    for (QPushButton* button : {m_ui.btnStatus, m_ui.btnUsage, m_ui.btnHelp})
        setUnlessOwn(button, enabled);
}

void QOZMHamburgerMenu::setAccountMenuEnabled(bool enabled)
{
    for (QPushButton* button : {m_ui.btnAccount, m_ui.btnSettings})
        setUnlessOwn(button, enabled);
}

void QOZMHamburgerMenu::enableAllMenus()
{
    // Only the always-available commands are turned on here. Status, Usage, Help, Account and
    // Settings follow their own enabling slots.
    for (QPushButton* button : {m_ui.btnActivateHmbrgr, m_ui.btnAbout, m_ui.btnQuit})
        button->setEnabled(true);
    disableOwnWindowButton();
}

void QOZMHamburgerMenu::disableAllMenus()
{
    // The button look resets to Disconnected before the buttons are disabled.
    onHmbrgrMenuActStateChngd(Disconnected);
    for (QPushButton* button : {m_ui.btnActivateHmbrgr, m_ui.btnStatus, m_ui.btnSettings, m_ui.btnUsage, m_ui.btnHelp,
                                m_ui.btnAbout, m_ui.btnQuit})
        button->setEnabled(false);
}

void QOZMHamburgerMenu::enableErrorSuitableMenus()
{
    onHmbrgrMenuActStateChngd(Disconnected);
    // After an error only Quit stays usable.
    for (QPushButton* button : {m_ui.btnAbout, m_ui.btnAccount, m_ui.btnActivateHmbrgr, m_ui.btnHelp, m_ui.btnSettings,
                                m_ui.btnStatus, m_ui.btnUsage})
        button->setEnabled(false);
    m_ui.btnQuit->setEnabled(true);
}

void QOZMHamburgerMenu::setCanDeactivate(bool canDeactivate)
{
    // Both the activate button and Quit are shown only while deactivation is allowed.
    m_canDeactivate = canDeactivate;
    m_ui.btnActivateHmbrgr->setVisible(canDeactivate);
    m_ui.btnQuit->setVisible(canDeactivate);
}

void QOZMHamburgerMenu::on_btnActivateHmbrgr_clicked()
{
    switch (m_state) {
    // The click maps the state to a command: idle states activate, Activated deactivates,
    // Activating cancels, and Deactivating sends nothing. The panel hides in every case.
    case Disconnected:
    case StateSecure:
    case Deactivated:
        emit hmbrgrActivate();
        break;
    case Activated:
        emit hmbrgrDeactivate();
        break;
    case Activating:
        emit hmbrgrCancelActivate();
        break;
    case Deactivating:
        break;
    }
    hide();
}

void QOZMHamburgerMenu::on_btnStatus_clicked()
{
    emit hmbrgrStatus();
    hide();
}

void QOZMHamburgerMenu::on_btnUsage_clicked()
{
    emit hmbrgrUsage();
    hide();
}

void QOZMHamburgerMenu::on_btnSettings_clicked()
{
    emit hmbrgrSettings();
    hide();
}

void QOZMHamburgerMenu::on_btnAccount_clicked()
{
    emit hmbrgrAccount();
    hide();
}

void QOZMHamburgerMenu::on_btnHelp_clicked()
{
    emit hmbrgrHelp();
    hide();
}

void QOZMHamburgerMenu::on_btnAbout_clicked()
{
    emit hmbrgrAbout();
    hide();
}

void QOZMHamburgerMenu::on_btnQuit_clicked()
{
    emit hmbrgrQuit();
    hide();
}

// Style sheets react to "focused"; a dynamic property takes effect only after a re-polish.
void QOZMHamburgerMenu::setFocused(QWidget* widget, bool on)
{
    widget->setProperty("focused", on ? "on" : "off");
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void QOZMHamburgerMenu::hoverEntered(QWidget* widget)
{
    // The status row handles btnStatus's hover, so the button's own Enter and Leave events are
    // ignored.
    if (widget == m_ui.btnStatus)
        return;
    // Hovering anywhere on the status row highlights the row and the button together and moves
    // focus to the button, but only while it is enabled.
    if (widget == m_ui.wgetStatus) {
        if (m_ui.btnStatus->isEnabled()) {
            setFocused(m_ui.wgetStatus, true);
            setFocused(m_ui.btnStatus, true);
            m_ui.btnStatus->setFocus();
        }
        return;
    }
    // Disabled widgets get neither the highlight nor focus.
    if (widget->isEnabled()) {
        setFocused(widget, true);
        widget->setFocus();
    }
}

void QOZMHamburgerMenu::hoverLeft(QWidget* widget)
{
    if (widget == m_ui.btnStatus)
        return;
    // Leaving the row clears the highlight from both the row and its button.
    if (widget == m_ui.wgetStatus)
        setFocused(m_ui.btnStatus, false);
    setFocused(widget, false);
}

bool QOZMHamburgerMenu::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const bool on = event->type() == QEvent::FocusIn;
        setFocused(widget, on);
        // When btnStatus gains or loses focus, its row's style follows.
        if (widget == m_ui.btnStatus)
            setFocused(m_ui.wgetStatus, on);
        break;
    }
    case QEvent::Enter:
        hoverEntered(widget);
        break;
    case QEvent::Leave:
        hoverLeft(widget);
        break;
    // The close icon and the status icon are labels, so a press on either is turned into a click
    // on the matching button.
    case QEvent::MouseButtonPress:
        if (widget == m_ui.lbClose_Icon)
            m_ui.btnClose_Text->click();
        else if (widget == m_ui.iconStatusHmenu)
            m_ui.btnStatus->click();
        break;
    default:
        break;
    }
    // Events are not consumed: each one still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

void QOZMHamburgerMenu::showEvent(QShowEvent* event)
{
    // The relay learns the panel's visibility before aboutToShow and aboutToHide go out.
    m_relay->setMenuShown(true);
    emit aboutToShow();
    QWidget::showEvent(event);
}

void QOZMHamburgerMenu::hideEvent(QHideEvent* event)
{
    m_relay->setMenuShown(false);
    emit aboutToHide();
    QWidget::hideEvent(event);
}

void QOZMHamburgerMenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui.retranslateUi(this);
        // Retranslating wipes the activate button's text, so the look for the stored state is
        // applied again.
        onHmbrgrMenuActStateChngd(m_state);
    }
    QWidget::changeEvent(event);
}
