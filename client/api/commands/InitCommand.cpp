/*
 * Builds the init request from the connection info kept as statics on SetupConnectionCommand,
 * streams the server and cluster lists out of the reply, and reads the other fields from the DOM
 * result. Once parsing is done, updateConnectionInfo writes the new list version and an address
 * state back to those statics, so the next request that sends them carries what this reply said.
 */
#include "client/api/commands/InitCommand.h"

#include "client/api/commands/ServerListReply.h"
#include "client/api/commands/SetupConnectionCommand.h"
#include "client/api/http/ReplyFields.h"

#include <QDomElement>

InitCommand::InitCommand(const QString& appId, QObject* parent)
    : HttpCommand(QStringLiteral("init"), MobilePath, parent)
{
    send(QStringLiteral("ovpn"), QStringLiteral("1"));
    send(QStringLiteral("appid"), appId);
    send(QStringLiteral("server_list_version"), SetupConnectionCommand::serverListVersion_);
    send(QStringLiteral("old_ip"), SetupConnectionCommand::oldIp_);
    // ServerListReply's readers parse vpnlist and clusters from the stream, and readXml takes
    // their results through streamed().
    streamElements(ServerListReply::readers());
}

bool InitCommand::readXml(const QDomElement& result)
{
    // An empty result returns before any field or the shared connection info is touched.
    hasData = result.hasChildNodes();
    if (!hasData)
        return true;
    distTourUrl = ReplyFields::text(result, QStringLiteral("disttoururl"));
    distEmail = ReplyFields::text(result, QStringLiteral("distemail"));
    distFaqUrl = ReplyFields::text(result, QStringLiteral("distfaqurl"));
    vpnClosestHost = ReplyFields::text(result, QStringLiteral("vpnclosesthost"));
    newServerListVersion = ReplyFields::text(result, QStringLiteral("new_server_list_version"));
    servers = streamed<QList<VpnServer>>(result.firstChildElement(QStringLiteral("vpnlist")));
    clusters = streamed<QList<VpnCluster>>(result.firstChildElement(QStringLiteral("clusters")));
    const QDomElement place = result.firstChildElement(QStringLiteral("location"));
    if (!place.isNull())
        location = ServerListReply::location(place);
    updateConnectionInfo();
    return true;
}

void InitCommand::updateConnectionInfo() const
{
    SetupConnectionCommand::serverListVersion_ = newServerListVersion;
    // There are three cases. An address from the reply is kept as it is. An "ip" element with no
    // text, which location() turns into an empty non-null string, becomes "Unknown". No "ip"
    // element, or no location at all, leaves a null string and becomes "Identifying".
    if (!location.ip.isEmpty())
        SetupConnectionCommand::oldIp_ = location.ip;
    else if (!location.ip.isNull())
        SetupConnectionCommand::oldIp_ = QStringLiteral("Unknown");
    else
        SetupConnectionCommand::oldIp_ = QStringLiteral("Identifying");
}
