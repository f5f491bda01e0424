/*
 * Drives the single welcome window from inst(), whose two stacked widgets hold the setup, sign-in,
 * device, activation and error pages. Callers ask for screens through showScreen. It checks the
 * screen and its argument count, lets a disconnection override most screens, fills the pages
 * through fillScreen and its helpers, and leaves it to display whether the window comes up.
 * setActivationState and showActivation map the VPN activation state onto screens, and
 * onSubscriptionUpdate tracks metered traffic for the configured screen. Timers close the window
 * after a delay, start activation on their own and drive the progress bars.
 */
#include "client/app/Welcome.h"

#include "client/api/Config.h"
#include "client/api/Folders.h"
#include "client/api/account/EmailValidator.h"
#include "client/api/account/MeteredSubscription.h"
#include "client/api/brand/coBranding.h"
#include "client/api/host/SystemFunctions.h"
#include "client/i18n/SharedTexts.h"
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"
#include "shared/AppConstants.h"
#include "shared/VpnServer.h"
#include "ui_Welcome.h"

#include <QCloseEvent>
#include <QDir>
#include <QMetaEnum>
#include <QRegExpValidator>
#include <QStyle>

namespace {

// Counted by every screen change that may bring the window up; goes on at 1
// after its top so that it never reads "nothing shown yet" again.
qint32 displayCounter = 0;

// Remaining metered quota, in bytes, at or below which traffic counts as low; below it, the
// configured screen offers the no-thanks choice instead of moving on.
const qint64 TrafficLowLimit = 500000000;
// Delay after which the configured screen fires readyToActivateTriggered by itself.
const int AutoTransferMs = 4000;
// Longest device name the field accepts; the limit message quotes the same number.
const int DeviceNameLimit = 50;

// Fewest arguments showScreen demands per screen, matching the highest position the fill code
// reads with at(). Example: ScreenExpired reads positions 1 to 3, so it needs 4.
int requiredArguments(Welcome::ScreenType screen)
{
    switch (screen) {
    case Welcome::ScreenError:
        return 1;
    case Welcome::ScreenForgotPasswordMessage:
    case Welcome::ScreenPasswordError:
    case Welcome::ScreenCommonError:
    case Welcome::ScreenSubscriptionError:
    case Welcome::UpdateErrorTextOnPreviousScreen:
    case Welcome::ScreenBackendServiceError:
        return 2;
    case Welcome::ScreenExpired:
        return 4;
    default:
        return 0;
    }
}

bool isKnownScreen(int screen)
{
    return screen > Welcome::ScreenNone && screen < Welcome::SIZE && screen != 3;
}

// Reads the flags either as a stored ErrorOptions or as an integer of bits. A missing or
// non-numeric value gives no flags, which hides the retry and buy buttons.
Welcome::ErrorOptions errorOptions(const QList<QVariant>& args, int position)
{
    if (args.size() <= position)
        return {};
    const QVariant& value = args.at(position);
    if (value.userType() == qMetaTypeId<Welcome::ErrorOptions>())
        return value.value<Welcome::ErrorOptions>();
    bool ok = false;
    const int bits = value.toInt(&ok);
    return ok ? Welcome::ErrorOptions(bits) : Welcome::ErrorOptions();
}

QString stringAt(const QList<QVariant>& args, int position)
{
    return args.size() > position ? args.at(position).toString() : QString();
}

// A shorter list gives fallback, so optional trailing arguments may be left off.
bool boolAt(const QList<QVariant>& args, int position, bool fallback)
{
    return args.size() > position ? args.at(position).toBool() : fallback;
}

} // namespace

// Creates the window, without a parent, on the first call and again after any deletion.
Welcome* Welcome::inst()
{
    static QPointer<Welcome> window;
    if (!window)
        window = new Welcome;
    return window;
}

Welcome::Welcome(QWidget* parent)
    : OZDialog(parent)
    , m_ui(new Ui::Welcome)
    , m_closeDelayTimer(this)
    , m_autoTransferTimer(this)
    , m_progressTimer(new QTimer(this))
{
    m_closeDelayTimer.setObjectName(QStringLiteral("closeDelayTimer"));
    m_autoTransferTimer.setObjectName(QStringLiteral("autoTransferTimer"));
    m_progressTimer->setObjectName(QStringLiteral("progressTimer"));
    // Lets ErrorOptions travel inside a QVariant argument list; errorOptions checks for this type
    // id.
    qRegisterMetaType<Welcome::ErrorOptions>("Welcome::ErrorOptions");
    registerSubscriptionPointer();
    m_ui->setupUi(this);
    setWindowFlags(Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    m_ui->leSorryDevLengthReached->hide();
    // The first screen shows before the service was asked anything: nothing
    // has failed yet.
    setServiceReachable(true);
    connect(m_ui->btnCloseCommonError, &QPushButton::clicked, this, &Welcome::close);
    // Both run before any input, so the title, the limit text and the disabled register button are
    // right from the start.
    updateUi();
    onRegisterDeviceEditChange();
    connect(m_ui->stackedWidget, &QStackedWidget::currentChanged, this, &Welcome::onStackedWidgetCurrentChanged);
    // Queued, so that the size follows the page once its own entry has run.
    for (QOZMStackedWidget* stack : {m_ui->stackedWidget, m_ui->topLevelStackedWidget})
        connect(stack, &QStackedWidget::currentChanged, this, &Welcome::onQOZMStackedWidgetCurrentChanged,
                Qt::QueuedConnection);
    m_ui->privacyTipPanel->hide();
    connect(m_progressTimer, &QTimer::timeout, this, &Welcome::progressBarAnimation);
    m_ui->currentErrorWidget->hide();
    connect(m_ui->privacyTipPanel, &PrivacyTipPanel::privacyTipsClosed, this, &Welcome::onPrivacyTipClose);
    setRandomPrivacyTip();
    adjustSize();
    moveToCenter();
}

// Deleting the window is safe at any time: its timers are members and stop
// with it, and inst()'s guarded pointer forgets it.
Welcome::~Welcome()
{
    delete m_ui;
}

// Replacing the auth data drops every connection from the previous object to this window, so its
// subscription changes stop arriving.
void Welcome::init(QSharedPointer<ClientAuthData>& authData)
{
    if (m_authData)
        disconnect(m_authData.data(), nullptr, this, nullptr);
    m_authData = authData;
    connect(m_authData.data(), &ClientAuthData::subscriptionChanged, this, &Welcome::onSubscriptionUpdate);
}

void Welcome::startInitialOpening()
{
    QOZMHamburgerMenuSignalHandler::inst()->disableAllMenus();
    showScreen(ScreenConfiguring, {});
    m_progressAnimationArmed = true;
    m_ui->expiredFooterLbl_2->setText(WelcomeExpiredFooter());
}

// Second half of start-up, after startInitialOpening. checkEmail refuses every address until the
// validator made here exists. The close and auto-transfer timers become single-shot here.
void Welcome::finishInitialOpening()
{
    m_emailValidator = new EmailValidator(this);
    for (QLineEdit* edit : {m_ui->leDeviceId, m_ui->leEmail, m_ui->leEmail_2, m_ui->leEmail_3, m_ui->lePassword,
                            m_ui->lePasswordConfirm, m_ui->leEnterPassword})
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);

    m_closeDelayTimer.setSingleShot(true);
    m_autoTransferTimer.setSingleShot(true);
    connect(&m_closeDelayTimer, &QTimer::timeout, this, &Welcome::onCloseDelayIsEnd);
    connect(&m_autoTransferTimer, &QTimer::timeout, this, &Welcome::readyToActivateTriggered);

    m_ui->leDeviceId->setMaxLength(DeviceNameLimit);
    m_ui->btnEmail->setEnabled(false);
    m_ui->btnBuy->hide();
    m_ui->trafficSw->hide();
    connect(m_ui->btnTryAgainConfiguring, &QPushButton::clicked, this, &Welcome::askServiceNow);
    m_ui->statusStackedWidget->setCurrentIndex(1);

    for (QLineEdit* edit : {m_ui->leDeviceId, m_ui->lePassword, m_ui->lePasswordConfirm})
        connect(edit, &QLineEdit::textChanged, this, &Welcome::onRegisterDeviceEditChange);

    connect(m_ui->btnCloseExpired, &QPushButton::clicked, this, &Welcome::close);
    for (QPushButton* button : {m_ui->btnBackToEmail, m_ui->btnNoThanks_2})
        connect(button, &QPushButton::clicked, this, &Welcome::backToEmail);
    for (QPushButton* button : {m_ui->btnBuy, m_ui->btnBuy_6, m_ui->btnBuy_7})
        connect(button, &QPushButton::clicked, this, &Welcome::buy);
    for (QPushButton* button : {m_ui->forgotPasswordBtn, m_ui->forgotPasswordBtn_2})
        connect(button, &QPushButton::clicked, this, &Welcome::forgotPassword);
    connect(m_ui->btnBuy_4, &QPushButton::clicked, this, &Welcome::onBtnBuy4TopUpNow);
    for (QPushButton* button : {m_ui->btnActivate_2, m_ui->btnContinue_3})
        connect(button, &QPushButton::clicked, this, &Welcome::readyToActivateTriggered);
    connect(m_ui->leEmail, &QLineEdit::returnPressed, m_ui->btnEmail, &QPushButton::click);
    connect(m_ui->welcomeWidget, &WelcomeWidget::quickStartActivated, this, &Welcome::quickStartActivated);

    QOZMHamburgerMenuSignalHandler::inst()->enableAllMenus();
    QCoreApplication::processEvents();
}

// With no brand image, the logo set in the designer stays.
void Welcome::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        m_ui->lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void Welcome::setServiceReachable(bool reachable)
{
    m_ui->lbServiceUnreachable->setVisible(!reachable);
    m_ui->btnTryAgainConfiguring->setVisible(!reachable);
}

void Welcome::setRandomPrivacyTip()
{
    m_ui->privacyTipPanel->setRandomPrivacyTip();
    adjustSize();
}

// Register needs a non-blank device name and a password, plus a confirmation when
// m_passwordConfirmation is set. Spaces alone count as no name, but they do count as a password.
void Welcome::onRegisterDeviceEditChange()
{
    const bool missing = m_ui->leDeviceId->text().trimmed().isEmpty() || m_ui->lePassword->text().isEmpty()
        || (m_passwordConfirmation && m_ui->lePasswordConfirm->text().isEmpty());
    m_ui->btnRegister->setEnabled(!missing);
}

void Welcome::updateUi()
{
    setWindowTitle(OZDialog::windowTitle_ + tr(" - Welcome"));
    m_ui->leSorryDevLengthReached->setText(
        tr("Device name limit of %1 characters has been reached.").arg(DeviceNameLimit));
}

// The text is trimmed first, and only Acceptable passes, so a half-typed address that the
// validator calls Intermediate fails.
bool Welcome::checkEmail(const QString& email) const
{
    if (!m_emailValidator)
        return false;
    QString text = email.trimmed();
    int position = 0;
    return m_emailValidator->validate(text, position) == QValidator::Acceptable;
}

// Only while the dialog's notBlinkVudevo_ flag is set do these screens change pages without
// display() being called.
bool Welcome::isPopUpSuppressed(ScreenType screen) const
{
    if (!OZDialog::notBlinkVudevo_)
        return false;
    switch (screen) {
    case ScreenConfiguring:
    case ScreenConfigured:
    case ScreenError:
    case ScreenSecured:
    case ScreenReady:
    case ScreenForgotPasswordMessage:
    case ScreenPasswordError:
    case ScreenDisconnected:
    case ScreenExpired:
    case ScreenCommonError:
    case ScreenSubscriptionError:
    case UpdateErrorTextOnPreviousScreen:
        return true;
    default:
        return false;
    }
}

void Welcome::showScreen(ScreenType screen, QList<QVariant> args)
{
    qDebug().noquote() << QStringLiteral("showScreen() screen type is ")
            + QLatin1String(QMetaEnum::fromType<ScreenType>().valueToKey(screen));
    // An unknown screen or a short argument list ends the process through qFatal rather than
    // reading past the list.
    if (!isKnownScreen(screen))
        qFatal("Internal logic error : welcome screen number %d is unknown!", int(screen));
    if (args.size() < requiredArguments(screen))
        qFatal("Internal logic error! Wrong number(%d) of the passed arguments in the Welcome::showScreen(screen=%d)",
               int(args.size()), int(screen));

    // While the user is on a form or a password or expiry page, a disconnection notice does not
    // take the window away; the request is dropped.
    switch (m_currentScreen) {
    case ScreenEmailPrompt:
    case ScreenDevicePrompt:
    case ScreenNewDeviceAdding:
    case ScreenForgotPasswordMessage:
    case ScreenPasswordError:
    case ScreenExpired:
    case ScreenPasswordChangedExternally:
        if (screen == ScreenDisconnected)
            return;
        break;
    default:
        break;
    }
    // After setDisconnectedState(true), every screen but an error-text update or the backend error
    // becomes the disconnected screen. This comes after the guard above, so a ScreenReady asked
    // for on the email page still replaces the form with page_disconnected.
    if (m_disconnected && screen != UpdateErrorTextOnPreviousScreen && screen != ScreenBackendServiceError)
        screen = ScreenDisconnected;

    QWidget* focus = nullptr;
    // When fillScreen returns false, the screen has done its work in place; neither the pop-up nor
    // m_currentScreen changes.
    if (!fillScreen(screen, args, &focus))
        return;

    if (!isPopUpSuppressed(screen))
        display(screen, focus);
    // Recorded even when display kept the window hidden, so setActivationState and the guard above
    // see the page that was filled.
    m_currentScreen = screen;
    if (isScreenSuitableForConnectionDiagnostic(screen))
        emit startConnectionDiagnostic();
}

// Fills the pages of one screen; false when the screen has done all it does
// and the window's screen and pop-up stay as they were.
bool Welcome::fillScreen(ScreenType screen, const QList<QVariant>& args, QWidget** focus)
{
    switch (screen) {
    case ScreenConfiguring:
        showMainPage();
        m_ui->swConfigured->setCurrentIndex(1);
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_configured);
        startProgress(m_ui->progressBar_2, 80);
        return true;
    case ScreenEmailPrompt: {
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_email);
        // A brand's email placeholder goes into both email fields; with none, the fields keep
        // their own.
        const QString placeholder = coBranding::inst()->placeholder_email->getStrData();
        if (!placeholder.isEmpty()) {
            m_ui->leEmail->setPlaceholderText(placeholder);
            m_ui->leEmail_2->setPlaceholderText(placeholder);
        }
        const QString email = stringAt(args, 0);
        m_ui->leEmail->setText(email);
        // The next button is enabled only when the prefilled address already validates.
        m_ui->btnEmail->setEnabled(checkEmail(email));
        *focus = m_ui->leEmail;
        return true;
    }
    case ScreenDevicePrompt:
        fillDevicePrompt(args, focus);
        return true;
    case ScreenNewDeviceAdding:
        showMainPage();
        // Registration goes on outside the window; no inner page is chosen here.
        emit startDeviceRegistrationSignal();
        return true;
    case ScreenConfigured:
        fillConfigured(args);
        return true;
    case ScreenError:
        return fillError(args);
    case ScreenSecured:
        // A pending connection failure stays visible on the secure page, and the close-delay timer
        // starts.
        showMainPage();
        if (!m_ui->lbCurrentError->text().isEmpty())
            m_ui->currentErrorWidget->show();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_secure);
        m_closeDelayTimer.start(CloseDelayMs);
        return true;
    case ScreenReady:
        if (!m_ui->lbCurrentError->text().isEmpty())
            m_ui->currentErrorWidget->show();
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_ready);
        return true;
    case ScreenActivating:
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_connecting);
        startProgress(m_ui->progressBarActivating, 140);
        return true;
    case ScreenActivated:
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_connected);
        // False at position 0 keeps the window open; a missing value lets it close. showActivation
        // passes !m_trafficLow, so a user with low traffic keeps the window.
        if (boolAt(args, 0, true))
            m_closeDelayTimer.start(CloseDelayMs);
        return true;
    case ScreenForgotPasswordMessage:
        // Only an open window shows the message. It goes to the device page's error label when
        // that page is current, otherwise to the password-changed page. A hidden window only
        // resizes.
        if (isVisible()) {
            if (m_ui->stackedWidget->currentWidget() == m_ui->page_device) {
                m_ui->passwordMatchErrorLbl->setText(args.at(1).toString());
                m_ui->passwordMatchErrorLbl->show();
            } else {
                m_ui->lbPasswdChngdExternally->setText(args.at(1).toString());
                m_ui->lbPasswdChngdExternally->show();
                *focus = m_ui->leEnterPassword;
            }
        }
        adjustSize();
        return true;
    case ScreenPasswordError:
        return fillPasswordError(args);
    case ScreenManageDevicesPage:
        fillManageDevices(args);
        return true;
    case ScreenDisconnected:
        m_ui->currentErrorWidget->hide();
        m_ui->label_9->setText(tr("Your device is not connected to the Internet."));
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_disconnected);
        return true;
    case ScreenExpired:
        fillExpired(args);
        return true;
    case ScreenPasswordChangedExternally:
        // Remembered, so later password errors take fillPasswordError's externally-changed branch.
        m_passwordChangedExternally = true;
        m_ui->btnBackToEmail_3->setEnabled(false);
        m_ui->leEnterPassword->clear();
        m_ui->leEnterPassword->setEnabled(true);
        showMainPage();
        m_ui->btnRegister_2->setEnabled(false);
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_password_changed_externally);
        m_ui->leEnterPassword->setFocus(Qt::OtherFocusReason);
        m_ui->lbPasswdChngdExternally->setText(passwordChangedText("Your password was changed."));
        *focus = m_ui->leEnterPassword;
        return true;
    case ScreenCommonError:
    case ScreenSubscriptionError: {
        const QString title = args.at(0).toString();
        const QString text = args.at(1).toString();
        // An empty title leaves just the text, without a leading line break.
        setCommonErrorText(title.isEmpty() ? text : title + "\n" + text);
        fitCommonErrorText();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_commonError);
        return true;
    }
    case UpdateErrorTextOnPreviousScreen:
        updateErrorTextOnPreviousScreen(args.at(0).toString(), args.at(1).toString());
        // Rewrites only labels of the current screen.
        return false;
    case ScreenDeactivating:
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_deactivating);
        return true;
    case ScreenBackendServiceError:
        setCommonErrorText(args.at(0).toString() + "\n" + args.at(1).toString());
        fitCommonErrorText();
        showMainPage();
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_commonError);
        return true;
    default:
        return false;
    }
}

// The window takes the size its layouts ask for, and a wrapped text asks only
// for its height at a width of its own choosing: on this short page the window
// would squeeze the error to a line or two. The label keeps the height its text
// needs at the width the page gives it.
void Welcome::fitCommonErrorText()
{
    QLabel* const label = m_ui->lbCommonError;
    const QMargins margins = m_ui->page_commonError->layout()->contentsMargins();
    // Example: a stacked widget 400 pixels wide with 20-pixel margins on each side asks the label
    // for its height at width 360.
    label->setMinimumHeight(label->heightForWidth(m_ui->stackedWidget->width() - margins.left() - margins.right()));
}

void Welcome::setCommonErrorText(const QString& text)
{
    m_ui->lbCommonError->setText(text);
    // simplified() keeps a multi-line error on one log line.
    qDebug().noquote() << "Welcome: the error page reads:" << text.simplified();
}

void Welcome::showMainPage()
{
    m_ui->topLevelStackedWidget->setCurrentWidget(m_ui->page_main_welcome_page);
}

// Runs once per arming. startInitialOpening arms it, and the next configuring or activating screen
// resets the bar to 0 of 100 and starts the timer every tickMs. Later calls leave the bar and
// timer alone.
void Welcome::startProgress(QProgressBar* bar, int tickMs)
{
    if (!m_progressAnimationArmed)
        return;
    bar->setMaximum(100);
    bar->setValue(0);
    m_progressTimer->start(tickMs);
    m_progressAnimationArmed = false;
}

// With a known change time, the text names that time; otherwise the fallback is translated and
// returned. Without auth data there is no time.
QString Welcome::passwordChangedText(const char* fallback) const
{
    const QDateTime changed = m_authData ? m_authData->oldPasswordTime() : QDateTime();
    if (!changed.isValid())
        return tr(fallback);
    return tr("Incorrect password.<br>Your password was changed on %1,<br>please re-enter your password.")
        .arg(changed.toString(tr("ddd MMM d h:mmap yyyy")));
}

// The email is shown read-only, and an empty device argument falls back to the computer's name.
// The back button is enabled only once the password was validated. The register hint hides for a
// registered device. Focus goes to the first empty field among email, device name and password.
void Welcome::fillDevicePrompt(const QList<QVariant>& args, QWidget** focus)
{
    m_ui->leEmail_2->setText(stringAt(args, 0));
    m_ui->leEmail_2->setEnabled(false);
    const QString device = stringAt(args, 1);
    m_ui->leDeviceId->setText(device.isEmpty() ? ozm::getComputerName() : device);
    showMainPage();
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_device);
    m_ui->btnBackToEmail->setEnabled(m_passwordValidated);
    m_ui->passwordMatchErrorLbl->hide();
    m_ui->lbRegisterYourDevice->setHidden(m_authData && m_authData->isMyDeviceRegistered());
    for (QLineEdit* edit : {m_ui->leEmail_2, m_ui->leDeviceId, m_ui->lePassword})
        if (edit->text().isEmpty()) {
            *focus = edit;
            return;
        }
}

void Welcome::fillConfigured(const QList<QVariant>& args)
{
    // Position 0 says whether the window may close itself (default true); position 1 says whether
    // the traffic switch shows (default false).
    const bool mayClose = boolAt(args, 0, true);
    showMainPage();
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_configured);
    m_ui->swConfigured->setCurrentIndex(0);
    m_ui->trafficSw->setVisible(boolAt(args, 1, false));
    m_ui->widget_no_thanks->hide();
    // A negative m_remainingTraffic means no metered figure, because setTrafficNotification stores
    // only figures of zero or more. Example: 200,000,000 bytes shows no-thanks, and 2,000,000,000
    // starts activation after 4 seconds unless m_autoTransferPrevented asks to skip it once.
    if (m_remainingTraffic < 0) {
        if (mayClose)
            m_closeDelayTimer.start(CloseDelayMs);
    } else if (m_remainingTraffic < TrafficLowLimit) {
        m_ui->widget_no_thanks->show();
    } else if (m_autoTransferPrevented) {
        m_autoTransferPrevented = false;
    } else {
        m_autoTransferTimer.start(AutoTransferMs);
    }
}

bool Welcome::fillError(const QList<QVariant>& args)
{
    const QString text = args.at(0).toString();
    // The wrong-password reply is matched word for word. It only sets the device page's error
    // label and may bring the window up; the screen stays as it was.
    if (text == QLatin1String("Password entered is incorrect")) {
        m_ui->passwordMatchErrorLbl->setText(
            tr("The password you entered does not match our records. Please try again."));
        if (!isPopUpSuppressed(ScreenError))
            display();
        return false;
    }
    // The page left is remembered for going back, except when the error page replaces itself, so
    // repeated errors keep the first page.
    if (m_ui->stackedWidget->currentWidget() != m_ui->page_error)
        m_previousPageIndex = m_ui->stackedWidget->currentIndex();
    showMainPage();
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_error);
    m_ui->lbError->setText(text);
    const ErrorOptions options = errorOptions(args, 1);
    m_ui->tryAgainButton->setVisible(options.testFlag(ErrorOptionRetry));
    m_ui->btnBuy->setVisible(options.testFlag(ErrorOptionBuy));
    return true;
}

bool Welcome::fillPasswordError(const QList<QVariant>& args)
{
    // Position 1 true means three failed attempts. After an external password change, a single
    // failure shows that screen again through a nested showScreen, and false keeps this call from
    // doing more.
    const bool threeTimes = args.at(1).toBool();
    if (m_passwordChangedExternally) {
        if (threeTimes)
            m_ui->stackedWidget->setCurrentWidget(m_ui->page_error_password_3times);
        else
            showScreen(ScreenPasswordChangedExternally, {});
        return false;
    }
    if (m_ui->stackedWidget->currentWidget() != m_ui->page_device)
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_device);
    if (threeTimes) {
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_error_password_3times);
        return true;
    }
    m_ui->leDeviceId->setEnabled(true);
    m_ui->lePassword->setEnabled(true);
    m_ui->passwordMatchErrorLbl->setText(
        passwordChangedText("The password you entered does not match our records. Please try again."));
    m_ui->passwordMatchErrorLbl->show();
    m_ui->lePassword->clear();
    // The service's verdict replaces the frame of the local length check,
    // which would otherwise hide the form's error frame.
    m_ui->lePassword->setStyleSheet(QString());
    // A changed dynamic property does not restyle on its own; unpolish and polish make the style
    // sheet apply errorStyle again.
    m_ui->lePassword->setProperty("errorStyle", QStringLiteral("on"));
    m_ui->lePassword->style()->unpolish(m_ui->lePassword);
    m_ui->lePassword->style()->polish(m_ui->lePassword);
    m_ui->lePassword->update();
    m_ui->btnRegister->setEnabled(false);
    return true;
}

// Position 0 is the device limit as text; the retry flag at position 1 shows the continue button.
// The page left is remembered unless it was this page or the configured page.
void Welcome::fillManageDevices(const QList<QVariant>& args)
{
    QWidget* shown = m_ui->stackedWidget->currentWidget();
    if (shown != m_ui->page_manage_devices && shown != m_ui->page_configured)
        m_previousPageIndex = m_ui->stackedWidget->currentIndex();
    m_ui->lbMaximumDevicesRegisteredFor->setText(
        tr("You already have the maximum number of devices registered for this account (%1).").arg(stringAt(args, 0)));
    m_ui->btnContinue->setVisible(errorOptions(args, 1).testFlag(ErrorOptionRetry));
    showMainPage();
    m_ui->deviceLimitReachedSw->setCurrentIndex(0);
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_manage_devices);
}

void Welcome::fillExpired(const QList<QVariant>& args)
{
    m_ui->expiredFooterLbl_2->setText(WelcomeExpiredFooter());
    m_ui->lbSeeGuide->setText(WelcomeSeeGuide());
    m_ui->lbSeeGuide->show();
    m_ui->expiredHeaderLbl_3->setText(tr(
        "<html><head/><body style=\"color:white;\"><span style=\"font-size:24px;font-weight:bold;\">You need to stay "
        "serious about<br>protecting your privacy.</span>"));
    // Positions 1 to 3 fill the header, the buying text and both buy buttons; the expired page is
    // index 1 of the top-level stack, not the main page.
    m_ui->expiredHeaderLbl_2->setText(args.at(1).toString());
    m_ui->buyInfoLbl_2->setText(args.at(2).toString());
    m_ui->btnBuy_6->setText(args.at(3).toString());
    m_ui->btnBuy_7->setText(args.at(3).toString());
    m_ui->label_23->setText(
        tr("<html><head/><body style=\"color:black;\"><span style=\"font-size:13px;\"><p>To an identity thief, your "
           "WiFi signal is a treasure trove.<br>And antivirus or firewall software can't protect you.</p><p>You "
           "can't afford to be without the rock solid protection of a<br>Personal VPN. %1 makes it easy and "
           "affordable-<br>with a money-back guarantee.")
            .arg(gApplicationNameUI));
    m_ui->expiredSw->setCurrentIndex(0);
    m_ui->topLevelStackedWidget->setCurrentIndex(1);
}

// Both empty changes nothing. On the error screen, title and text share the label on two lines.
// The disconnected screen takes only a non-empty title. Other screens ignore the update.
void Welcome::updateErrorTextOnPreviousScreen(const QString& title, const QString& text)
{
    if (title.isEmpty() && text.isEmpty())
        return;
    switch (m_currentScreen) {
    case ScreenError:
        m_ui->lbError->setText(title + "\n" + text);
        break;
    case ScreenDisconnected:
        if (!title.isEmpty())
            m_ui->label_9->setText(title);
        break;
    case ScreenCommonError:
        setCommonErrorText(title + "\n" + text);
        break;
    default:
        break;
    }
}

// Configured, secured and activated only refresh a window that is already open. Expired and
// backend errors always come up. The quiet progress screens fall through to the default rule only
// while nothing has been displayed yet. Every other screen comes up when it takes focus or the
// window is hidden.
void Welcome::display(ScreenType screen, QWidget* focus)
{
    switch (screen) {
    case ScreenConfigured:
    case ScreenSecured:
    case ScreenActivated:
        if (!isVisible())
            return;
        display();
        break;
    case ScreenExpired:
    case ScreenBackendServiceError:
        display();
        break;
    case ScreenConfiguring:
    case ScreenReady:
    case ScreenActivating:
    case ScreenDisconnected:
    case UpdateErrorTextOnPreviousScreen:
    case ScreenDeactivating:
        if (displayCounter > 0)
            return;
        Q_FALLTHROUGH();
    default:
        if (focus || !isVisible())
            display();
        break;
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    // Counts only calls that get this far; the early returns above neither focus nor count.
    // Example: 32767 becomes 1, never 0.
    displayCounter = displayCounter >= 32767 ? 1 : displayCounter + 1;
}

bool Welcome::isScreenSuitableForConnectionDiagnostic(ScreenType screen)
{
    return screen == ScreenError || screen == ScreenDisconnected || screen == ScreenCommonError;
}

void Welcome::setActivationState(ActivationState state)
{
    m_activationState = state;
    // The state is always stored for showActivation, but a hidden window changes no screen, and
    // neither do states past Deactivating.
    if (!isVisible() || state > Deactivating)
        return;
    const bool onActivationScreen = m_currentScreen == ScreenActivating || m_currentScreen == ScreenActivated
        || m_currentScreen == ScreenDeactivating;
    switch (state) {
    case Disconnected:
        // Disconnected replaces the screen only once the activation screens have been in use.
        if (!m_activationScreens)
            return;
        hideErrorMsg();
        showScreen(ScreenDisconnected, {});
        break;
    case StateSecure:
    case Deactivated:
        if (m_activationScreens)
            hideErrorMsg();
        // Secure or deactivated ends an activation screen with the secured or ready page; any
        // other screen stays.
        if (onActivationScreen)
            showScreen(state == StateSecure ? ScreenSecured : ScreenReady, {});
        break;
    case Activating:
        // Activating takes over only from the activation screens, the secured or ready page, or
        // the common error left by a failed VPN connection; a form the user is on stays.
        if (!m_activationScreens && m_currentScreen != ScreenSecured && m_currentScreen != ScreenReady
            && !(m_currentScreen == ScreenCommonError
                 && m_lastCommonErrorType == ErrorMessageCtl::VpnConnectionEpicFail))
            return;
        m_activationScreens = true;
        showScreen(ScreenActivating, {});
        break;
    case Activated:
        hideErrorMsg();
        m_activationScreens = true;
        showScreen(ScreenActivated, {});
        break;
    case Deactivating:
        if (m_currentScreen == ScreenActivating || m_currentScreen == ScreenActivated)
            showScreen(ScreenDeactivating, {});
        break;
    }
}

void Welcome::showActivation()
{
    // Shows the screen for the stored state whether or not the window is open. Disconnected and
    // Activating also turn on the activation screens, so later state changes follow them.
    switch (m_activationState) {
    case Disconnected:
        m_activationScreens = true;
        showScreen(ScreenDisconnected, {});
        break;
    case StateSecure:
        showScreen(ScreenSecured, {});
        break;
    case Deactivated:
        showScreen(ScreenReady, {});
        break;
    case Activating:
        m_activationScreens = true;
        showScreen(ScreenActivating, {});
        break;
    case Activated:
        showScreen(ScreenActivated, {!m_trafficLow});
        break;
    case Deactivating:
        showScreen(ScreenDeactivating, {});
        break;
    }
}

bool Welcome::isMetered() const
{
    const SubscriptionPointer sub = m_authData ? m_authData->subscription() : SubscriptionPointer();
    // A subscription counts only when type() is 0; without auth data or a subscription the answer
    // is false.
    return sub && sub->type() == 0;
}

// True when activation may go ahead at once: unmetered and past the first run. Otherwise the
// configured screen is shown, which may close itself only if the window is open and traffic is not
// low, and the answer is true only when the window is hidden.
bool Welcome::isCanActivateIfJustConfigured()
{
    const bool metered = isMetered();
    if (!metered && !Config::instance()->isFirstRun())
        return true;
    const bool visible = isVisible();
    showScreen(ScreenConfigured, {visible && !m_trafficLow, metered});
    return !visible;
}

void Welcome::setDisconnectedState(bool is_disconnected)
{
    // False only clears the flag; the disconnected page stays until another screen is asked for.
    m_disconnected = is_disconnected;
    if (is_disconnected && m_currentScreen != ScreenDisconnected)
        showScreen(ScreenDisconnected, {});
}

void Welcome::onSubscriptionUpdate(SubscriptionPointer sub)
{
    // Reset first, so a null or unmetered subscription leaves both false. Example: a metered quota
    // of 300,000,000 bytes sets m_trafficLow and shows the remaining amount.
    m_trafficLow = false;
    m_metered = false;
    if (!sub)
        return;
    if (const auto metered = sub.dynamicCast<MeteredSubscription>(); metered && sub->type() == 0) {
        m_metered = true;
        m_trafficLow = metered->quota() <= TrafficLowLimit;
        setTrafficNotification(metered->quota());
    }
    // Moves on only from the subscription-inactive page of an open window, and only for a valid,
    // unexpired subscription.
    if (!isVisible() || m_ui->topLevelStackedWidget->currentWidget() != m_ui->page_subscription_inactive
        || !sub->isValid() || sub->isExpired())
        return;
    // If the configured screen was shown instead, it has moved the top-level stack to the main
    // page, so this returns and showActivation does not run.
    if (!isCanActivateIfJustConfigured()
        && m_ui->topLevelStackedWidget->currentWidget() != m_ui->page_subscription_inactive)
        return;
    showActivation();
}

void Welcome::setTrafficNotification(qint64 remaining)
{
    // A negative figure leaves the stored amount and its text as they were, but the refresh button
    // is still re-enabled.
    if (remaining >= 0) {
        m_remainingTraffic = remaining;
        m_ui->trafficSw->setCurrentWidget(m_ui->page_13);
        const QString figure = QStringLiteral("<span style=\"font-family: KievitComp-Bold;\">%1</span>")
                                   .arg(trafficInBytesToText(remaining, true));
        m_ui->lbDataRemaining->setText(tr("<span style=\"font-size: 16px;\">Data remaining: %1</span>").arg(figure));
    }
    m_ui->lbRefreshText->setText(tr("Refresh Data Amount"));
    m_ui->btnRefresh->setEnabled(true);
}

void Welcome::setActivatingServer(const VpnServer& vpnServer)
{
    // A server without a name shows "..." instead of a name and city.
    setConnectingServer(vpnServer.name.isEmpty() ? QStringLiteral("...")
                                                 : tr("%1 in %2").arg(vpnServer.name, vpnServer.city));
}

void Welcome::setActivatingServer(const QString& cluster)
{
    setConnectingServer(cluster.isEmpty() ? QStringLiteral("...") : cluster);
}

void Welcome::setConnectingServer(const QString& name)
{
    // Ignored while disconnected. When the failure line is visible, the new server is added to the
    // last failure text.
    if (m_disconnected)
        return;
    m_ui->lbConnecting->setText(tr("Connecting to secure server in %1").arg(name));
    if (m_ui->currentErrorWidget->isVisible())
        m_ui->lbCurrentError->setText(m_lastFailureText + tr("\nAttempting to connect to new server in %1").arg(name));
}

void Welcome::setFailedServer(const QString& server)
{
    if (m_disconnected)
        return;
    // Kept even for a hidden window, so setConnectingServer can build on it; the label changes
    // only while the window is visible.
    m_lastFailureText = tr("Unable to connect to %1 server.").arg(server);
    if (isVisible())
        m_ui->lbCurrentError->setText(m_lastFailureText);
    if (!m_ui->lbCurrentError->text().isEmpty())
        m_ui->currentErrorWidget->show();
}

void Welcome::hideErrorMsg()
{
    m_ui->currentErrorWidget->hide();
    m_ui->lbCurrentError->clear();
}

void Welcome::setCanDeactivate(bool canDeactivate)
{
    m_ui->cancelActivationButton->setVisible(canDeactivate);
}

void Welcome::showErrorConnectToService(const QString& refusal)
{
    // A non-empty refusal quotes the service's reason and the data folder; an empty one gives the
    // not-installed text.
    if (!refusal.isEmpty()) {
        showServiceError(tr("The application cannot start because its service refused it: %1.\nData folder: %2")
                             .arg(refusal, QDir::toNativeSeparators(Folders::app_data_folder)));
        return;
    }
    showServiceError(tr("The application cannot start because its service is not installed or not running. Try to "
                        "reinstall the application."));
}

void Welcome::showErrorServiceDisconnected()
{
    showServiceError(tr("The Windows service connection was closed unexpectedly. Try to reboot your PC or reinstall "
                        "the application."));
}

// Only menus fit for an error stay on and the privacy tip is hidden. The backend error screen
// comes up even while disconnected, and display always shows it.
void Welcome::showServiceError(const QString& text)
{
    QOZMHamburgerMenuSignalHandler::inst()->enableErrorSuitableMenus();
    m_ui->privacyTipPanel->hide();
    showScreen(ScreenBackendServiceError, {tr("Service missing"), text});
}

// Closing is never refused. An open no-thanks choice counts as agreeing to activate, and an
// expired page is swapped back to the main page for the next showing.
void Welcome::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit welcomeClosed();
    if (m_ui->widget_no_thanks->isVisible())
        emit readyToActivateTriggered();
    if (m_ui->btnCloseExpired->isVisible())
        m_ui->topLevelStackedWidget->setCurrentWidget(m_ui->page_main_welcome_page);
}

void Welcome::hideEvent(QHideEvent* event)
{
    emit becomeVisible(false);
    OZDialog::hideEvent(event);
}

void Welcome::showEvent(QShowEvent* event)
{
    emit becomeVisible(true);
    OZDialog::showEvent(event);
}

// retranslateUi resets texts set in the designer; updateUi then restores the title and the limit
// text with its number.
void Welcome::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        updateUi();
    }
    OZDialog::changeEvent(event);
}

// Indexes of pages in the inner stack; QStackedWidget::indexOf gives -1 for a widget not in it.
int Welcome::getPageConfigured() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_configured);
}
int Welcome::getPageEmail() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_email);
}
int Welcome::getPageDevice() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_device);
}
int Welcome::getPageSecure() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_secure);
}
int Welcome::getPageReady() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_ready);
}
int Welcome::getPageConnecting() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_connecting);
}
int Welcome::getPageDeactivating() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_deactivating);
}
int Welcome::getPageConnected() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_connected);
}
int Welcome::getPageManageDevices() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_manage_devices);
}
int Welcome::getPageDisconnected() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_disconnected);
}
int Welcome::getPagePasswordChangedExternally() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_password_changed_externally);
}
int Welcome::getPageErrorPassword3Times() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_error_password_3times);
}
int Welcome::getPageCommonError() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_commonError);
}
int Welcome::getPageError() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_error);
}
int Welcome::getPageUnsecure() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_unsecure);
}
int Welcome::getPageAddNewDevice() const
{
    return m_ui->stackedWidget->indexOf(m_ui->page_add_new_device_page);
}

// Changes the page by raw index, with none of showScreen's checks and without updating
// m_currentScreen.
void Welcome::changeTopLevelStackedWidgetIndex(int newIndex)
{
    m_ui->topLevelStackedWidget->setCurrentIndex(newIndex);
}

void Welcome::changeStackedWidgetIndex(int newIndex)
{
    m_ui->stackedWidget->setCurrentIndex(newIndex);
}
