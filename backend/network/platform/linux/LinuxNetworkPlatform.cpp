/*
 * Answers the backend's network questions on Linux by combining several sources. Links and default
 * routes come from the kernel snapshot, and whether an address came from DHCP comes from ip's JSON
 * output. Rfkill state is read straight from sysfs, while Wi-Fi details, lease renewal and
 * switching the radio on go to NetworkManager, with dhclient and rfkill writes used where it does
 * not help. primaryService remembers the last interface and router that carried a usable default
 * route, and ipv4Router falls back on that memory. Interface names pass isInterfaceName before
 * they reach ip or dhclient as arguments.
 */
#include "backend/network/platform/linux/LinuxNetworkPlatform.h"

#include "backend/network/platform/linux/HostPath.h"
#include "backend/network/platform/linux/HostResolver.h"
#include "shared/execute_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include <net/if.h>
#include <net/if_arp.h>

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
const QString DhclientTool = QStringLiteral("/usr/sbin/dhclient");

using Link = KernelNetworkSnapshot::Link;

// The loopback and the tunnel devices (the VPN's own among them) are not ways
// onto a network of their own.
bool isNetworkService(const Link& link)
{
    // A device counts only when neither its flags nor its hardware type mark it as loopback and
    // its hardware type is not ARPHRD_NONE or ARPHRD_VOID.
    return !(link.flags & IFF_LOOPBACK) && link.hardwareType != ARPHRD_LOOPBACK && link.hardwareType != ARPHRD_NONE
        && link.hardwareType != ARPHRD_VOID;
}

// Names go to ip(8) and dhclient as arguments, so one that could read as an
// option is refused.
bool isInterfaceName(const QString& name)
{
    // One to fifteen characters with no whitespace, slash or colon, and no leading dash: "eth0"
    // and "wlp2s0" pass, but "-r", "br/0" and any sixteen-character name do not.
    static const QRegularExpression valid(QStringLiteral("^[^-\\s/:][^\\s/:]{0,14}$"));
    return valid.match(name).hasMatch();
}

QJsonArray ipJson(const QStringList& arguments)
{
    QString output;
    int exitCode = -1;
    // Runs ip with -4 -j, so the answer is IPv4-only JSON. A run that fails, exits non-zero or
    // prints something other than a JSON array yields an empty array, which callers read as no
    // data.
    const bool finished =
        execute_manager::execute_and_get_stdout(output, IpTool, QStringList{"-4", "-j"} + arguments, &exitCode);
    if (!finished || exitCode != 0)
        return {};
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 bytes, enough for sysfs values such as "1" or "wlan", and trims the
    // trailing newline so callers compare against the bare value. A file that cannot be opened
    // gives an empty string.
    return QString::fromLatin1(file.read(64)).trimmed();
}

} // namespace

LinuxNetworkPlatform::LinuxNetworkPlatform(const QString& resolvConfPath, const QString& sysfsRoot)
    : m_resolvConfPath(resolvConfPath)
    , m_sysfsRoot(sysfsRoot)
    , m_kernel(sysfsRoot)
{}

bool LinuxNetworkPlatform::services(QList<Service>& out)
{
    QMap<QString, Link> links;
    if (!m_kernel.links(links))
        return false;

    // Keyed by the kernel's interface index, so the services come out in index order rather than
    // in the name order of links.
    QMap<unsigned, Service> byIndex;
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!isNetworkService(it.value()))
            continue;
        Service s;
        s.id = it.key();
        s.name = it.key();
        s.interfaceName = it.key();
        s.kind = kindOf(it.value());
        s.enabled = it.value().flags & IFF_UP;
        s.linkActive = it.value().flags & IFF_RUNNING;
        s.hasIPv4Address = it.value().hasIPv4Address;
        if (s.kind == ServiceKind::Wireless) {
            const QString phy = m_sysfsRoot + QStringLiteral("/class/net/%1/phy80211").arg(it.key());
            const QStringList rfkills = QDir(phy).entryList({QStringLiteral("rfkill*")}, QDir::Dirs);
            // A Wi-Fi device counts as powered when none of its rfkill entries is blocked. When
            // phy80211 has no rfkill entry, none_of over the empty list gives true.
            s.wifiPowered = std::none_of(rfkills.cbegin(), rfkills.cend(),
                                         [&](const QString& r) { return rfkillBlocked(phy + '/' + r); });
        }
        byIndex.insert(it.value().index, s);
    }
    // out is replaced only when the kernel's links could be read; on failure it keeps whatever the
    // caller passed in.
    out = byIndex.values();
    return true;
}

LinuxNetworkPlatform::ServiceKind LinuxNetworkPlatform::kindOf(const Link& link)
{
    // The PPP hardware type is checked first, so a PPP link is Ppp whatever its wireless flag
    // says.
    if (link.hardwareType == ARPHRD_PPP)
        return ServiceKind::Ppp;
    return link.wireless ? ServiceKind::Wireless : ServiceKind::Other;
}

bool LinuxNetworkPlatform::rfkillBlocked(const QString& rfkillDir) const
{
    // Blocked when either the software switch or the hardware switch reads 1. An unreadable file
    // reads as empty and so does not count as blocked.
    return readSmallFile(rfkillDir + QStringLiteral("/soft")) == QLatin1String("1")
        || readSmallFile(rfkillDir + QStringLiteral("/hard")) == QLatin1String("1");
}

QStringList LinuxNetworkPlatform::wifiRfkillDirs() const
{
    const QDir dir(m_sysfsRoot + QStringLiteral("/class/rfkill"));
    QStringList wifi;
    for (const QString& entry : dir.entryList({QStringLiteral("rfkill*")}, QDir::Dirs)) {
        const QString path = dir.filePath(entry);
        // Only entries whose type reads "wlan" are kept, so the rfkill switches of other radios
        // are neither reported nor written.
        if (readSmallFile(path + QStringLiteral("/type")) == QLatin1String("wlan"))
            wifi << path;
    }
    return wifi;
}

bool LinuxNetworkPlatform::wifiNetworksInRange(const QString& interfaceName)
{
    return m_networkManager.hasAccessPoints(interfaceName);
}

bool LinuxNetworkPlatform::wifiAdapterPowered()
{
    const QStringList dirs = wifiRfkillDirs();
    // With no Wi-Fi rfkill entries at all, the adapter counts as powered.
    return std::none_of(dirs.cbegin(), dirs.cend(), [this](const QString& d) { return rfkillBlocked(d); });
}

QString LinuxNetworkPlatform::switchWifiOn()
{
    QStringList problems;
    // Only the soft switch is written. Each entry that cannot be unblocked adds one line naming
    // its directory and the file error.
    for (const QString& dir : wifiRfkillDirs()) {
        QFile soft(dir + QStringLiteral("/soft"));
        if (!soft.open(QIODevice::WriteOnly) || soft.write("0") != 1)
            problems << QStringLiteral("cannot unblock %1: %2").arg(dir, soft.errorString());
    }
    // NetworkManager is told as well. The result is every problem joined by newlines, and it is
    // empty when every step succeeded.
    const QString nmProblem = m_networkManager.enableWireless();
    if (!nmProblem.isEmpty())
        problems << nmProblem;
    return problems.join('\n');
}

NetworkPlatform::PrimaryService LinuxNetworkPlatform::primaryService()
{
    beginReading();
    PrimaryService primary;
    QList<KernelRoutes::Route> routes;
    // On failure defaultRoutes leaves its reason in details. On success, details is overwritten
    // with one ip-style line per default route.
    if (m_kernel.defaultRoutes(routes, &primary.details)) {
        QStringList lines;
        for (const KernelRoutes::Route& route : routes)
            lines << route.text(QStringLiteral("default"));
        primary.details = lines.join(QLatin1Char('\n'));
    }
    QMap<QString, Link> links;
    m_kernel.links(links);
    // Takes the first default route, in kernel order, that is not linkdown and whose device has a
    // valid name, is a known link and passes isNetworkService. For example, a route via tun0
    // followed by one via wlan0 gives wlan0 when tun0 fails isNetworkService.
    for (const KernelRoutes::Route& route : routes) {
        // The kernel keeps a route whose link went down; it carries nothing.
        if (route.linkDown)
            continue;
        if (isInterfaceName(route.device) && links.contains(route.device)
            && isNetworkService(links.value(route.device))) {
            m_lastPrimary = route.device;
            m_lastRouter = route.gateway;
            break;
        }
    }
    // When no route qualifies, the previous interface stays remembered. It is reported only while
    // its link is running and holds an IPv4 address.
    const Link last = links.value(m_lastPrimary);
    if (!m_lastPrimary.isEmpty() && (last.flags & IFF_RUNNING) && last.hasIPv4Address) {
        primary.interfaceName = m_lastPrimary;
        primary.serviceId = m_lastPrimary;
    }
    endReading();
    return primary;
}

// Addresses a DHCP client configured expire; addresses set by hand do not.
QString LinuxNetworkPlatform::ipv4ConfigMethod(const QString& serviceId)
{
    if (!isInterfaceName(serviceId))
        return {};
    bool anyAddress = false;
    // The first address that ip marks dynamic makes the answer DHCP. Otherwise any address gives
    // Manual, and no address or a failed ip run gives an empty string.
    for (const QJsonValue& link : ipJson({"addr", "show", "dev", serviceId})) {
        for (const QJsonValue& address : link.toObject().value(QStringLiteral("addr_info")).toArray()) {
            if (address.toObject().value(QStringLiteral("dynamic")).toBool())
                return QStringLiteral("DHCP");
            anyAddress = true;
        }
    }
    return anyAddress ? QStringLiteral("Manual") : QString();
}

QString LinuxNetworkPlatform::ipv4Router(const QString& serviceId)
{
    if (!isInterfaceName(serviceId))
        return {};
    QList<KernelRoutes::Route> routes;
    m_kernel.defaultRoutes(routes);
    // The first default route on this device that names a gateway wins. A route without a gateway,
    // such as "default dev ppp0", is passed over.
    for (const KernelRoutes::Route& route : routes) {
        if (route.device == serviceId && !route.gateway.isEmpty())
            return route.gateway;
    }
    // Falls back on the router remembered by primaryService, which covers the time while a tunnel
    // holds the default route.
    return serviceId == m_lastPrimary ? m_lastRouter : QString();
}

QString LinuxNetworkPlatform::renewDhcpLease(const QString& interfaceName)
{
    if (!isInterfaceName(interfaceName))
        return QStringLiteral("not an interface name: %1").arg(interfaceName);
    QString problem;
    // When NetworkManager manages the interface, its answer is final and dhclient is not run;
    // problem is empty on success.
    if (m_networkManager.reactivate(interfaceName, problem))
        return problem;
    if (!QFileInfo(DhclientTool).isExecutable())
        return QStringLiteral("no DHCP client to renew the lease of %1").arg(interfaceName);

    QString released;
    QString requested;
    // Releases the lease first, then requests a new one. Exit codes are not checked, and whatever
    // the two runs printed becomes the returned text.
    execute_manager::execute_and_get_stdout(released, DhclientTool, {"-r", interfaceName}, nullptr);
    // -nw: the lease is fetched in the background; the backend does not wait for it.
    execute_manager::execute_and_get_stdout(requested, DhclientTool, {"-nw", interfaceName}, nullptr);
    return (released + requested).trimmed();
}

// resolv.conf is written in place: it may be a symbolic link or a file mounted
// over the real one, and both must keep pointing where they did.
QString LinuxNetworkPlatform::setDnsServers(const QString&, const QStringList& servers, const QString& domain)
{
    QByteArray text = "domain " + domain.toLatin1() + "\nsearch " + domain.toLatin1() + '\n';
    for (const QString& server : servers)
        text += "nameserver " + server.toLatin1() + '\n';

    QFile file(m_resolvConfPath);
    // Truncating and writing through the same path keeps a link or mount where it points. A short
    // write or failed flush is reported with the path, and an empty string means success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
        return QStringLiteral("cannot write %1: %2").arg(m_resolvConfPath, file.errorString());
    return {};
}

// The host's addresses are the latest answer of a lookup that runs on its own, so
// the answer never waits for a name server.
bool LinuxNetworkPlatform::hostReachable(const QString& host)
{
    // Only the Direct kind from HostPath::to counts as reachable; any other kind gives false.
    return HostPath::to(HostResolver::forHost(host)->addresses()) == HostPath::Kind::Direct;
}

bool LinuxNetworkPlatform::linkLocalNetworkReachable()
{
    QList<Service> all;
    // If the links cannot be read, all stays empty and the answer is false.
    services(all);
    return std::any_of(all.cbegin(), all.cend(), [](const Service& s) { return s.linkActive && s.hasIPv4Address; });
}

void LinuxNetworkPlatform::beginReading()
{
    m_kernel.hold();
}

void LinuxNetworkPlatform::endReading()
{
    m_kernel.release();
}

NetworkPlatform::WifiNetwork LinuxNetworkPlatform::currentWifiNetwork()
{
    return m_networkManager.activeWifiNetwork();
}
