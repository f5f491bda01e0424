/*
 * Turns the list of network connections into one physical state: walk folds every connection into
 * flags, decide picks a state from them by a fixed priority, and the result is logged. Only the
 * case where a connection has an address leads to an internet check.
 */
#include "backend/watch/ConnectionChecker.h"

#include "backend/network/NetworkCtl.h"

#include <QDebug>

namespace {

struct ServiceFlags
{
    bool anyAddress = false;
    bool wifiDisabled = false;
    bool wirelessAvailable = false;
    bool noWireless = false;
    bool noAddress = false;
};

// Each flag is ORed over all connections, so one connection is enough to set it. A wireless
// connection that is disabled or powered off sets wifiDisabled. A usable wireless connection
// without an active link sets wirelessAvailable or noWireless, depending on whether networks are
// seen.
ServiceFlags walk(const QList<NetworkConnection>& connections)
{
    ServiceFlags flags;
    for (const NetworkConnection& c : connections) {
        const bool wireless = c.type == NetworkConnection::Wireless;
        const bool usable = c.enabled && c.powerOn;
        flags.anyAddress |= c.hasAddress;
        flags.wifiDisabled |= wireless && !usable;
        flags.wirelessAvailable |= wireless && usable && !c.linkActive && c.networksAvailable;
        flags.noWireless |= wireless && usable && !c.linkActive && !c.networksAvailable;
        flags.noAddress |= usable && c.linkActive && !c.hasAddress;
    }
    return flags;
}

// An address anywhere outranks every wireless flag. For example, a wired link with an address plus
// Wi-Fi switched off gives Connected or NoInternetConnection, not WifiDisabled. With no flag set,
// the result is NoInternetConnection.
ConnectionPhysicalState decide(const ServiceFlags& flags)
{
    if (flags.anyAddress)
        return NetworkCtl::isInternetConnectionExisted() ? Connected : NoInternetConnection;
    if (flags.wirelessAvailable)
        return WirelessNetworksAvailable;
    if (flags.noWireless)
        return NoWirelessNetworks;
    if (flags.wifiDisabled)
        return WifiDisabled;
    if (flags.noAddress)
        return NoIpConfigured;
    return NoInternetConnection;
}

// NoInternetConnection breaks out to the final return, which also covers any value the switch does
// not list.
const char* logLine(ConnectionPhysicalState state)
{
    switch (state) {
    case Connected:
        return "ConnectionPhysicalState - Connected";
    case WifiDisabled:
        return "ConnectionPhysicalState - WifiDisabled";
    case NoIpConfigured:
        return "ConnectionPhysicalState - NoIpConfigured";
    case NoWirelessNetworks:
        return "ConnectionPhysicalState - NoWirelessNetworks";
    case WirelessNetworksAvailable:
        return "ConnectionPhysicalState - WirelessNetworksAvailable";
    case NoInternetConnection:
        break;
    }
    return "ConnectionPhysicalState - NoInternetConnection";
}

} // namespace

ConnectionPhysicalState ConnectionChecker::currentPhysicalState()
{
    const ConnectionPhysicalState state = decide(walk(NetworkCtl::getNetworkConnections(false)));
    qDebug() << logLine(state);
    return state;
}
