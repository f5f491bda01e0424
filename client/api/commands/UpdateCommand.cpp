/*
 * Sends the client's build number, locale and platform name, plus the serial when it is valid, and
 * reads the offered url, description and version. readXml always succeeds, so absent fields simply
 * stay empty or 0.
 */
#include "client/api/commands/UpdateCommand.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/host/platform/linux/PlatformNames.h"
#include "client/api/http/ReplyFields.h"

UpdateCommand::UpdateCommand(const ClientAuthData& auth, int version, const QString& locale, QObject* parent)
    : AccountCommand(QStringLiteral("update"), auth, {}, parent)
{
    send(QStringLiteral("version"), QString::number(version));
    send(QStringLiteral("locale"), locale);
    // Without a valid serial the request goes out without that field.
    if (auth.isSerialValid())
        send(Serial, auth);
    send(QStringLiteral("os"), PlatformNames::os);
}

bool UpdateCommand::readXml(const QDomElement& result)
{
    url = ReplyFields::text(result, QStringLiteral("url"));
    description = ReplyFields::text(result, QStringLiteral("description"));
    version = ReplyFields::signedNumber(ReplyFields::text(result, QStringLiteral("version")));
    return true;
}
