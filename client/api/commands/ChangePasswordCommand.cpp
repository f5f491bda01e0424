/*
 * Sends change_password with email, current and new encrypted passwords; nothing is read back.
 */
#include "client/api/commands/ChangePasswordCommand.h"

ChangePasswordCommand::ChangePasswordCommand(const ClientAuthData& data, const QString& newEncryptedPassword,
                                             QObject* parent)
    : AccountCommand(QStringLiteral("change_password"), data, {Email, EncryptedPassword}, parent)
    , newEncryptedPassword(newEncryptedPassword)
{
    send(QStringLiteral("encrypted_new_password"), newEncryptedPassword);
}

bool ChangePasswordCommand::readXml(const QDomElement&)
{
    // The reply holds nothing needed, so any readable reply counts as done.
    return true;
}
