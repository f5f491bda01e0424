/*
 * Answers the backend's network questions and makes its network repairs by asking whichever
 * NetworkPlatform is installed, or a LinuxNetworkPlatform built on first use when none is. Raw
 * platform services become NetworkConnection records through toConnection(), and questions about
 * the primary interface look up that interface's record in the list by interface name. Several
 * answers pass through logged(), so each lookup leaves a log line whether or not it found
 * anything. A OneReading around several calls opens and closes one reading on the platform, so
 * they can be answered from one look at the system.
 */
#include "backend/network/NetworkCtl.h"

#include "backend/network/platform/NetworkPlatform.h"
#include "backend/network/platform/linux/LinuxNetworkPlatform.h"
#include "shared/OperatorWebHost.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Public DNS put in place when the network's own DNS is lost.
const QString FallbackDnsServer = QStringLiteral("8.8.8.8");
const QString FallbackDnsDomain = QStringLiteral("openvpn");

// A lookup of the primary interface can miss while the system is still
// settling after a change, so it is asked again this many times.
const int PrimaryInterfaceRetries = 5;

// Set by setPlatform(); while it is null, platform() hands out its own function-static Linux
// platform instead.
NetworkPlatform* installedPlatform = nullptr;

// Logs what was found as foundPrefix + value, or missingLine when nothing was.
QString logged(const QString& value, const char* foundPrefix, const char* missingLine)
{
    // An empty value counts as not found; the value is returned unchanged either way, so callers
    // can wrap a lookup and still use its result.
    if (value.isEmpty())
        qDebug().noquote() << missingLine;
    else
        qDebug().noquote() << QLatin1String(foundPrefix) + value;
    return value;
}

// The primary service's id, or empty when there is none; this id is the key that the platform's
// per-service questions take.
QString getDefaultNetworkService()
{
    return logged(NetworkCtl::platform().primaryService().serviceId,
                  "NetworkCtl: PrimaryService: ", "NetworkCtl: PrimaryService is not found");
}

// ServiceKind::Other, and any value the switch does not name, map to Wired.
NetworkConnection::Type connectionType(NetworkPlatform::ServiceKind kind)
{
    switch (kind) {
    case NetworkPlatform::ServiceKind::Wireless:
        return NetworkConnection::Wireless;
    case NetworkPlatform::ServiceKind::Ppp:
        return NetworkConnection::Ppp;
    case NetworkPlatform::ServiceKind::Other:
        break;
    }
    return NetworkConnection::Wired;
}

// Fields that are not set stay at their false defaults, so a service with no interface that is not
// PPP reports no power, link, networks or address.
NetworkConnection toConnection(const NetworkPlatform::Service& service, bool skipScan)
{
    NetworkConnection c;
    c.serviceName = service.name;
    c.type = connectionType(service.kind);
    c.enabled = service.enabled;

    if (!service.interfaceName.isEmpty()) {
        c.interfaceName = service.interfaceName;
        c.linkActive = service.linkActive;
        // Only Wi-Fi can be switched off or be out of range of every network, so every other
        // interface counts as powered with networks available.
        if (c.type != NetworkConnection::Wireless) {
            c.powerOn = true;
            c.networksAvailable = true;
        } else {
            c.powerOn = service.wifiPowered;
            // A live link already proves that a network is there. Otherwise a scan is made only
            // when the adapter is on and skipScan is false; for example, a powered but unlinked
            // adapter with skipScan true gives false without any scan.
            c.networksAvailable =
                c.linkActive || (c.powerOn && !skipScan && NetworkCtl::platform().wifiNetworksInRange(c.interfaceName));
        }
    } else if (c.type == NetworkConnection::Ppp) {
        // A dial-up service has no interface until it dials; it counts as ready.
        c.powerOn = true;
        c.linkActive = true;
        c.networksAvailable = true;
    }

    // An address is reported only for a powered, linked connection; otherwise hasAddress stays
    // false even when the service claims an address.
    if (c.powerOn && c.linkActive)
        c.hasAddress = service.hasIPv4Address;
    return c;
}

// The connection of the primary interface, or nullptr when none matches.
const NetworkConnection* findConnection(const QList<NetworkConnection>& connections, const QString& interfaceName)
{
    // Returns a pointer into the caller's list, valid only while that list lives; the first match
    // wins.
    for (const NetworkConnection& c : connections) {
        if (c.interfaceName == interfaceName)
            return &c;
    }
    return nullptr;
}

// Reads only the security of the joined Wi-Fi network; the SSID read along with it is dropped.
WirelessSecurity currentWifiSecurity()
{
    QString ssid;
    WirelessSecurity security = SecurityUnknown;
    NetworkCtl::getWifiStatus(ssid, security);
    return security;
}

// SecurityNone, SecurityUnknown and any value the switch does not list all read as unencrypted.
QString wifiSecurityText(WirelessSecurity security)
{
    switch (security) {
    case SecurityWEP:
        return QStringLiteral("WEP wifi encryption");
    case SecurityWPA:
        return QStringLiteral("WPA wifi encryption");
    case SecurityWPA2:
        return QStringLiteral("WPA/2 wifi encryption");
    case SecurityNone:
    case SecurityUnknown:
        break;
    }
    return QStringLiteral("Unencrypted wireless");
}

} // namespace

// Not owned: the caller keeps the platform alive while it is installed and installs nullptr before
// it goes, as FakeNetworkPlatform's destructor does.
void NetworkCtl::setPlatform(NetworkPlatform* platform)
{
    installedPlatform = platform;
}

NetworkPlatform& NetworkCtl::platform()
{
    if (installedPlatform)
        return *installedPlatform;
    // Built on the first call that finds nothing installed, and kept until the program exits.
    static LinuxNetworkPlatform machine;
    return machine;
}

// The platform is bound at construction, so endReading() reaches the same platform as
// beginReading() even if another platform is installed in between.
NetworkCtl::OneReading::OneReading()
    : m_platform(platform())
{
    m_platform.beginReading();
}

NetworkCtl::OneReading::~OneReading()
{
    m_platform.endReading();
}

// An unreadable configuration yields an empty list, just as a computer with no services does; only
// the error log tells the two apart.
QList<NetworkConnection> NetworkCtl::getNetworkConnections(bool skipScan)
{
    QList<NetworkPlatform::Service> services;
    if (!platform().services(services)) {
        qCritical().noquote() << "ERROR NetworkCtl: Failed to get connections";
        return {};
    }
    QList<NetworkConnection> connections;
    connections.reserve(services.size());
    for (const NetworkPlatform::Service& service : services)
        connections.append(toConnection(service, skipScan));
    return connections;
}

bool NetworkCtl::checkWiFiAdapter(bool& powerOn)
{
    // The power question comes first; when it reports the adapter off, the service list is never
    // read.
    powerOn = platform().wifiAdapterPowered();
    // An adapter known to be switched off is there even when it shows no
    // interface; a wired computer has none, and its report must say so.
    if (!powerOn)
        return true;
    QList<NetworkPlatform::Service> services;
    // With the power on, an adapter exists only if some service is Wireless; an unreadable service
    // list counts as no adapter.
    return platform().services(services)
        && std::any_of(services.cbegin(), services.cend(), [](const NetworkPlatform::Service& service) {
               return service.kind == NetworkPlatform::ServiceKind::Wireless;
           });
}

QString NetworkCtl::turnon_wifi()
{
    return platform().switchWifiOn();
}

QString NetworkCtl::getDefaultNetworkInterface()
{
    return logged(platform().primaryService().interfaceName,
                  "NetworkCtl: PrimaryInterface: ", "NetworkCtl: PrimaryInterface not found");
}

QString NetworkCtl::getTcpIpConfigMethod()
{
    const QString service = getDefaultNetworkService();
    // With no primary service, no config method is asked for and the result is empty.
    if (service.isEmpty())
        return {};
    return logged(platform().ipv4ConfigMethod(service), "ConfigMethod: ", "ConfigMethod is not found");
}

QString NetworkCtl::getStaticRouter()
{
    const QString service = getDefaultNetworkService();
    if (service.isEmpty())
        return {};
    // The answer becomes a route's gateway, so only a dotted IPv4 address passes.
    static const QRegularExpression dottedIPv4(QStringLiteral("^(\\d{1,3}\\.){3,3}\\d{1,3}$"));
    // The text is trimmed before the match, so a router printed with a trailing newline still
    // passes, while an IPv6 router or any other text gives empty.
    const QString router = platform().ipv4Router(service).trimmed();
    return logged(dottedIPv4.match(router).hasMatch() ? router : QString(), "static router: ", "Router is not found");
}

void NetworkCtl::renewDHCP(const QString& interfaceName)
{
    qDebug().noquote() << "renew DHCP...";
    // The platform's output is only logged; the caller gets no sign of whether the renewal worked.
    const QString output = platform().renewDhcpLease(interfaceName);
    qDebug().noquote() << (output.isEmpty() ? QStringLiteral("ok") : output);
}

void NetworkCtl::recoverDNS()
{
    qDebug().noquote() << "NetworkCtl: recover DNS...";
    // With no primary service, only the lookup's raw answer is logged and DNS is left untouched;
    // otherwise the single fallback server and domain replace the service's DNS.
    const NetworkPlatform::PrimaryService primary = platform().primaryService();
    if (primary.serviceId.isEmpty()) {
        qDebug().noquote() << "primary service GUID was not found";
        qDebug().noquote() << QStringLiteral("output = ") + primary.details;
        return;
    }
    qDebug().noquote() << QStringLiteral("GUID = ") + primary.serviceId;
    const QString output = platform().setDnsServers(primary.serviceId, {FallbackDnsServer}, FallbackDnsDomain);
    qDebug().noquote() << (output.isEmpty() ? QStringLiteral("ok") : output);
}

bool NetworkCtl::isInternetConnectionExisted()
{
    // Whether the host counts as reachable is the platform's rule, applied at the moment of the
    // call, so the answer can change between calls.
    return platform().hostReachable(QString::fromLatin1(OperatorWebHost));
}

bool NetworkCtl::isConnectionEnabled()
{
    return platform().linkLocalNetworkReachable();
}

bool NetworkCtl::isConnectionSecured()
{
    QString iface = getDefaultNetworkInterface();
    // The lookup is tried up to six times in all, the first try plus PrimaryInterfaceRetries, with
    // no pause between tries.
    for (int retry = 0; iface.isEmpty() && retry < PrimaryInterfaceRetries; ++retry) {
        qDebug().noquote() << "NetworkCtl: isConnectionSecured() - check for primary interface again";
        iface = getDefaultNetworkInterface();
    }
    if (iface.isEmpty())
        return false;

    // skipScan is true because only the connection type is needed, so no Wi-Fi scan is made.
    const QList<NetworkConnection> connections = getNetworkConnections(true);
    const NetworkConnection* c = findConnection(connections, iface);
    // A primary interface missing from the service list counts as not secured.
    if (!c)
        return false;
    // Wired and PPP connections count as secured; Wi-Fi counts only with WPA or WPA2, so WEP, open
    // and unknown all give false.
    if (c->type != NetworkConnection::Wireless)
        return true;
    const WirelessSecurity security = currentWifiSecurity();
    return security == SecurityWPA || security == SecurityWPA2;
}

void NetworkCtl::getWifiStatus(QString& ssid, WirelessSecurity& security)
{
    const NetworkPlatform::WifiNetwork wifi = platform().currentWifiNetwork();
    // Whoever runs the access point picks its name, and the name travels to the
    // client as one text line: control characters would split or forge lines.
    ssid = wifi.ssid;
    // Characters are replaced in place in the copy; for example, a name with a newline reaches the
    // client with '?' in its place.
    for (QChar& ch : ssid) {
        if (ch.category() == QChar::Other_Control)
            ch = QLatin1Char('?');
    }
    security = wifi.securityKind == NetworkPlatform::NoSecurityKind ? SecurityUnknown
                                                                    : wirelessSecurityFromKind(wifi.securityKind);
}

QString NetworkCtl::typeOfNetworkConnectionReadable()
{
    const QString iface = getDefaultNetworkInterface();
    // The result is "No connection" without a primary interface and "Unknown connection type" when
    // that interface is missing from the services; for Wi-Fi, the text depends on the joined
    // network's security.
    if (iface.isEmpty())
        return QStringLiteral("No connection");

    const QList<NetworkConnection> connections = getNetworkConnections(true);
    const NetworkConnection* c = findConnection(connections, iface);
    if (!c)
        return QStringLiteral("Unknown connection type");
    switch (c->type) {
    case NetworkConnection::Wired:
        return QStringLiteral("Wired connection");
    case NetworkConnection::Ppp:
        return QStringLiteral("PPP connection");
    case NetworkConnection::Wireless:
        break;
    }
    // The Wi-Fi network is read with a separate platform call, after the service list has been
    // read.
    return wifiSecurityText(currentWifiSecurity());
}
