/*
 * Fills a LocalConnectionState field by field from ConnectionChecker and NetworkCtl while a
 * NetworkCtl::OneReading object is alive.
 */
#include "backend/service/NetworkReport.h"

#include "backend/network/NetworkCtl.h"
#include "backend/watch/ConnectionChecker.h"

LocalConnectionState currentNetworkReport()
{
    const NetworkCtl::OneReading reading;
    LocalConnectionState report;
    report.physicalState = ConnectionChecker::currentPhysicalState();
    report.secured = NetworkCtl::isConnectionSecured();
    report.enabled = NetworkCtl::isConnectionEnabled();
    report.connectionType = NetworkCtl::typeOfNetworkConnectionReadable();
    // The Wi-Fi name and security level come back through the arguments.
    NetworkCtl::getWifiStatus(report.wifiName, report.wifiSecurity);
    // The return value says whether an adapter is present, and the argument receives whether its
    // power is on.
    report.wifiAdapterPresent = NetworkCtl::checkWiFiAdapter(report.wifiPowerOn);
    return report;
}
