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

void restoreResolvConf()
{
    QFile saved(SessionFolder::savedResolvConf());
    if (saved.fileName().isEmpty() || !saved.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = saved.read(MaxSavedBytes);
    saved.close();
    // Written in place: the file may be a link or a mount that must keep pointing where it did.
    QFile target(ResolvConf);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(content) != content.size()
        || !target.flush()) {
        qCritical().noquote() << "ERROR TunnelLeftovers: cannot put the resolver configuration back:"
                              << target.errorString();
        return;
    }
    saved.remove();
    qDebug() << "TunnelLeftovers: the resolver configuration from before the tunnel is back";
}

// The up script notes "<VPN server> <network gateway>" before openvpn adds its routes.
void removeServerRoute()
{
    QFile record(SessionFolder::serverRoute());
    if (record.fileName().isEmpty() || !record.open(QIODevice::ReadOnly))
        return;
    const QStringList fields = QString::fromLatin1(record.read(256)).simplified().split(QLatin1Char(' '));
    record.close();
    record.remove();
    const QString server = fields.value(0);
    const QString gateway = fields.value(1);
    if (fields.size() != 2 || !isIPv4(server) || !isIPv4(gateway))
        return;
    if (ip({"-4", "route", "del", server + QLatin1String("/32"), "via", gateway}))
        qDebug().noquote() << "TunnelLeftovers: route to the VPN server removed:" << server << "via" << gateway;
    QString defaults;
    if (ip({"-4", "route", "show", "default"}, &defaults) && defaults.trimmed().isEmpty()
        && ip({"-4", "route", "add", "default", "via", gateway}))
        qDebug().noquote() << "TunnelLeftovers: default route via" << gateway << "is back";
}

} // namespace

void clear()
{
    // Only what this network's own session saved is put back: another's resolver
    // configuration would be as wrong here as the VPN's.
    if (!SessionFolder::isOwn()) {
        if (QFileInfo::exists(SessionFolder::path()))
            qWarning().noquote()
                << "TunnelLeftovers: the session folder was not made for this network, nothing put back";
        return;
    }
    restoreResolvConf();
    removeServerRoute();
}

} // namespace TunnelLeftovers
