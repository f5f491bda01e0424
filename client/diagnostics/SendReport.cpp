/*
 * Drives the support form that sends a report. send() stores the report text, resets the form and
 * docks it into the Help tab. The Send button checks the mandatory fields, then startSendReport()
 * builds a SendReportCommand that runs over the shared HttpAccess. Its progress fills the bar, and
 * its completion picks the success or failure page. The Send and Retry buttons are enabled only
 * while the address passes the validator and the account's serial is valid.
 */
#include "client/diagnostics/SendReport.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/account/EmailValidator.h"
#include "client/api/commands/SendReportCommand.h"
#include "client/api/http/HttpAccess.h"
#include "client/ui/help/MainHelpTab.h"

#include <QDebug>
#include <QRegExpValidator>
#include <QStyle>

namespace {

const char NotEmptyProperty[] = "isNotEmpty";

} // namespace

SendReport::SendReport(QWidget* parent)
    : OZDialog(parent)
    , emailValidator(new EmailValidator(this))
{
    ui.setupUi(this);
    for (QLineEdit* field : {ui.leName, ui.leEmail, ui.leSubject})
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

void SendReport::init(QSharedPointer<HttpAccess> newAccess, QSharedPointer<ClientAuthData> newAuth)
{
    // Drops the old account's address signal, so a second init() cannot leave two sources writing
    // the field.
    if (auth)
        disconnect(auth.data(), &ClientAuthData::emailChanged, this, &SendReport::onEmailChanged);
    access = std::move(newAccess);
    auth = std::move(newAuth);
    connect(auth.data(), &ClientAuthData::emailChanged, this, &SendReport::onEmailChanged);
}

void SendReport::send(const QString& report)
{
    reportText = report;
    ui.stackedWidget->setCurrentIndex(0);
    // A subject left from an earlier request is kept, and only an empty subject gets the default.
    if (ui.leSubject->text().isEmpty())
        ui.leSubject->setText(tr("Connectivity report"));
    ui.ptMessage->clear();
    hMainHelp.state = 0;
    hMainHelp.dock(this);
    display();
    // Clears any empty-field marks left from an earlier attempt.
    setEditFieldEmptyStyle(true);
    ui.leName->setFocus();
}

void SendReport::onEmailChanged(const QString& email)
{
    ui.leEmail->setText(email);
}

bool SendReport::validateEmail()
{
    QString email = ui.leEmail->text().trimmed();
    int position = 0;
    const bool matches = emailValidator->validate(email, position) == QValidator::Acceptable;
    // A well-formed address is not enough: the account must be present with a valid serial.
    return matches && auth && auth->isSerialValid();
}

void SendReport::enableSending()
{
    const bool valid = validateEmail();
    ui.btnSend->setEnabled(valid);
    ui.btnRetry->setEnabled(valid);
}

void SendReport::setEditFieldEmptyStyle(bool notEmpty, QWidget* field)
{
    const QList<QWidget*> fields =
        field ? QList<QWidget*>{field} : QList<QWidget*>{ui.leName, ui.leSubject, ui.ptMessage};
    for (QWidget* each : fields) {
        each->setProperty(NotEmptyProperty, notEmpty);
        // Style sheet selectors on a dynamic property are only applied again after the widget is
        // unpolished and polished.
        each->style()->unpolish(each);
        each->style()->polish(each);
        each->update();
    }
}

void SendReport::startSendReport()
{
    // Any earlier command is deleted first, so its completion can never reach the new attempt.
    dropCommand();
    ui.progressBar->setValue(0);
    command = new SendReportCommand(*auth, ui.leName->text(), ui.leEmail->text(), ui.leSubject->text(),
                                    ui.ptMessage->toPlainText(), reportText, this);
    connect(command, &HttpCommand::completed, this, &SendReport::onSendReportCommandCompleted);
    connect(command, &HttpCommand::progress, this, &SendReport::onSendReportProgress);
    command->execute(access.data());
}

void SendReport::dropCommand()
{
    // Deleting through a null QPointer does nothing. After the delete the pointer reads null.
    delete command.data();
}

void SendReport::onSendReportProgress(qint64 current, qint64 total)
{
    qDebug() << "Progress: " << current << total;
    // An unknown or zero total would divide by zero. For a known total, 512 of 2048 gives 25.
    if (total <= 0)
        return;
    ui.progressBar->setValue(static_cast<int>(static_cast<double>(current) * 100.0 / static_cast<double>(total)));
}

void SendReport::onSendReportCommandCompleted(bool success)
{
    // A dropped command has already cleared the pointer, so a completion sent as it was deleted is
    // ignored.
    if (!command)
        return;
    // deleteLater keeps the command readable for the rest of this handler.
    command->deleteLater();
    // A failed exchange gets a fixed message. A finished exchange that the server refused shows
    // the server's own text.
    if (!success) {
        ui.lbSendError->setText(tr("Failed to communicate with server"));
        ui.stackedWidget->setCurrentIndex(3);
    } else if (command->isSuccess()) {
        ui.stackedWidget->setCurrentIndex(2);
    } else {
        ui.lbSendError->setText(command->resultText());
        ui.stackedWidget->setCurrentIndex(3);
    }
}

void SendReport::on_btnSend_clicked()
{
    // Checked from the last field up, so the focus ends on the first empty one.
    bool complete = true;
    const auto check = [&](QWidget* field, const QString& text) {
        // Whitespace alone counts as empty.
        if (!text.trimmed().isEmpty())
            return;
        complete = false;
        setEditFieldEmptyStyle(false, field);
        field->setFocus();
    };
    check(ui.ptMessage, ui.ptMessage->toPlainText());
    check(ui.leSubject, ui.leSubject->text());
    check(ui.leName, ui.leName->text());
    if (!complete)
        return;
    ui.stackedWidget->setCurrentIndex(1);
    startSendReport();
}

void SendReport::on_btnRetry_clicked()
{
    // Retry skips the field checks and sends the fields' current text again.
    ui.stackedWidget->setCurrentIndex(1);
    startSendReport();
}

void SendReport::on_btnCancelSend_clicked()
{
    hMainHelp.restoreTab();
    // Deleting the running command stops its completion from switching the form's page after it is
    // gone.
    dropCommand();
    reject();
}

void SendReport::on_btnClose_clicked()
{
    hMainHelp.restoreTab();
}

void SendReport::on_btnClose1_clicked()
{
    hMainHelp.restoreTab();
}

void SendReport::on_btnClose2_clicked()
{
    hMainHelp.restoreTab();
}

void SendReport::on_leEmail_textChanged(const QString&)
{
    enableSending();
}

void SendReport::on_leName_textEdited(const QString& text)
{
    setEditFieldEmptyStyle(!text.isEmpty(), ui.leName);
}

void SendReport::on_leSubject_textEdited(const QString& text)
{
    setEditFieldEmptyStyle(!text.isEmpty(), ui.leSubject);
}

void SendReport::on_ptMessage_textChanged()
{
    setEditFieldEmptyStyle(!ui.ptMessage->toPlainText().isEmpty(), ui.ptMessage);
}

void SendReport::showEvent(QShowEvent*)
{
    // The serial may have changed while the form was hidden, so the buttons are checked on every
    // show.
    enableSending();
}

void SendReport::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}
