/*
 * Declares the single dialog that shows the client's screens and carries state from one screen to
 * the next. Callers use the public show and set slots. Those slots pick a ScreenType, pack that
 * screen's values into a list of QVariants and hand both to showScreen(); the private fill helpers
 * take lists of the same form. The form's widgets are handled by the name-bound private slots,
 * which answer through signals such as emailEntered() and deviceEntered(). The timers, the current
 * screen and the previous page index carry state across changes and decide where Try Again, Back
 * and the close delay lead.
 */
#pragma once

#include "client/api/ErrorMessageCtl.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/account/Subscription.h"
#include "client/api/http/HttpCommandCode.h"
#include "client/ui/OZDialog.h"
#include "shared/ActivationState.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QVariant>

class QRegExpValidator;
class VpnServer;
namespace Ui {
class Welcome;
}

// The client's main window: the configuring progress, the sign-in prompts,
// the activation screens, the error screens and the expired subscription,
// one at a time. Every change of screen goes through showScreen(), which also
// decides whether the change brings the window up.
class Welcome : public OZDialog
{
    Q_OBJECT
public:
    // The values given to showScreen(). There is no 3, so SIZE (23) is one past the highest value
    // and not a count of screens. Q_ENUM lets each value be named through the meta-object, in logs
    // for instance.
    enum ScreenType {
        ScreenNone = 0,
        ScreenConfiguring = 1,
        ScreenEmailPrompt = 2,
        ScreenDevicePrompt = 4,
        ScreenNewDeviceAdding = 5,
        ScreenConfigured = 6,
        ScreenError = 7,
        ScreenSecured = 8,
        ScreenReady = 9,
        ScreenActivating = 10,
        ScreenActivated = 11,
        ScreenForgotPasswordMessage = 12,
        ScreenPasswordError = 13,
        ScreenManageDevicesPage = 14,
        ScreenDisconnected = 15,
        ScreenExpired = 16,
        ScreenPasswordChangedExternally = 17,
        ScreenCommonError = 18,
        ScreenSubscriptionError = 19,
        // Names no page of its own: updateErrorText() sends it with a title and a text, to reword
        // the error already on screen.
        UpdateErrorTextOnPreviousScreen = 20,
        ScreenDeactivating = 21,
        ScreenBackendServiceError = 22,
        SIZE = 23,
    };
    Q_ENUM(ScreenType)

    enum ErrorOption {
        ErrorOptionRetry = 1,
        ErrorOptionBuy = 4,
    };
    Q_DECLARE_FLAGS(ErrorOptions, ErrorOption)

    static Welcome* inst();

    explicit Welcome(QWidget* parent = nullptr);
    ~Welcome() override;

    void init(QSharedPointer<ClientAuthData>& authData);
    void startInitialOpening();
    void finishInitialOpening();

    // args differs per screen, for example {email, device name} for ScreenDevicePrompt, {message,
    // offer support} for ScreenPasswordError, {text, ErrorOptions} for ScreenError, and {false,
    // headline, body, button text} for ScreenExpired.
    void showScreen(ScreenType screen, QList<QVariant> args);
    // The pop-up rule: whether this screen change brings the window up.
    void display(ScreenType screen, QWidget* focus);
    using OZDialog::display;

    // The email field enables its button on whatever checkEmail() accepts as typed, and the click
    // checks again after trimming.
    bool checkEmail(const QString& email) const;
    void setPasswordConfirmation(bool confirmation) { m_passwordConfirmation = confirmation; }
    void setPasswordValidated(bool validated) { m_passwordValidated = validated; }
    // Checks the device page's password (and its confirmation when a new
    // password is set); a rejected one is marked and gets the focus.
    bool isEnteredPasswordsValid();

    static bool isScreenSuitableForConnectionDiagnostic(ScreenType screen);

    // Indexes of the pages in the stacked widget. Back and the manage-devices Back compare
    // m_previousPageIndex with getPageConfigured(), so that neither returns to that page.
    int getPageConfigured() const;
    int getPageEmail() const;
    int getPageDevice() const;
    int getPageSecure() const;
    int getPageReady() const;
    int getPageConnecting() const;
    int getPageDeactivating() const;
    int getPageConnected() const;
    int getPageManageDevices() const;
    int getPageDisconnected() const;
    int getPagePasswordChangedExternally() const;
    int getPageErrorPassword3Times() const;
    int getPageCommonError() const;
    int getPageError() const;
    int getPageUnsecure() const;
    int getPageAddNewDevice() const;
    void changeTopLevelStackedWidgetIndex(int newIndex);
    void changeStackedWidgetIndex(int newIndex);

    Q_INVOKABLE bool isCanActivateIfJustConfigured();

signals:
    void welcomeClosed();
    void readyToActivateTriggered();
    void becomeVisible(bool visible);
    // Emitted by Continue on the new-device page, and by Return in its email field, which clicks
    // Continue.
    void startDeviceRegistrationSignal();
    void startConnectionDiagnostic();
    void buy();
    void forgotPassword();
    void quickStartActivated();
    // Carries the trimmed address, only after checkEmail() accepted it.
    void emailEntered(QString email);
    // The device page sends the trimmed name and the untrimmed password; the enter-password page
    // sends an empty name. Both pass true for passwordEnteredManually.
    void deviceEntered(QString devId, QString password, bool passwordEnteredManually);
    // Emitted by Try Again after it returns to the previous page, and by Continue on the
    // manage-devices page.
    void errorRetry();
    // Try Again on the configuring screen while the service cannot be reached.
    void askServiceNow();
    void runTest();
    void cancelActivateTriggered();
    void openDeviceManagementPage();
    // Emitted by the activate button while the state is not Activated, with m_activationScreens
    // set first.
    void activateVpnMandatory();
    void updateSubscription();
    // closeWindow() emits the first for the configured, secured and ready screens and the second
    // for activating and activated; other screens emit neither.
    void disableStatusShowing();
    void enableStatusShowing();

public slots:
    void applyBrandInfo();
    void setRandomPrivacyTip();
    void onRegisterDeviceEditChange();
    void updateUi();

    void setActivationState(ActivationState state);
    void showActivation();
    void setDisconnectedState(bool is_disconnected);
    void onSubscriptionUpdate(SubscriptionPointer sub);
    void setTrafficNotification(qint64 remaining);
    void setActivatingServer(const VpnServer& vpnServer);
    void setActivatingServer(const QString& cluster);
    void setConnectingServer(const QString& name);
    void setFailedServer(const QString& server);
    void hideErrorMsg();
    void setCanDeactivate(bool canDeactivate);
    // refusal: why the backend refused the client, when it said so.
    void showErrorConnectToService(const QString& refusal = QString());
    void showErrorServiceDisconnected();

    // Answers of the account flow: the sign-in prompts and their failures.
    void showConfiguring();
    // While the service cannot be reached the configuring screen says so, that
    // the client keeps trying, and offers to try again at once.
    void setServiceReachable(bool reachable);
    void showEmailPrompt(QString visible_email);
    void backToEmail();
    void showDevicePrompt(QString email, bool user_has_password, QString devname);
    void showNewDevicePrompt(QString email);
    void showForgotPasswordMessage(bool success, QString statusMsg);
    // The same screen follows both failures, with support offered once wrongPasswordAttempt
    // reaches three: 2 offers none, 3 does.
    void showAuthenticationError(int wrongPasswordAttempt);
    void showIncorrectPassword(int wrongPasswordAttempt);

    // Why the client cannot go on: the account, the network, the service.
    void showPasswordChangedExternally();
    void showManageDivicesForAccount(const QString& email);
    void showSubscriptionInactive(SubscriptionPointer subscription, HttpCommandCode::CommandCode additional_code,
                                  const QString& additional_info);
    void showDisconnected();
    // Does nothing while the window is hidden. NoError means a reply came with content that could
    // not be used.
    void showNetworkReplyError(QNetworkReply::NetworkError error, const QString& command_name);
    // error_str is looked up under the "WelcomeCtl" context, and each of str_args then fills the
    // lowest remaining %n marker in turn.
    void localizeAndShowError(const QString& error_str, const QStringList& str_args, bool error_can_be_retried);
    // Both record errorType as the last error. The first opens the common error screen, while the
    // second sends the new wording as UpdateErrorTextOnPreviousScreen.
    void handleCommonError(ErrorMessageCtl::ErrorTypes errorType, QString titleLabel, QString textLabel);
    void updateErrorText(ErrorMessageCtl::ErrorTypes errorType, QString titleLabel, QString textLabel);

    // Emits the status signal that the current screen calls for, then closes the dialog.
    void closeWindow();
    // Stops the auto-transfer timer and raises a flag. The flag is cleared when any page other
    // than page_configured is shown.
    void preventAutoTransferToFinalState();
    // Closes the window unless the current screen waits for the user (an error, activating,
    // deactivating, disconnected) or a hamburger menu is open.
    void onCloseDelayIsEnd();
    // Starts the close delay only on the secure, unsecure, connected and disconnected pages.
    void onPrivacyTipClose();
    void onQOZMStackedWidgetCurrentChanged(int);
    void onStackedWidgetCurrentChanged(int index);
    // One tick of whichever progress bar is on the current page; on other pages a tick does
    // nothing.
    void progressBarAnimation();
    void onBtnBuy4TopUpNow();

private slots:
    // Bound by name when the form is built.
    void on_leEmail_textChanged(const QString& text);
    void on_btnEmail_clicked();
    void on_leDeviceId_textChanged(const QString& text);
    void on_leEmail_2_returnPressed();
    void on_leDeviceId_returnPressed();
    void on_lePassword_returnPressed();
    void on_lePasswordConfirm_returnPressed();
    void on_btnRegister_clicked();
    void on_toolShowPassword_pressed();
    void on_toolShowPassword_released();
    void on_leEnterPassword_textChanged(const QString& text);
    void on_btnRegister_2_clicked();
    void on_leEnterPassword_returnPressed();
    void on_leEmail_3_returnPressed();
    void on_btnContinue_2_clicked();
    void on_tryAgainButton_clicked();
    void on_btnErrorBack_clicked();
    void on_btnEmailCustomerSupport_clicked();
    void on_manageDevicesBtn_clicked();
    void on_btnContinue_clicked();
    void on_btnBackToEmail_2_clicked();
    void on_activateButton_clicked();
    void on_closeButton_clicked();
    void on_cancelActivationButton_clicked();
    void on_btnRunConnectivityTest_clicked();
    void on_btnRefresh_clicked();
    void on_btnExpiredNoThanks_2_clicked();
    void on_lbSeeGuide_linkActivated(const QString& link);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool fillScreen(ScreenType screen, const QList<QVariant>& args, QWidget** focus);
    bool fillError(const QList<QVariant>& args);
    bool fillPasswordError(const QList<QVariant>& args);
    void fillConfigured(const QList<QVariant>& args);
    void fillDevicePrompt(const QList<QVariant>& args, QWidget** focus);
    void fillExpired(const QList<QVariant>& args);
    void fillManageDevices(const QList<QVariant>& args);
    void updateErrorTextOnPreviousScreen(const QString& title, const QString& text);
    void showMainPage();
    void fitCommonErrorText();
    // The error page's words, and the same in the log: what the person was told.
    void setCommonErrorText(const QString& text);
    void startProgress(class QProgressBar* bar, int tickMs);
    QString passwordChangedText(const char* fallback) const;
    void showServiceError(const QString& text);
    bool isPopUpSuppressed(ScreenType screen) const;
    bool isMetered() const;
    void showDataLimitReached();
    void showSubscriptionExpired();
    void localizeAndShowSubscriptionInactiveError(const QString& reason);
    void enterDevicePage();
    void setPasswordStyle(class QLineEdit* edit, bool accepted);
    void setPasswordEcho(bool clear);

    // Six seconds, counted from the privacy tip's closing on a final page.
    static constexpr int CloseDelayMs = 6000;

    Ui::Welcome* m_ui;
    // Children as well as members, so that the window can be looked at from outside.
    QTimer m_closeDelayTimer;
    // Stopped by preventAutoTransferToFinalState(); once stopped there, it stays so until a page
    // change clears m_autoTransferPrevented.
    QTimer m_autoTransferTimer;
    bool m_passwordValidated = true;
    // -1 means no page to return to. Try Again and both Back buttons change page only when this is
    // 0 or more.
    qint32 m_previousPageIndex = -1;
    // The activate button reads it: anything but Activated asks for activation instead of showing
    // the activated screen.
    ActivationState m_activationState = Disconnected;
    // Raised by the activate button; the sign-in prompts, the password errors and the
    // inactive-subscription screen clear it.
    bool m_activationScreens = false;
    // The activated screen is sent its negation as its one argument.
    bool m_trafficLow = false;
    bool m_metered = false;
    // Set by handleCommonError(), updateErrorText() and the inactive-subscription error, which
    // records SubscriptionMissing, each before its screen is shown.
    ErrorMessageCtl::ErrorTypes m_lastCommonErrorType = ErrorMessageCtl::DiagNoErrorDetected;
    // One timer drives both progress bars, since only one page is current. A page change while it
    // runs stops it and fills both bars to 100.
    QTimer* m_progressTimer;
    // Raised again each time a page change stops a running animation.
    bool m_progressAnimationArmed = true;
    QPointer<QRegExpValidator> m_emailValidator;
    // True when the account has no password yet, so the device page asks for a new one twice.
    // showDevicePrompt() sets it, and the password check reads it.
    bool m_passwordConfirmation = false;
    bool m_passwordChangedExternally = false;
    qint64 m_remainingTraffic = -1;
    bool m_autoTransferPrevented = false;
    QString m_lastFailureText;
    bool m_disconnected = false;
    // closeWindow() and onCloseDelayIsEnd() choose their action from it.
    ScreenType m_currentScreen = ScreenNone;
    // backToEmail() uses an empty address while this is null.
    QSharedPointer<ClientAuthData> m_authData;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Welcome::ErrorOptions)
Q_DECLARE_METATYPE(Welcome::ErrorOptions)
