#include "backend/watch/TunnelBackstop.h"

#include "shared/execute_manager.h"

#include <QDebug>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace TunnelBackstop {

namespace {

const QString IpTool = QStringLiteral("/usr/sbin/ip");
// Behind every route of the same prefix, the tunnel's included.
const QString LastMetric = QStringLiteral("4294967295");
const QString Protocol = QStringLiteral("243");
const QString IPv4 = QStringLiteral("-4");
const QString IPv6 = QStringLiteral("-6");

struct Backstop
{
    QString family;
    QString destination;
};

bool ip(const QStringList& arguments)
{
    int exitCode = -1;
    return execute_manager::execute_and_wait(IpTool, arguments, &exitCode) && exitCode == 0;
}

// A kernel built or booted without IPv6 refuses its sockets, and routes with them.
bool kernelHasIPv6()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != EAFNOSUPPORT;
}

// Behind a tunnel's default route stands the network's, which the tunnel replaced:
// only its halves get a backstop.
QList<Backstop> backstops(const QStringList& tunnelDestinations)
{
    QList<Backstop> all;
    for (const QString& destination : tunnelDestinations) {
        if (destination.endsWith(QLatin1String("/1")))
            all.append({IPv4, destination});
    }
    if (kernelHasIPv6()) {
        all.append({IPv6, QStringLiteral("::/1")});
        all.append({IPv6, QStringLiteral("8000::/1")});
    }
    return all;
}

// The destinations of the family's routes of last resort in the main table.
QStringList laid(const QString& family)
{
    QString output;
    int exitCode = -1;
    if (!execute_manager::execute_and_get_stdout(
            output, IpTool, {family, "route", "show", "proto", Protocol, "type", "unreachable"}, &exitCode)
        || exitCode != 0)
        return {};
    QStringList destinations;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        destinations << line.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
    return destinations;
}

} // namespace

QString install(const QStringList& tunnelDestinations)
{
    QStringList failed;
    for (const Backstop& backstop : backstops(tunnelDestinations)) {
        if (ip({backstop.family, "route", "replace", "unreachable", backstop.destination, "metric", LastMetric, "proto",
                Protocol})) {
            qDebug().noquote() << "TunnelBackstop: unreachable" << backstop.destination << "behind the tunnel";
        } else {
            qWarning().noquote() << "TunnelBackstop: cannot add unreachable" << backstop.destination;
            failed << backstop.destination;
        }
    }
    if (failed.isEmpty())
        return {};
    return QStringLiteral("TunnelBackstop: cannot add unreachable %1").arg(failed.join(QStringLiteral(", ")));
}

bool inPlace(const QStringList& tunnelDestinations)
{
    const QStringList ipv4 = laid(IPv4);
    const QStringList ipv6 = laid(IPv6);
    for (const Backstop& backstop : backstops(tunnelDestinations)) {
        if (!(backstop.family == IPv4 ? ipv4 : ipv6).contains(backstop.destination))
            return false;
    }
    return true;
}

void remove()
{
    for (const QString& family : {IPv4, IPv6})
        ip({family, "route", "flush", "proto", Protocol});
}

} // namespace TunnelBackstop
