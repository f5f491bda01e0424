/*
 * Builds account commands: the constructor sends "appid", then the value of each requested field
 * from the account data, in list order.
 */
#include "client/api/commands/AccountCommand.h"

#include "client/api/account/ClientAuthData.h"

AccountCommand::AccountCommand(const QString& act, const ClientAuthData& data, std::initializer_list<Field> fields,
                               QObject* parent, const QString& path)
    : HttpCommand(act, path, parent)
{
    send(QStringLiteral("appid"), data.appId());
    // Fields go in the given order: {Email, DeviceId} sends "email" then "devid".
    for (Field field : fields)
        send(field, data);
}

void AccountCommand::send(Field field, const ClientAuthData& data)
{
    // The switch has no default, so a value outside these cases sends nothing.
    switch (field) {
    case Email:
        send(QStringLiteral("email"), data.email());
        break;
    case EncryptedPassword:
        send(QStringLiteral("encrypted_password"), data.password());
        break;
    case DeviceId:
        send(QStringLiteral("devid"), data.deviceId());
        break;
    case DeviceName:
        send(QStringLiteral("devname"), data.devName());
        break;
    case Serial:
        send(QStringLiteral("serial"), data.serial());
        break;
    }
}
