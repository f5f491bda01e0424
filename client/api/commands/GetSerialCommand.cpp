/*
 * Asks the service for this device's serial by sending the e-mail, encrypted password and device
 * id, then reads the serial and password time from the reply.
 */
#include "client/api/commands/GetSerialCommand.h"

#include "client/api/http/ReplyFields.h"

GetSerialCommand::GetSerialCommand(const ClientAuthData& data, QObject* parent)
    : AccountCommand(QStringLiteral("getserial"), data, {Email, EncryptedPassword, DeviceId}, parent)
{}

bool GetSerialCommand::readXml(const QDomElement& result)
{
    serial = ReplyFields::text(result, QStringLiteral("serial"));
    passwordTime = ReplyFields::passwordTime(ReplyFields::text(result, QStringLiteral("passwdtime")));
    return true;
}
