/*
 * Waits for a condition while Qt's event loop keeps running, so other objects' signals and slots
 * go on during the wait.
 */
#include "tests/e2e/Poll.h"

#include <QEventLoop>
#include <QTimer>

namespace Poll {

bool until(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns at once, without an event loop.
    bool met = done();
    if (met)
        return true;
    QEventLoop loop;
    QTimer look;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met)
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The condition is checked every 20 ms. The single-shot limit ends the loop and leaves met as
    // the last check found it.
    look.start(20);
    limit.start(timeoutMs);
    loop.exec();
    return met;
}

} // namespace Poll
