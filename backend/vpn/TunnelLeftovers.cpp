#include "backend/vpn/TunnelLeftovers.h"

#include "backend/vpn/ResolverMark.h"
#include "backend/vpn/SessionFolder.h"

#include "shared/execute_manager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <optional>

namespace TunnelLeftovers {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
const QString ResolvConf = QStringLiteral("/etc/resolv.conf");
constexpr int MaxResolverBytes = 64 * 1024;

bool isIPv4(const QString& text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol
        && address.toString() == text;
}

bool ip(const QStringList& arguments, QString* output = nullptr)
{
    int exitCode = -1;
    QString ignored;
    return execute_manager::execute_and_get_stdout(output ? *output : ignored, IpTool, arguments, &exitCode)
        && exitCode == 0;
}

// A record the session folder keeps of the resolver; false when one is there but
// cannot be read.
bool readRecord(const QString& file, const char* what, std::optional<QByteArray>& content)
{
    content = SessionFolder::read(file, MaxResolverBytes);
    if (content || errno == ENOENT)
        return true;
    qCritical().noquote() << "ERROR TunnelLeftovers: cannot read the" << what << std::strerror(errno);
    return false;
}

// Through a link: whoever wrote it last, resolv.conf is what lookups follow. False
// when it is there but cannot be read; a missing one (a link that leads nowhere
// too) reads as empty.
bool readResolvConf(QByteArray& content)
{
    QFile file(ResolvConf);
    if (file.open(QIODevice::ReadOnly)) {
        content = file.read(MaxResolverBytes);
        return true;
    }
    content.clear();
    if (!QFileInfo::exists(ResolvConf))
        return true;
    qCritical().noquote() << "ERROR TunnelLeftovers: cannot read resolv.conf:" << file.errorString();
    return false;
}

// Written in place: the file may be a link or a mount that must keep pointing where it did.
bool writeResolvConf(const QByteArray& content, const char* failure)
{
    QFile target(ResolvConf);
    if (target.open(QIODevice::WriteOnly | QIODevice::Truncate) && target.write(content) == content.size()
        && target.flush())
        return true;
    qCritical().noquote() << "ERROR TunnelLeftovers:" << failure << target.errorString();
    return false;
}

// Through a link, the file it leads to: the link stays where a resolver daemon put
// it, leading nowhere again as it did before the tunnel.
bool removeResolvConf()
{
    const QString target = QFileInfo(ResolvConf).canonicalFilePath();
    QFile file(target);
    if (target.isEmpty() || file.remove())
        return true;
    qCritical().noquote() << "ERROR TunnelLeftovers: cannot remove resolv.conf, which was not there before the tunnel:"
                          << file.errorString();
    return false;
}

bool removeRecord(const QString& file, const char* failure)
{
    QFile record(file);
    if (!record.exists() || record.remove())
        return true;
    qCritical().noquote() << "ERROR TunnelLeftovers:" << failure << record.errorString();
    return false;
}

// The resolver from before the tunnel is back once resolv.conf names nothing the
// tunnel wrote into it. The saved copy goes back over the tunnel's own
// configuration alone (or, where there was none, that goes): a file the network
// has rewritten since is newer, and stays, and a copy that is gone, or is itself a
// tunnel's, leaves the tunnel's name servers to be taken out of the tunnel's file.
// True once no record is left.
bool restoreResolvConf()
{
    std::optional<QByteArray> tunnel;
    std::optional<QByteArray> saved;
    std::optional<QByteArray> absent;
    if (!readRecord(SessionFolder::tunnelResolvConf(), "tunnel's resolver configuration:", tunnel)
        || !readRecord(SessionFolder::savedResolvConf(), "saved resolver configuration:", saved)
        || !readRecord(SessionFolder::absentResolvConf(), "note of a missing resolver configuration:", absent))
        return false;
    QByteArray current;
    if ((tunnel || saved || absent) && !readResolvConf(current))
        return false;
    if (saved && ResolverMark::isTunnels(*saved)) {
        qCritical() << "ERROR TunnelLeftovers: the saved resolver configuration is a tunnel's, it is not put back";
        saved.reset();
    }
    const bool written = tunnel && current == *tunnel;
    const bool tunnels = written || ResolverMark::isTunnels(current);
    // An up script that kept no record of what it wrote leaves the copy to go back as it is.
    const bool putBack = (written || !tunnel) && saved;
    if (putBack || (written && absent)) {
        if (putBack ? !writeResolvConf(*saved, "cannot put the resolver configuration back:") : !removeResolvConf())
            return false;
        qDebug() << "TunnelLeftovers: the resolver configuration from before the tunnel is back";
    } else if (tunnel || tunnels) {
        const QByteArray rest = tunnels ? ResolverMark::withoutTunnelLines(current) : current;
        if (rest != current && !writeResolvConf(rest, "cannot take the tunnel's resolver out of resolv.conf:"))
            return false;
        if (written)
            qCritical() << "ERROR TunnelLeftovers: the saved resolver configuration is gone, the tunnel's resolver is "
                           "taken out of resolv.conf";
        else if (tunnels)
            qDebug() << "TunnelLeftovers: resolv.conf is a tunnel's other than the one recorded, its name servers are "
                        "taken out";
        else
            qDebug() << "TunnelLeftovers: resolv.conf was rewritten since the tunnel and stays as it is";
    }
    return removeRecord(SessionFolder::savedResolvConf(),
                        "the resolver configuration is back, but its saved copy stays:")
        && removeRecord(SessionFolder::absentResolvConf(),
                        "the resolver configuration is back, but the note that there was none stays:")
        && removeRecord(SessionFolder::tunnelResolvConf(), "the record of the tunnel's resolver configuration stays:");
}

enum class RouteEnd { DeletedHere, AlreadyGone, Stays };

// Deleted here, or not there to delete: openvpn takes it away itself when it ends
// as it should. A tool that cannot run shows nothing, which is no sign of the
// route's end.
RouteEnd endRoute(const QString& server, const QString& gateway)
{
    const QString route = server + QLatin1String("/32");
    if (ip({"-4", "route", "del", route, "via", gateway}))
        return RouteEnd::DeletedHere;
    QString left;
    const bool gone = ip({"-4", "route", "show", "exact", route, "via", gateway}, &left) && left.trimmed().isEmpty();
    return gone ? RouteEnd::AlreadyGone : RouteEnd::Stays;
}

// One that cannot be put back is told, never kept for a later try: by then the
// network may have a default route of its own.
void putDefaultRouteBack(const QString& gateway)
{
    QString defaults;
    const bool shown = ip({"-4", "route", "show", "default"}, &defaults);
    if (shown && !defaults.trimmed().isEmpty())
        return;
    if (shown && ip({"-4", "route", "add", "default", "via", gateway}))
        qDebug().noquote() << "TunnelLeftovers: default route via" << gateway << "is back";
    else
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot put the default route via" << gateway << "back";
}

// The up script notes "<VPN server> <network gateway>" before openvpn adds its routes;
// the note goes only with the route. True once no note is left.
bool removeServerRoute()
{
    QFile record(SessionFolder::serverRoute());
    if (record.fileName().isEmpty() || !record.exists())
        return true;
    if (!record.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot read the route to the VPN server:"
                              << record.errorString();
        return false;
    }
    const QStringList fields = QString::fromLatin1(record.read(256)).simplified().split(QLatin1Char(' '));
    record.close();
    const QString server = fields.value(0);
    const QString gateway = fields.value(1);
    // A note that names no route of ours has nothing to remove.
    const bool namesRoute = fields.size() == 2 && isIPv4(server) && isIPv4(gateway);
    const RouteEnd end = namesRoute ? endRoute(server, gateway) : RouteEnd::AlreadyGone;
    if (end == RouteEnd::Stays) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot remove the route to the VPN server" << server << "via"
                              << gateway;
        return false;
    }
    if (!record.remove()) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot remove the note of the route to the VPN server:"
                              << record.errorString();
        return false;
    }
    // Only an openvpn that did not take its own routes away left the default route
    // it replaced missing; after one that did, the network's routes are its own.
    if (end == RouteEnd::DeletedHere) {
        qDebug().noquote() << "TunnelLeftovers: route to the VPN server removed:" << server << "via" << gateway;
        putDefaultRouteBack(gateway);
    }
    return true;
}

} // namespace

Left clear()
{
    // Only what this network's own session saved is put back: another's resolver
    // configuration would be as wrong here as the VPN's.
    if (!SessionFolder::isOwn()) {
        if (QFileInfo::exists(SessionFolder::path()))
            qWarning().noquote()
                << "TunnelLeftovers: the session folder was not made for this network, nothing put back";
        return {};
    }
    Left left;
    left.resolver = !restoreResolvConf();
    left.serverRoute = !removeServerRoute();
    return left;
}

} // namespace TunnelLeftovers
