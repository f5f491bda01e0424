/*
 * Schedules a ping and a traceroute task for every server record in the shared results. With no
 * records it emits finished() at once, because no watcher would ever report.
 */
#include "client/diagnostics/ConnectivityTestMulti.h"

#include "client/diagnostics/ConnectivityTasks.h"

#include "client/ui/help/MainHelpTab.h"

#include <QMutex>

void ConnectivityTestMulti::start()
{
    using namespace ConnectivityTasks;
    // The mutex is shared by every instance, so concurrent starts schedule one after another. It
    // covers only the scheduling, not the tasks.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    if (results->servers.isEmpty()) {
        emit finished();
        return;
    }
    const Canceled flag = &canceled;
    for (int index = 0; index < results->servers.size(); ++index) {
        schedule(testServerPing, index, flag);
        schedule(testServerRoute, index, flag);
    }
    hMainHelp.state = 2;
}
