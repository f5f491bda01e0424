/*
 * The live probes. Each network check is forwarded to the matching NetTools function. The Wi-Fi
 * adapter state is read from the backend client.
 */
#include "client/diagnostics/NetToolsProbes.h"

#include "client/api/host/NetTools.h"
#include "client/link/NetworkCtlClient.h"

QList<QHostAddress> NetToolsProbes::resolve(const QString& host)
{
    return NetTools::dns_resolve(host);
}

bool NetToolsProbes::nslookup(const QString& host, const QString& nameServer)
{
    return NetTools::nslookup(host, nameServer);
}

bool NetToolsProbes::ping(const QString& host, QString& out, unsigned int count)
{
    return NetTools::ping(host, out, count);
}

QString NetToolsProbes::traceroute(const QString& host)
{
    return NetTools::traceroute(host);
}

bool NetToolsProbes::httpTest(int timeoutMs)
{
    return NetTools::http_test(timeoutMs);
}

bool NetToolsProbes::confirm(int timeoutMs)
{
    // Checks against the fixed NetTools confirmation URL.
    return NetTools::confirmation_test(NetTools::ConfirmationUrl, timeoutMs);
}

void NetToolsProbes::wifiAdapterStatus(bool& present, bool& on)
{
    // Both flags start false. Without a backend client instance, this reports an absent,
    // switched-off adapter.
    present = on = false;
    if (const NetworkCtlClient* network = NetworkCtlClient::inst())
        network->getWiFiAdapterStatus(present, on);
}
