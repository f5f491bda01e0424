/*
 * Builds the Linux reachability targets, both aimed at the operator's web host, and a Wi-Fi
 * listener that follows NetworkManager.
 */
#include "backend/watch/platform/linux/LinuxWatchPlatform.h"

#include "backend/network/platform/linux/HostResolver.h"
#include "backend/watch/platform/linux/LinuxInternetReachability.h"
#include "backend/watch/platform/linux/LinuxLocalReachability.h"
#include "backend/watch/platform/linux/NetworkManagerWiFiListener.h"
#include "shared/OperatorWebHost.h"

Reachability* LinuxWatchPlatform::createReachability(int kind, QObject* parent)
{
    const QString webHost = QString::fromLatin1(OperatorWebHost);
    switch (kind) {
    case Reachability::Local:
        // The local target takes the host's resolver only to hear when its addresses change; the
        // Internet target is given the name and looks it up itself.
        return new LinuxLocalReachability(HostResolver::forHost(webHost), parent);
    case Reachability::Internet:
        return new LinuxInternetReachability(webHost, parent);
    default:
        // Any other kind gets no target.
        return nullptr;
    }
}

WiFiNotifficationListener* LinuxWatchPlatform::createWiFiListener(QObject* parent)
{
    return new NetworkManagerWiFiListener(parent);
}
