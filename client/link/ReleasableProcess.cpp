/*
 * release() only sets the recorded state to NotRunning; it sends the child process nothing.
 */
#include "client/link/ReleasableProcess.h"

void ReleasableProcess::release()
{
    setProcessState(QProcess::NotRunning);
}
