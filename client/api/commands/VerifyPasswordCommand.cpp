/*
 * Sends email, encrypted password and device id, and reads the reply's password time; readXml
 * always succeeds.
 */
#include "client/api/commands/VerifyPasswordCommand.h"

#include "client/api/http/ReplyFields.h"

VerifyPasswordCommand::VerifyPasswordCommand(const ClientAuthData& data, QObject* parent)
    : AccountCommand(QStringLiteral("verify_password"), data, {Email, EncryptedPassword, DeviceId}, parent)
{}

bool VerifyPasswordCommand::readXml(const QDomElement& result)
{
    passwordTime = ReplyFields::passwordTime(ReplyFields::text(result, QStringLiteral("passwdtime")));
    return true;
}
