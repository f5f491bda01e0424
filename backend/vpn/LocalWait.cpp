/*
 * Runs a nested event loop with the given flags for ms milliseconds.
 */
#include "backend/vpn/LocalWait.h"

#include <QTimer>

void localWait(int ms, QEventLoop::ProcessEventsFlags flags)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(flags);
}
