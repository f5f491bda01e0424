#include "backend/vpn/TunnelLeftovers.h"

#include "backend/vpn/SessionFolder.h"

#include "shared/execute_manager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

namespace TunnelLeftovers {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
const QString ResolvConf = QStringLiteral("/etc/resolv.conf");
constexpr qint64 MaxSavedBytes = 64 * 1024;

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

// True once no saved configuration is left to put back.
bool restoreResolvConf()
{
    QFile saved(SessionFolder::savedResolvConf());
    if (saved.fileName().isEmpty() || !saved.exists())
        return true;
    if (!saved.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot read the saved resolver configuration:"
                              << saved.errorString();
        return false;
    }
    const QByteArray content = saved.read(MaxSavedBytes);
    saved.close();
    // Written in place: the file may be a link or a mount that must keep pointing where it did.
    QFile target(ResolvConf);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(content) != content.size()
        || !target.flush()) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot put the resolver configuration back:"
                              << target.errorString();
        return false;
    }
    if (!saved.remove()) {
        qCritical().noquote() << "ERROR TunnelLeftovers: the resolver configuration is back, but its saved copy stays:"
                              << saved.errorString();
        return false;
    }
    qDebug() << "TunnelLeftovers: the resolver configuration from before the tunnel is back";
    return true;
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
