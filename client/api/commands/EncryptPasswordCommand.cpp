/*
 * Sends encrypt_password with email and plain password, keeping the reply's encrypted_password.
 */
#include "client/api/commands/EncryptPasswordCommand.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/http/ReplyFields.h"

EncryptPasswordCommand::EncryptPasswordCommand(const ClientAuthData& data, QObject* parent)
    : AccountCommand(QStringLiteral("encrypt_password"), data, {Email}, parent)
{
    send(QStringLiteral("password"), data.password());
}

bool EncryptPasswordCommand::readXml(const QDomElement& result)
{
    encryptedPassword = ReplyFields::text(result, QStringLiteral("encrypted_password"));
    return true;
}
