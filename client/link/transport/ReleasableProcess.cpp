/*
 * Marks the process not running, so QProcess's destructor neither kills nor waits.
 */
#include "client/link/transport/ReleasableProcess.h"

void ReleasableProcess::release()
{
    setProcessState(QProcess::NotRunning);
}
