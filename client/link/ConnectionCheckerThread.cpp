/*
 * Runs one connection check on its own thread and reports the state it was given.
 */
#include "client/link/ConnectionCheckerThread.h"

#include "client/api/host/NetTools.h"

namespace ConnMgr {

ConnectionCheckerThread::ConnectionCheckerThread()
{
    setObjectName(QStringLiteral("ConnectionCheckerThread"));
}

void ConnectionCheckerThread::run()
{
    // Only a Connected state triggers the HTTP test, and a failed test counts as a possible log-in
    // page.
    const bool httpLoginMayBeRequired = m_state == Connected && !NetTools::http_test(HttpTestTimeoutMs);
    emit completed(m_state, httpLoginMayBeRequired);
}

} // namespace ConnMgr
