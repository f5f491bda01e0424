/*
 * Drives the change-password dialog through a small state machine kept in m_state. A click checks
 * the typed passwords, then moves to Validating, starts the progress timer, disables the form and
 * emits startPasswordChange. The controller answers through onPasswordValidateSuccess (which moves
 * to Changing) and then onPasswordChangeResult, or through onPasswordValidateFailed; each answer
 * stops the progress and picks Answered, Error or NoConnection. updateProgressState turns the
 * current state into the status line, so m_state must be set before it is called. While the state
 * is Validating or Changing, done() ignores closing and display() leaves the form as it is.
 */
#include "client/ui/account/ChangePassword.h"

#include "client/api/brand/coBranding.h"

#include <QLayout>
#include <QPixmap>

namespace {

// Style sheets for the status line, chosen by the positive flag of updateProgressState.
const char Positive[] = "color: #23702B;";
const char Negative[] = "color: #C0101A;";

// The bar slows down as it fills, so that a slow service does not look stuck
// at the end: the tick interval from each count on.
struct ProgressStep
{
    int count;
    int intervalMs;
};
const ProgressStep ProgressSteps[] = {{75, 160}, {85, 500}, {95, 1000}, {100, 60}};
const int FirstIntervalMs = 60;

} // namespace

ChangePassword::ChangePassword(QWidget* parent)
    : OZDialog(parent)
{
    m_ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    m_progressTimer.setObjectName(QStringLiteral("progressTimer"));
    m_progressTimer.setParent(this);
    // Both status widgets start hidden; fitHeight still reserves their room.
    m_ui.pbPassResetProgress->hide();
    m_ui.lbPassResetStatus->hide();
    fitHeight();
    // Any edit to the three fields re-evaluates whether the change button may be pressed.
    for (QLineEdit* edit : {m_ui.oldPasswordEdit, m_ui.newPasswordEdit, m_ui.newPasswordConfirmEdit}) {
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        connect(edit, &QLineEdit::textChanged, this, &ChangePassword::updateChangeButton);
    }
    connect(&m_progressTimer, &QTimer::timeout, this, &ChangePassword::onProgressTick);
    connect(m_ui.btnClose, &QPushButton::clicked, this, &QDialog::close);
    // Sets the button for the empty fields and the title for the current language before the first
    // show.
    updateChangeButton();
    applyTitle();
}

// The window is as tall as its form, with the status line's room kept while
// it is empty, so that no band of nothing lies above the buttons and the
// window does not grow when a status comes.
void ChangePassword::fitHeight()
{
    for (QWidget* status :
         {static_cast<QWidget*>(m_ui.lbPassResetStatus), static_cast<QWidget*>(m_ui.pbPassResetProgress)}) {
        QSizePolicy policy = status->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        status->setSizePolicy(policy);
    }
    ensurePolished();
    m_ui.lbPassResetStatus->setMinimumHeight(m_ui.lbPassResetStatus->fontMetrics().height());
    QLayout* form = layout();
    // A layout whose height depends on its width is asked for the height at the current width;
    // otherwise its size hint gives the height.
    resize(width(), form->hasHeightForWidth() ? form->totalHeightForWidth(width()) : form->totalSizeHint().height());
}

void ChangePassword::showPage(int page)
{
    m_ui.stackedWidget->setCurrentIndex(page);
}

bool ChangePassword::isProcessing() const
{
    return m_state == Validating || m_state == Changing;
}

void ChangePassword::enableControls(bool enabled)
{
    m_ui.oldPasswordEdit->setEnabled(enabled);
}

void ChangePassword::display()
{
    // A dialog reopened while a change runs keeps its disabled form and its status; only a dialog
    // that is not processing is cleared.
    if (!isProcessing()) {
        for (QLineEdit* edit : {m_ui.oldPasswordEdit, m_ui.newPasswordEdit, m_ui.newPasswordConfirmEdit}) {
            edit->clear();
            edit->setEnabled(true);
        }
        m_ui.btnClose->setEnabled(true);
        updateChangeButton();
        m_state = Idle;
        // With m_state Idle, this empties and hides the status line.
        updateProgressState(true, QString());
    }
    OZDialog::display();
}

void ChangePassword::displayChangePassword()
{
    // Opened this way, answers return to page 0, whatever setReturnPage chose before.
    m_returnPage = 0;
    showPage(0);
    display();
}

void ChangePassword::onPasswordValidateSuccess()
{
    // The old password was accepted, but the timer keeps running and Changing is still a
    // processing state, so the dialog cannot be closed yet. updateProgressState zeroes the bar,
    // but the next tick sets it back from m_progressCount.
    showPage(m_returnPage);
    m_state = Changing;
    updateProgressState(true, QString());
}

void ChangePassword::onPasswordValidateFailed(ChangePassword::ErrorReason reason, const QString& text)
{
    stopProgress();
    // Only a failed exchange goes to page 1 with NoConnection; a refusal stays on the return page
    // with the given text in the status line.
    if (reason == ExchangeFailed) {
        showPage(1);
        m_state = NoConnection;
    } else {
        showPage(m_returnPage);
        m_state = Error;
    }
    updateProgressState(false, text);
    enableControls(true);
}

void ChangePassword::onPasswordChangeResult(bool success, bool exchangeOk, const QString& text)
{
    stopProgress();
    // A failed exchange wins over success: without an exchange, the answer is shown as
    // NoConnection whatever success says.
    if (!exchangeOk) {
        showPage(1);
        m_state = NoConnection;
        updateProgressState(false, text);
    } else {
        showPage(m_returnPage);
        m_state = success ? Answered : Error;
        updateProgressState(success, text);
    }
    enableControls(true);
}

void ChangePassword::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        m_ui.lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void ChangePassword::done(int result)
{
    // Ignored while Validating or Changing; the close button is disabled then too, until
    // stopProgress enables it again.
    if (isProcessing())
        return;
    OZDialog::done(result);
}

void ChangePassword::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // applyTitle runs after retranslateUi, so the composed, translated title is what remains.
        m_ui.retranslateUi(this);
        applyTitle();
    }
    OZDialog::changeEvent(event);
}

void ChangePassword::on_changePasswordButton_clicked()
{
    const QString newPassword = m_ui.newPasswordEdit->text();
    // The match test comes first, so an empty new password gets the mismatch message rather than
    // the length one.
    if (newPassword.isEmpty() || newPassword != m_ui.newPasswordConfirmEdit->text()) {
        refuseNewPassword(tr("The new passwords you have entered do not match, please re-enter them."));
        return;
    }
    // Lengths count UTF-16 code units. With limits 6 and 50, five characters are refused, six and
    // fifty are accepted, and fifty-one is refused.
    if (newPassword.size() < MinPasswordLength || newPassword.size() > MaxPasswordLength) {
        refuseNewPassword(tr("Your password should contain %1 to %2 valid characters.")
                              .arg(MinPasswordLength)
                              .arg(MaxPasswordLength));
        return;
    }
    // A missing old password sets no message: the status line is hidden (Idle) and focus moves to
    // the field still to fill.
    if (m_ui.oldPasswordEdit->text().isEmpty()) {
        m_state = Idle;
        updateProgressState(false, QString());
        m_ui.oldPasswordEdit->setFocus();
        return;
    }
    m_state = Validating;
    updateProgressState(true, QString());
    // The count restarts, so the ProgressSteps intervals apply from the beginning for this
    // attempt.
    m_progressCount = 0;
    m_progressTimer.start(FirstIntervalMs);
    m_ui.pbPassResetProgress->show();
    // Every input and both buttons stay disabled until an answer; stopProgress enables the close
    // button again and display() the edits.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_ui.oldPasswordEdit, m_ui.newPasswordEdit, m_ui.newPasswordConfirmEdit,
                                         m_ui.btnClose, m_ui.changePasswordButton})
        widget->setEnabled(false);
    // Emitted last, so a receiver that answers at once finds the state, the running timer and the
    // disabled form already in place, and its stopProgress is not undone afterwards.
    emit startPasswordChange(m_ui.oldPasswordEdit->text(), newPassword);
}

// Keeps the old password and clears both new fields, so the user retypes only the pair that
// failed; the cleared fields also disable the change button through textChanged.
void ChangePassword::refuseNewPassword(const QString& text)
{
    m_state = Error;
    updateProgressState(false, text);
    m_ui.newPasswordEdit->clear();
    m_ui.newPasswordConfirmEdit->clear();
    m_ui.newPasswordEdit->setFocus();
}

void ChangePassword::onProgressTick()
{
    ++m_progressCount;
    // The count keeps rising past the bar's maximum while the timer runs; capping the value keeps
    // the bar full.
    m_ui.pbPassResetProgress->setValue(qMin(m_progressCount, m_ui.pbPassResetProgress->maximum()));
    // Only an exact match changes the interval, so each step takes effect once, at the tick that
    // reaches its count.
    for (const ProgressStep& step : ProgressSteps)
        if (m_progressCount == step.count)
            m_progressTimer.setInterval(step.intervalMs);
}

void ChangePassword::updateChangeButton()
{
    m_ui.changePasswordButton->setEnabled(!m_ui.oldPasswordEdit->text().isEmpty()
                                          && !m_ui.newPasswordEdit->text().isEmpty()
                                          && !m_ui.newPasswordConfirmEdit->text().isEmpty());
}

void ChangePassword::updateProgressState(bool positive, const QString& text)
{
    // The bar is reset on every status change; while the timer runs, the next tick puts the value
    // back from m_progressCount.
    m_ui.pbPassResetProgress->setValue(0);
    QLabel* status = m_ui.lbPassResetStatus;
    // Shown first and hidden again only for Idle, so every other state shows its text, even an
    // empty one for Error or Answered.
    status->show();
    status->setStyleSheet(QLatin1String(positive ? Positive : Negative));
    switch (m_state) {
    case Idle:
        status->clear();
        status->hide();
        m_ui.statusRow->setContentsMargins(0, -5, 0, 0);
        break;
    case Validating:
        status->setText(tr("Validating password"));
        break;
    case NoConnection:
        status->setText(tr("Failed to connect to server, please try again"));
        break;
    case Changing:
        status->setText(tr("Changing password"));
        break;
    case Error:
    case Answered:
        status->setText(text);
        break;
    }
}

// An answer ends the animation; the dialog may be closed again from here on.
void ChangePassword::stopProgress()
{
    m_ui.pbPassResetProgress->setValue(m_ui.pbPassResetProgress->maximum());
    m_ui.pbPassResetProgress->hide();
    m_progressTimer.stop();
    m_ui.btnClose->setEnabled(true);
}

void ChangePassword::applyTitle()
{
    // The title is the dialog's shared short title followed by this dialog's translated suffix.
    setWindowTitle(OZDialog::windowTitleShort_ + tr(" - Change Password"));
}
