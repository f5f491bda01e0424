/*
 * Runs the account's service commands through one pattern. start cuts off a still-running command
 * of the same kind, connects the new one's completed signal to its handler and executes it on the
 * shared HTTP access. Each handler first takes its command back with takeFinished, which clears
 * the pointer and schedules deletion. A management page comes back as an address plus a sign-in
 * token and is opened in the browser, while a profile answer is written into the shared account
 * data. A password change is a chain: encrypt the old password, then the new one, then send both
 * to the change command, with any failure reported to the ChangePassword dialog.
 */
#include "client/ui/account/AccountCtl.h"

#include "client/ui/ExternalUrl.h"

#include "client/api/SecretMasking.h"
#include "client/api/http/HttpCommandCode.h"

#include <QDebug>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace {

// The token signs the user in on the web: a log shows that there was one, never what.
const char HiddenToken[] = "***";

// Readable flags for the profile failure log.
const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The menu item of a page; a null text for the account page, which takes none.
bool menuItemOf(AccountCtl::ManagementPage page, QString* menuItem)
{
    // There is no default, so a value cast from an int outside the three pages falls through to
    // false.
    switch (page) {
    case AccountCtl::AccountPage:
        *menuItem = QString();
        return true;
    case AccountCtl::DeviceManagementPage:
        *menuItem = QStringLiteral("manage_devices");
        return true;
    case AccountCtl::PasswordPage:
        *menuItem = QStringLiteral("change_password");
        return true;
    }
    return false;
}

} // namespace

AccountCtl::AccountCtl(QObject* parent)
    : QObject(parent)
    , m_changePassword(new ChangePassword)
{
    // The dialog's request is the first step of the password-change chain.
    connect(m_changePassword, &ChangePassword::startPasswordChange, this, &AccountCtl::changePassword);
}

AccountCtl::~AccountCtl()
{
    // The dialog was created without a parent, so it is deleted here.
    delete m_changePassword;
}

void AccountCtl::init(QSharedPointer<HttpAccess>& access, QSharedPointer<ClientAuthData>& authData)
{
    // Until init, no command is started: the openers return without account data, and start
    // deletes a command when there is no access.
    m_access = access;
    m_authData = authData;
}

void AccountCtl::applyBrandInfo()
{
    if (m_changePassword)
        m_changePassword->applyBrandInfo();
}

// A command still running of the same kind is cut off first, so that its late
// answer cannot act on top of the new one.
template <class Command>
void AccountCtl::start(QPointer<Command>& running, Command* command, void (AccountCtl::*handler)(bool))
{
    // disconnect drops every connection of the old command. Otherwise its completed signal would
    // reach the handler, which would then take the new command for its own.
    if (running) {
        running->disconnect();
        running->deleteLater();
    }
    if (!m_access) {
        // Without access the new command is dropped at once and running is left alone; a cut-off
        // command it held is cleared by QPointer once deleted.
        delete command;
        return;
    }
    running = command;
    // Connected before execute so that a completion signalled during execute is still heard.
    connect(command, &HttpCommand::completed, this, handler);
    command->execute(m_access.data());
}

template <class Command>
Command* AccountCtl::takeFinished(QPointer<Command>& running)
{
    // The pointer is cleared at once, while deleteLater keeps the command readable for the rest of
    // the handler. A null result means the command is gone, and the handler stops.
    Command* command = std::exchange(running, nullptr);
    if (command)
        command->deleteLater();
    return command;
}

void AccountCtl::openAccountManagementPage()
{
    openManagementPage(AccountPage);
}

void AccountCtl::openDeviceManagementPage()
{
    openManagementPage(DeviceManagementPage);
}

void AccountCtl::openChangePasswordManagementPage()
{
    openManagementPage(PasswordPage);
}

void AccountCtl::openManagementPage(ManagementPage page)
{
    if (!m_authData)
        return;
    start(m_managementPageCommand,
          new GetManagementPageCommand(*m_authData, this, GetManagementPageCommand::ManagementPage(page)),
          &AccountCtl::getManagementPageCallFinished);
}

void AccountCtl::getManagementPageCallFinished(bool exchangeOk)
{
    GetManagementPageCommand* command = takeFinished(m_managementPageCommand);
    if (!command)
        return;
    if (!exchangeOk) {
        // A failed exchange is only logged; no page opens.
        qDebug() << "GetManagementPageCommand execute error:" << command->qtErrorString();
        return;
    }
    qDebug() << "getManagementPageCallFinished, STATUS CODE:" << HttpCommandCode::nameOf(command->resultCode())
             << command->resultText();
    // The address goes through maskSecrets; the token shows only whether there was one.
    qDebug() << "Management page url:" << maskSecrets(command->url)
             << "Token:" << (command->token.isEmpty() ? "" : HiddenToken);
    // An authentication error is passed on as a signal instead of opening a page.
    if (command->resultCode() == HttpCommandCode::AuthenticationError) {
        emit authenticationError();
        return;
    }
    openPage(*command);
}

// The token and the menu item join whatever query the service's address has,
// encoded, so that no character of theirs can end the query or start another
// parameter; and a signed-in address leaves only over https.
void AccountCtl::openPage(const GetManagementPageCommand& command)
{
    // The command's page comes back as an int; menuItemOf rejects values outside the enum.
    const auto page = ManagementPage(int(command.page));
    QString menuItem;
    if (!menuItemOf(page, &menuItem)) {
        qCritical() << "ERROR"
                    << "urlIndex in getManagementPageCallFinished() cannot be matched:" << int(page);
        return;
    }
    // fromUserInput gives an address typed without a scheme the http scheme, which the check below
    // refuses, as it does an address without a host.
    QUrl address = QUrl::fromUserInput(command.url);
    if (address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
        qWarning() << "Management page not opened, its address is not https:" << maskSecrets(command.url);
        return;
    }
    // Built from the address, the query keeps the items already in it.
    QUrlQuery query(address);
    // Percent-encoded first: a token "a&b" goes in as "a%26b", not as a second parameter.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(command.token)));
    // The account page gets no menu_item at all.
    if (!menuItem.isNull())
        query.addQueryItem(QStringLiteral("menu_item"), menuItem);
    address.setQuery(query);
    ozm::openExternalUrl(address);
}

void AccountCtl::resetPassword()
{
    if (!m_authData)
        return;
    start(m_resetPasswordCommand, new ResetPasswordCommand(*m_authData, this), &AccountCtl::resetPasswordCallFinished);
}

void AccountCtl::resetPasswordCallFinished(bool exchangeOk)
{
    ResetPasswordCommand* command = takeFinished(m_resetPasswordCommand);
    // Success needs both a working exchange and the service's success; the service's text goes
    // along in either case.
    if (command)
        emit passwordResetFinished(exchangeOk && command->isSuccess(), command->resultText());
}

void AccountCtl::updateSubscriptionSlot()
{
    // Unlike runProfile, this keeps a profile request already running instead of replacing it, so
    // repeated calls while one runs send a single request.
    if (!m_profileCommand)
        runProfile();
}

void AccountCtl::runProfile()
{
    if (!m_authData)
        return;
    start(m_profileCommand, new ProfileCommand(*m_authData, this), &AccountCtl::profileCallFinished);
}

void AccountCtl::profileCallFinished(bool exchangeOk)
{
    ProfileCommand* command = takeFinished(m_profileCommand);
    if (!command)
        return;
    if (exchangeOk) {
        // Registration is written after any answered exchange, even one whose result is a failure.
        m_authData->setMyDeviceRegistered(command->myDeviceRegistered);
        // An expired account still answers with its profile, and it is applied so that the window
        // can show the expiry.
        if (command->isSuccess() || command->resultCode() == HttpCommandCode::AccountExpired) {
            m_authData->setDevName(command->myDeviceName);
            // The subscription is stored only while the saved password is valid.
            if (m_authData->isPasswordValid())
                m_authData->setSubscription(command->subscription);
            m_authData->setDevicesNumber(command->userDeviceLimit, command->existingDeviceCount);
            return;
        }
    }
    // Reached on a failed exchange or a refused profile; then nothing in the account data changes
    // except registration after an answered exchange.
    qDebug() << "Profile command failed:" << boolText(exchangeOk) << boolText(command->isSuccess())
             << command->resultText();
}

void AccountCtl::showChangePassword()
{
    if (m_changePassword)
        m_changePassword->displayChangePassword();
}

void AccountCtl::changePassword(const QString& oldPassword, const QString& newPassword)
{
    // The new password waits here while the old one is encrypted.
    m_newPassword = newPassword;
    encryptOldPasswordCall(oldPassword);
}

void AccountCtl::fillCarrier(ClientAuthData& carrier, const QString& password) const
{
    // Without account data the carrier has the password but no e-mail.
    if (m_authData)
        carrier.setEmail(m_authData->email());
    carrier.setPassword(password);
}

void AccountCtl::startEncryption(QPointer<EncryptPasswordCommand>& running, const QString& password,
                                 void (AccountCtl::*handler)(bool))
{
    ClientAuthData carrier;
    fillCarrier(carrier, password);
    start(running, new EncryptPasswordCommand(carrier, this), handler);
}

void AccountCtl::encryptOldPasswordCall(const QString& oldPassword)
{
    startEncryption(m_encryptOldPasswordCommand, oldPassword, &AccountCtl::encryptOldPasswordCallFinished);
}

void AccountCtl::encryptOldPasswordCallFinished(bool exchangeOk)
{
    EncryptPasswordCommand* command = takeFinished(m_encryptOldPasswordCommand);
    if (!encrypted(command, exchangeOk))
        return;
    // Kept for the final change command, which needs both encrypted values.
    m_encryptedOldPassword = command->encryptedPassword;
    // The typed password is not kept once it is on its way.
    encryptNewPasswordCall(std::exchange(m_newPassword, QString()));
}

// A failed encryption ends the change as a failed validation: the exchange
// failure told apart from the service's refusal.
bool AccountCtl::encrypted(EncryptPasswordCommand* command, bool exchangeOk)
{
    // A null command was already taken or cut off, so nothing is reported.
    if (!command)
        return false;
    if (exchangeOk && command->isSuccess())
        return true;
    // Refused when the exchange worked but the service said no, ExchangeFailed when the exchange
    // itself failed.
    if (m_changePassword)
        m_changePassword->onPasswordValidateFailed(
            exchangeOk ? ChangePassword::Refused : ChangePassword::ExchangeFailed, command->resultText());
    return false;
}

void AccountCtl::encryptNewPasswordCall(const QString& newPassword)
{
    startEncryption(m_encryptNewPasswordCommand, newPassword, &AccountCtl::encryptNewPasswordCallFinished);
}

void AccountCtl::encryptNewPasswordCallFinished(bool exchangeOk)
{
    EncryptPasswordCommand* command = takeFinished(m_encryptNewPasswordCommand);
    if (!encrypted(command, exchangeOk))
        return;
    m_encryptedNewPassword = command->encryptedPassword;
    // Both encrypted values are now at hand, so the change itself is sent.
    changePasswordCall(m_encryptedOldPassword, m_encryptedNewPassword);
}

void AccountCtl::changePasswordCall(const QString& encryptedOld, const QString& encryptedNew)
{
    if (!m_authData)
        return;
    // The dialog learns that both passwords passed encryption before the change is sent.
    if (m_changePassword)
        m_changePassword->onPasswordValidateSuccess();
    ClientAuthData carrier;
    // The carrier's password is the encrypted old one; the new one goes as a separate argument.
    fillCarrier(carrier, encryptedOld);
    start(m_changePasswordCommand, new ChangePasswordCommand(carrier, encryptedNew, this),
          &AccountCtl::changePasswordCallFinished);
}

void AccountCtl::changePasswordCallFinished(bool exchangeOk)
{
    ChangePasswordCommand* command = takeFinished(m_changePasswordCommand);
    if (!command)
        return;
    const bool success = exchangeOk && command->isSuccess();
    // On success the shared account data takes the service's new encrypted password.
    if (success)
        m_authData->setPassword(command->newEncryptedPassword);
    // exchangeOk lets the dialog tell a failed exchange from a refused change.
    if (m_changePassword)
        m_changePassword->onPasswordChangeResult(success, exchangeOk, command->resultText());
}
