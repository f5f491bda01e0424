/*
 * Sends the app id and the brand_params category on the dictionary path without an act, and keeps
 * the whole reply element.
 */
#include "client/api/commands/GetBrandInfoCommand.h"

#include "client/api/account/ClientAuthData.h"

GetBrandInfoCommand::GetBrandInfoCommand(const ClientAuthData& data, QObject* parent)
    : HttpCommand(QString(), DictionaryPath, parent)
{
    params.insert(QStringLiteral("appid"), data.appId());
    params.insert(QStringLiteral("category"), QStringLiteral("brand_params"));
}

bool GetBrandInfoCommand::readXml(const QDomElement& result)
{
    answer = result;
    return true;
}
