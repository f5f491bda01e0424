/*
 * Builds the setup-connection request from the device credentials, the chosen host and the
 * process-wide server-list version and last address, then reads the reply into public fields.
 * readXml takes the tunnel credentials from "glossary" and hands the user name and password to
 * rememberSecret. It stores a new version and client address in the shared statics only when both
 * are present. The server list and location come from their own elements, each with a flag telling
 * whether that element had content.
 */
#include "client/api/commands/SetupConnectionCommand.h"

#include "client/api/SecretMasking.h"
#include "client/api/commands/ServerListReply.h"
#include "client/api/http/ReplyFields.h"

#include <QDomElement>

// "0" until a reply supplies a version, so the first request of the process sends "0".
QString SetupConnectionCommand::serverListVersion_ = QStringLiteral("0");
QString SetupConnectionCommand::oldIp_;

SetupConnectionCommand::SetupConnectionCommand(const ClientAuthData& auth, const QString& vpnHost, QObject* parent)
    : AccountCommand({}, auth, {Email, EncryptedPassword, DeviceId}, parent, SetupConnectionPath)
{
    send(QStringLiteral("ovpn"), QStringLiteral("1"));
    send(QStringLiteral("vpnhost"), vpnHost);
    // The statics are read at construction, so a command built before another command's reply is
    // read sends the values of that moment.
    send(QStringLiteral("server_list_version"), serverListVersion_);
    send(QStringLiteral("old_ip"), oldIp_);
    streamElements(ServerListReply::readers());
}

// A reference, so a caller can change the stored value in place.
QString& SetupConnectionCommand::GetConnectionInfoServerListVersion()
{
    return serverListVersion_;
}

QString& SetupConnectionCommand::GetConnectionInfoOldIp()
{
    return oldIp_;
}

void SetupConnectionCommand::SetConnectionInfo(const QString& serverListVersion, const QString& oldIp)
{
    serverListVersion_ = serverListVersion;
    oldIp_ = oldIp;
}

bool SetupConnectionCommand::readXml(const QDomElement& result)
{
    const QDomElement glossary = result.firstChildElement(QStringLiteral("glossary"));
    if (glossary.isNull())
        return false;
    host = ReplyFields::text(glossary, QStringLiteral("hostname"));
    user = ReplyFields::text(glossary, QStringLiteral("username"));
    password = ReplyFields::text(glossary, QStringLiteral("password"));
    // Both values are treated as secrets from here on.
    rememberSecret(user);
    rememberSecret(password);
    // Beside "glossary", not in it; anything but "0" keeps the tunnel encrypted.
    isEncrypted = ReplyFields::text(result, QStringLiteral("encrypted")) != QLatin1String("0");
    clientIp = ReplyFields::text(result, QStringLiteral("client_ip"));
    const QString version = ReplyFields::text(result, QStringLiteral("new_server_list_version"));
    // A pair or nothing: a version without the address it goes with would be
    // sent beside an address of another list.
    if (!version.isEmpty() && !clientIp.isEmpty())
        SetConnectionInfo(version, clientIp);

    const QDomElement list = result.firstChildElement(QStringLiteral("new_server_list"));
    // A missing element and one present but empty both count as no new list.
    hasNewServerList = list.hasChildNodes();
    servers = streamed<QList<VpnServer>>(list.firstChildElement(QStringLiteral("vpnlist")));
    clusters = streamed<QList<VpnCluster>>(list.firstChildElement(QStringLiteral("clusters")));

    const QDomElement place = result.firstChildElement(QStringLiteral("new_location"));
    hasNewLocation = place.hasChildNodes();
    // Without the element, location stays as constructed while hasNewLocation is false.
    if (!place.isNull())
        location = ServerListReply::location(place);
    return true;
}
