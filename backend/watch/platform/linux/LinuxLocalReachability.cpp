/*
 * Reports the local network reachable while a connected IPv4 interface exists, checking again on
 * each kernel network change and on each change in the reported host's addresses.
 */
#include "backend/watch/platform/linux/LinuxLocalReachability.h"

#include "backend/network/platform/linux/HostResolver.h"
#include "backend/network/platform/linux/NetlinkChangeMonitor.h"
#include "backend/watch/platform/linux/LinuxInterfaces.h"

LinuxLocalReachability::LinuxLocalReachability(HostResolver* reportedHost, QObject* parent)
    : Reachability(Local, parent)
    , monitor(new NetlinkChangeMonitor(this))
{
    connect(monitor, &NetlinkChangeMonitor::changed, this, &LinuxLocalReachability::onNetworkChanged);
    connect(reportedHost, &HostResolver::addressesChanged, this, &LinuxLocalReachability::onNetworkChanged);
}

bool LinuxLocalReachability::startNotifier()
{
    return monitor->open();
}

void LinuxLocalReachability::stopNotifier()
{
    monitor->close();
}

void LinuxLocalReachability::onNetworkChanged()
{
    // Events while the monitor is closed are dropped. Unlike the Internet target, each event
    // notifies even when the flags have not changed, and starting reports nothing until the first
    // event.
    if (monitor->isOpen())
        notify(LinuxInterfaces::anyConnectedWithIPv4() ? quint32(Reachable) : 0u);
}
