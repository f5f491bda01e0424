#pragma once

#include "backend/network/platform/linux/KernelRoutes.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Whether the tunnel carries what it is meant to, judged by where the kernel sends
// traffic rather than by which routes exist: a server's push or the network can
// narrow the tunnel's routes (a route around it for a quarter of the space, a
// default route of its own for a family), and then traffic leaves in clear beside
// routes that all look right. Addresses spread over both address spaces stand for
// the rest: each must go through the tunnel's link, or meet a route that refuses
// it. A narrower exclusion that takes none of them (a server's or the network's
// route for one network) is left to whoever made it.
namespace TunnelCoverage {

// One address whose traffic leaves some other way, and the way it takes.
struct Leak
{
    QHostAddress address;
    KernelRoutes::Way way;

    // Why a tunnel with this leak is not called encrypted, for the user to read.
    QString reason() const;
};

// The addresses whose traffic goes neither through one of tunnelDevices nor into
// a route that refuses it; none when the tunnel carries everything.
QList<Leak> leaks(const QStringList& tunnelDevices);

} // namespace TunnelCoverage
