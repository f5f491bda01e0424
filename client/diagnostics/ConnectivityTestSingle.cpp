/*
 * Schedules the six general checks, and a ping of record 0 when there is a server record. Every
 * task writes into the shared results and reads the shared cancel flag.
 */
#include "client/diagnostics/ConnectivityTestSingle.h"

#include "client/diagnostics/ConnectivityProbes.h"
#include "client/diagnostics/ConnectivityTasks.h"

#include "client/ui/help/MainHelpTab.h"

#include <QMutex>

void ConnectivityTestSingle::start()
{
    using namespace ConnectivityTasks;
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    // Read here, on the caller's thread, and handed to the Wi-Fi task as plain values.
    bool wifiPresent = false;
    bool wifiOn = false;
    connectivityProbes().wifiAdapterStatus(wifiPresent, wifiOn);
    const Canceled flag = &canceled;
    schedule(testServiceDnsAndPing, flag);
    schedule(testWiFiAdapter, flag, wifiPresent, wifiOn);
    schedule(testHttp, flag);
    schedule(testNslookup, flag);
    schedule(testPingPublicDns, flag);
    schedule(testServiceConfirm, flag);
    if (!results->servers.isEmpty())
        schedule(testServerPing, 0, flag);
    hMainHelp.state = 1;
}
