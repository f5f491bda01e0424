#include "backend/watch/TunnelBackstop.h"

#include "shared/execute_manager.h"

#include <QDebug>

namespace TunnelBackstop {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
// Behind every route of the same prefix, the tunnel's included.
const QString LastMetric = QStringLiteral("4294967295");
const QString Protocol = QStringLiteral("243");

bool ip(const QStringList& arguments)
{
    int exitCode = -1;
    return execute_manager::execute_and_wait(IpTool, arguments, &exitCode) && exitCode == 0;
}

void addUnreachable(const QString& family, const QString& destination)
{
    if (ip({family, "route", "replace", "unreachable", destination, "metric", LastMetric, "proto", Protocol}))
        qDebug().noquote() << "TunnelBackstop: unreachable" << destination << "behind the tunnel";
    else
        qWarning().noquote() << "TunnelBackstop: cannot add unreachable" << destination;
}

} // namespace

void install(const QStringList& tunnelDestinations)
{
    // Behind a tunnel's default route stands the network's, which the tunnel
    // replaced: only its halves get a backstop.
    for (const QString& destination : tunnelDestinations) {
        if (destination.endsWith(QLatin1String("/1")))
            addUnreachable(QStringLiteral("-4"), destination);
    }
    addUnreachable(QStringLiteral("-6"), QStringLiteral("::/1"));
    addUnreachable(QStringLiteral("-6"), QStringLiteral("8000::/1"));
}

void remove()
{
    for (const char* family : {"-4", "-6"})
        ip({QLatin1String(family), "route", "flush", "proto", Protocol});
}

} // namespace TunnelBackstop
