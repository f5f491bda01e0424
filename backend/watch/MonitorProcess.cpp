/*
 * A started monitor child asks the kernel for SIGTERM once its parent goes, so it ends with the
 * backend.
 */
#include "backend/watch/MonitorProcess.h"

#include <csignal>
#include <sys/prctl.h>

void MonitorProcess::setupChildProcess()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}
