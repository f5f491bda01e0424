#pragma once

#include "client/api/account/Location.h"
#include "client/api/http/ReplyDocument.h"

#include <QList>

#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"

class QDomElement;
class QXmlStreamReader;

// The server-list and location elements that the init and set-up-connection
// replies share. Entries are read whatever their tag names; a null element
// reads as an empty list or a null location. The lists are read from the
// reply's stream, the reader on the list's start element and left on its end:
// a big account's list would cost many times its text as a DOM. An element's
// text is all the text inside it, as the DOM gives it: without runs of white
// space alone.
namespace ServerListReply {

// One server per child of "vpnlist"; no field trimmed. The texts that many
// servers share, their city, country and state, are kept once.
QList<VpnServer> servers(QXmlStreamReader& vpnlist);
// One cluster per child of "clusters"; description and country trimmed, the
// names kept as they are.
QList<VpnCluster> clusters(QXmlStreamReader& clusters);
Location location(const QDomElement& location);
// The readers of "vpnlist" and "clusters", for a command to stream.
ReplyDocument::Readers readers();

} // namespace ServerListReply
