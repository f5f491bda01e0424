/*
 * Registers this device by sending the e-mail, encrypted password, device id and device name, then
 * reads the licence type, quota label, serial and password time from the reply.
 */
#include "client/api/commands/RegisterCommand.h"

#include "client/api/http/ReplyFields.h"

RegisterCommand::RegisterCommand(const ClientAuthData& data, QObject* parent)
    : AccountCommand(QStringLiteral("register"), data, {Email, EncryptedPassword, DeviceId, DeviceName}, parent)
{}

bool RegisterCommand::readXml(const QDomElement& result)
{
    licType = ReplyFields::text(result, QStringLiteral("lictype"));
    quotaLabel = ReplyFields::text(result, QStringLiteral("quotalabel"));
    serial = ReplyFields::text(result, QStringLiteral("serial"));
    passwordTime = ReplyFields::passwordTime(ReplyFields::text(result, QStringLiteral("passwdtime")));
    return true;
}
