/*
 * Collects every Qt log message into a process-wide list while a LogCapture lives, and still
 * passes each to the handler installed before it. Construction clears the list and installs
 * handler; destruction restores the earlier handler. The mutex guards the list against messages
 * from any thread.
 */
#include "tests/backend/vpn/LogCapture.h"

#include <QMutex>

namespace {

QMutex mutex;
QStringList captured;
QtMessageHandler forwardTo = nullptr;

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    captured.clear();
    previous = qInstallMessageHandler(&LogCapture::handler);
    forwardTo = previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&mutex);
        captured.append(message);
    }
    // Forwarding happens after the lock is released, so a handler that logs in turn does not block
    // on the non-recursive mutex.
    if (forwardTo)
        forwardTo(type, context, message);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

int LogCapture::count(const QString& text) const
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const QString& message : captured)
        n += message.contains(text);
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
