/*
 * A scripted NetworkPlatform for tests. Each override appends a line naming the call and its
 * arguments to calls, then answers from the public field set for it, without touching the system.
 * Construction installs the fake into NetworkCtl and destruction installs nullptr; if a second
 * fake is made, the first one's destructor also uninstalls the second.
 */
#include "backend/network/platform/fake/FakeNetworkPlatform.h"

#include "backend/network/NetworkCtl.h"

FakeNetworkPlatform::FakeNetworkPlatform()
{
    NetworkCtl::setPlatform(this);
}

FakeNetworkPlatform::~FakeNetworkPlatform()
{
    NetworkCtl::setPlatform(nullptr);
}

NetworkPlatform::Service FakeNetworkPlatform::connectedService(ServiceKind kind, const QString& interfaceName)
{
    Service s;
    s.id = interfaceName;
    s.name = interfaceName;
    s.interfaceName = interfaceName;
    s.kind = kind;
    s.enabled = true;
    s.linkActive = true;
    s.wifiPowered = true;
    s.hasIPv4Address = true;
    return s;
}

void FakeNetworkPlatform::setPrimary(const QString& interfaceName)
{
    // Replaces any queued sequence with a single answer whose service id and details are also the
    // interface name.
    primaryAnswers = {PrimaryService{interfaceName, interfaceName, interfaceName}};
}

bool FakeNetworkPlatform::services(QList<Service>& out)
{
    calls << QStringLiteral("services");
    // When servicesReadable is false, out keeps what the caller passed in and false is returned.
    if (servicesReadable)
        out = serviceList;
    return servicesReadable;
}

bool FakeNetworkPlatform::wifiNetworksInRange(const QString& interfaceName)
{
    calls << QStringLiteral("wifiNetworksInRange ") + interfaceName;
    return interfacesWithNetworksInRange.contains(interfaceName);
}

bool FakeNetworkPlatform::wifiAdapterPowered()
{
    calls << QStringLiteral("wifiAdapterPowered");
    return adapterPowered;
}

QString FakeNetworkPlatform::switchWifiOn()
{
    calls << QStringLiteral("switchWifiOn");
    return switchWifiOnOutput;
}

NetworkPlatform::PrimaryService FakeNetworkPlatform::primaryService()
{
    calls << QStringLiteral("primaryService");
    if (primaryAnswers.isEmpty())
        return {};
    // With two or more answers queued, the front one is removed; the last one is returned without
    // removal. For example, answers A then B give A, B, B, B.
    return primaryAnswers.size() > 1 ? primaryAnswers.takeFirst() : primaryAnswers.first();
}

QString FakeNetworkPlatform::ipv4ConfigMethod(const QString& serviceId)
{
    calls << QStringLiteral("ipv4ConfigMethod ") + serviceId;
    return configMethod;
}

QString FakeNetworkPlatform::ipv4Router(const QString& serviceId)
{
    calls << QStringLiteral("ipv4Router ") + serviceId;
    return router;
}

QString FakeNetworkPlatform::renewDhcpLease(const QString& interfaceName)
{
    calls << QStringLiteral("renewDhcpLease ") + interfaceName;
    return renewOutput;
}

QString FakeNetworkPlatform::setDnsServers(const QString& serviceId, const QStringList& servers, const QString& domain)
{
    // Servers are joined with commas, so two servers appear as one comma-separated word in the
    // recorded line.
    calls << QStringLiteral("setDnsServers %1 %2 %3").arg(serviceId, servers.join(','), domain);
    return dnsOutput;
}

bool FakeNetworkPlatform::hostReachable(const QString& host)
{
    calls << QStringLiteral("hostReachable ") + host;
    // Hosts are matched exactly as passed, so a test must list the very name the caller asks
    // about.
    return reachableHosts.contains(host);
}

bool FakeNetworkPlatform::linkLocalNetworkReachable()
{
    calls << QStringLiteral("linkLocalNetworkReachable");
    return linkLocalReachable;
}

NetworkPlatform::WifiNetwork FakeNetworkPlatform::currentWifiNetwork()
{
    calls << QStringLiteral("currentWifiNetwork");
    return wifi;
}
