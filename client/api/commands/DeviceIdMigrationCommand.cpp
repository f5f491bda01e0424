/*
 * Sends devid_migration with email, the new device id and the hardware addresses, and reads back a
 * count.
 */
#include "client/api/commands/DeviceIdMigrationCommand.h"

#include "client/api/http/ReplyFields.h"

#include <QStringList>

DeviceIdMigrationCommand::DeviceIdMigrationCommand(const ClientAuthData& data, const QList<QString>& macAddresses,
                                                   const QString& deviceId, QObject* parent)
    : AccountCommand(QStringLiteral("devid_migration"), data, {Email}, parent)
{
    send(QStringLiteral("devid"), deviceId);
    // Addresses are joined by commas: {"aa", "bb"} goes as "aa,bb", and an empty list as an empty
    // value.
    send(QStringLiteral("mac"), QStringList(macAddresses).join(QLatin1Char(',')));
}

bool DeviceIdMigrationCommand::readXml(const QDomElement& result)
{
    bool ok = false;
    const int number = ReplyFields::text(result, QStringLiteral("count")).toInt(&ok, 10);
    // A missing or non-numeric "count" gives 0.
    count = ok ? number : 0;
    return true;
}
