/*
 * Sends the e-mail, encrypted password, device id and new device name under the devname action,
 * and reads nothing from the reply.
 */
#include "client/api/commands/RenameDeviceCommand.h"

RenameDeviceCommand::RenameDeviceCommand(const ClientAuthData& data, QObject* parent)
    : AccountCommand(QStringLiteral("devname"), data, {Email, EncryptedPassword, DeviceId, DeviceName}, parent)
{}

bool RenameDeviceCommand::readXml(const QDomElement&)
{
    return true;
}
