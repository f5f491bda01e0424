/*
 * Recognizes a resolv.conf the up script wrote by its mark line, and drops that line and every
 * nameserver line from one.
 */
#include "backend/vpn/ResolverMark.h"

#include <QList>

namespace ResolverMark {

const char Line[] = "# ozm_launch: the VPN's name servers";

bool isTunnels(const QByteArray& file)
{
    // Only a line equal to the whole mark counts.
    return file.split('\n').contains(QByteArray(Line));
}

QByteArray withoutTunnelLines(const QByteArray& file)
{
    QList<QByteArray> kept;
    for (const QByteArray& line : file.split('\n')) {
        if (line != Line && line.simplified().split(' ').first() != "nameserver")
            kept << line;
    }
    return kept.join('\n');
}

} // namespace ResolverMark
