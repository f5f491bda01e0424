/*
 * Tells whether any interface that is up, running and not loopback has an IPv4 address, reading
 * the getifaddrs() table afresh on each call.
 */
#include "backend/watch/platform/linux/LinuxInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// Calls accept for every entry of the interface table until it returns true.
template <typename Predicate>
bool anyInterface(Predicate accept)
{
    ifaddrs* table = nullptr;
    // A table that cannot be read counts as no interface at all.
    if (getifaddrs(&table) != 0)
        return false;
    bool found = false;
    // The loop stops at the first match; the table is freed whenever it was read.
    for (ifaddrs* entry = table; entry && !found; entry = entry->ifa_next)
        found = accept(*entry);
    freeifaddrs(table);
    return found;
}

} // namespace

namespace LinuxInterfaces {

bool anyConnectedWithIPv4()
{
    return anyInterface([](const ifaddrs& entry) {
        // Both flags must be set, so an interface that is up but not running does not count;
        // entries without an address are skipped.
        const unsigned connected = IFF_UP | IFF_RUNNING;
        return entry.ifa_addr && entry.ifa_addr->sa_family == AF_INET && (entry.ifa_flags & connected) == connected
            && !(entry.ifa_flags & IFF_LOOPBACK);
    });
}

} // namespace LinuxInterfaces
