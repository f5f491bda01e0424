/*
 * Classifies the route that the kernel would pick to an address by the flags of that route's
 * output device, and keeps the best class found across the given addresses. KernelRoutes supplies
 * the route; an ioctl on a short-lived datagram socket reads the device flags.
 */
#include "backend/network/platform/linux/HostPath.h"

#include "backend/network/platform/linux/KernelRoutes.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The interface's IFF_* flags; 0 when it is gone.
unsigned flagsOf(const QString& device)
{
    const QByteArray name = device.toLocal8Bit();
    ifreq request{};
    // An empty name, or one too long to fit in ifr_name with its terminator, is treated as a gone
    // interface.
    if (name.isEmpty() || size_t(name.size()) >= sizeof request.ifr_name)
        return 0;
    qstrncpy(request.ifr_name, name.constData(), sizeof request.ifr_name);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    // ifr_flags is a short; masking after the conversion to unsigned keeps only its 16 bits, so
    // sign extension cannot set higher bits.
    return known ? unsigned(request.ifr_flags) & 0xffffu : 0u;
}

HostPath::Kind pathTo(const QHostAddress& address)
{
    const std::optional<KernelRoutes::Route> route = KernelRoutes::routeTo(address);
    if (!route)
        return HostPath::Kind::None;
    const unsigned flags = flagsOf(route->device);
    // Point-to-point is tested before running, so a tunnel counts as Transient even when its link
    // is up.
    if (flags & IFF_POINTOPOINT)
        return HostPath::Kind::Transient;
    // The kernel still picks a route whose link is down; only a live link reaches the host.
    return (flags & IFF_RUNNING) ? HostPath::Kind::Direct : HostPath::Kind::None;
}

} // namespace

namespace HostPath {

Kind to(const QList<QHostAddress>& addresses)
{
    Kind best = Kind::None;
    for (const QHostAddress& address : addresses) {
        // Relies on the enum order None < Transient < Direct. Direct cannot be beaten, so the loop
        // stops at the first direct address; an empty list gives None.
        best = std::max(best, pathTo(address));
        if (best == Kind::Direct)
            break;
    }
    return best;
}

} // namespace HostPath
