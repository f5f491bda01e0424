/*
 * Maps each request name on the link to a handler that unpacks its string arguments, calls the
 * session's VPN state machine and returns the reply values. sessionCommands wraps every entry of
 * COMMANDS in a closure that checks the reply batch and the state machine through guarded pointers
 * before using either. A request whose state machine is gone gets no reply at all. A request with
 * the wrong argument count changes nothing but is still answered, with an empty list or a default
 * value.
 */
#include "backend/service/BackendCommands.h"

#include "backend/control/VpnCtl.h"
#include "backend/network/NetworkCtl.h"
#include "shared/wire/LinkProtocol.h"
#include "shared/wire/MessageBatch.h"
#include "shared/wire/MessageWriter.h"
#include "shared/wire/VpnAuthData.h"

#include <QHash>

namespace {

using Handler = QStringList (*)(VpnCtl& vpn, const QStringList& arguments);
using namespace LinkProtocol::Request;

QStringList activateWiFiAdapter(VpnCtl&, const QStringList&)
{
    NetworkCtl::turnon_wifi();
    return {};
}

QStringList activateVpn(VpnCtl& vpn, const QStringList& arguments)
{
    // A record that cannot be read activates with nothing, which is refused before
    // openvpn runs: never with the fields that could be read before the damage.
    if (arguments.size() == 1)
        vpn.activate(VpnAuthData::fromString(arguments.first()).value_or(VpnAuthData()));
    return {};
}

QStringList activateOnInternetExisted(VpnCtl& vpn, const QStringList&)
{
    vpn.activateOnInternetExisted();
    return {};
}

QStringList reactivateVpn(VpnCtl& vpn, const QStringList& arguments)
{
    // A value that is not a number parses as 0, so "abc" reactivates with 0.
    if (arguments.size() == 1)
        vpn.reactivate(arguments.first().toULongLong(nullptr, 10));
    return {};
}

QStringList resetReconnectionLogic(VpnCtl& vpn, const QStringList&)
{
    vpn.resetFailedServerList();
    return {};
}

QStringList getNextReconnectionServer(VpnCtl& vpn, const QStringList& arguments)
{
    VpnServer next;
    // With the wrong count the reply still carries one value: the text of a default VpnServer.
    if (arguments.size() == 1)
        next = vpn.getNextReconnectionServer(VpnServer::fromString(arguments.first()));
    return {next.toString()};
}

QStringList onVpnAuthFailedAnswer(VpnCtl& vpn, const QStringList& arguments)
{
    if (arguments.size() == 1)
        vpn.onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer(arguments.first().toInt(nullptr, 10)));
    return {};
}

// Yields one record per piece that LinkProtocol::splitList returns, in order, each being whatever
// fromString makes of that piece.
template <typename Record>
QList<Record> recordsOf(const QString& joined)
{
    QList<Record> records;
    for (const QString& text : LinkProtocol::splitList(joined))
        records.append(Record::fromString(text));
    return records;
}

QStringList setServersList(VpnCtl& vpn, const QStringList& arguments)
{
    // The servers come first and the clusters second, each as one joined list.
    if (arguments.size() == 2)
        vpn.setServersList(recordsOf<VpnServer>(arguments.at(0)), recordsOf<VpnCluster>(arguments.at(1)));
    return {};
}

QStringList getInitialActivationState(VpnCtl& vpn, const QStringList&)
{
    // Sends the state as its integer value, for example 0 for whichever state comes first in the
    // enum.
    return {QString::number(int(vpn.initialActivationState()))};
}

QStringList setCurrentCluster(VpnCtl& vpn, const QStringList& arguments)
{
    if (arguments.size() == 1)
        vpn.setCurrentCluster(arguments.first());
    return {};
}

QStringList deactivate(VpnCtl& vpn, const QStringList&)
{
    vpn.deactivate();
    return {};
}

QStringList updateVpnStatistics(VpnCtl& vpn, const QStringList&)
{
    vpn.updateVpnStatistics();
    return {};
}

// Iteration order does not matter, since each handler is added under its own key.
const QHash<QString, Handler> COMMANDS = {
    {ActivateWifiAdapter, activateWiFiAdapter},
    {VpnActivate, activateVpn},
    {VpnActivateOnInternetExisted, activateOnInternetExisted},
    {VpnReactivate, reactivateVpn},
    {ResetReconnectionLogic, resetReconnectionLogic},
    {GetNextReconnectionServer, getNextReconnectionServer},
    {OnVpnAuthFailedAnswer, onVpnAuthFailedAnswer},
    {SetServersList, setServersList},
    {InitialActivationState, getInitialActivationState},
    {SetCurrentCluster, setCurrentCluster},
    {VpnDeactivate, deactivate},
    {UpdateVpnStatistics, updateVpnStatistics},
};

} // namespace

RequestTable sessionCommands(MessageBatch* control, const QPointer<VpnCtl>& vpn)
{
    RequestTable table;
    // A handler may wait in local event loops (activation does), during which the
    // session can end and its socket be deleted: the reply then has nowhere to go.
    const QPointer<MessageBatch> replies(control);
    // A request without its id cannot be answered; its sender hears of it only by
    // its own time limit.
    table.setRefusal([replies](const LinkMessage& request, const QString& reason) {
        // The reason travels as the second value, after the refusal keyword.
        if (replies && !request.id.isEmpty())
            replies->add(MessageWriter::reply(request.id, {QLatin1String(LinkProtocol::RequestRefused), reason}));
    });
    for (auto command = COMMANDS.cbegin(); command != COMMANDS.cend(); ++command) {
        const Handler handler = command.value();
        // The handler is captured by value and the state machine through the guarded pointer,
        // which is read again each time a request is handled.
        table.add(command.key(), [replies, &vpn, handler](const LinkMessage& request) {
            if (!vpn)
                return;
            const QStringList values = handler(*vpn, request.arguments);
            // An empty value list is still sent as a reply, so the sender learns that its request
            // was handled.
            if (replies)
                replies->add(MessageWriter::reply(request.id, values));
        });
    }
    return table;
}
