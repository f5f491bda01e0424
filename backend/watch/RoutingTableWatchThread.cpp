#include "backend/watch/RoutingTableWatchThread.h"

#include "backend/watch/MonitorProcess.h"

#include <QDebug>
#include <QRegularExpression>

RoutingTableWatchThread::RoutingTableWatchThread(QObject* parent)
    : QObject(parent)
    , process(new MonitorProcess(this))
{
    connect(process, &QProcess::readyReadStandardOutput, this, &RoutingTableWatchThread::processNotification);
    // Queued: the process object is done with its end before it is started again.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &RoutingTableWatchThread::onEnded, Qt::QueuedConnection);
    clock.start();
}

RoutingTableWatchThread::~RoutingTableWatchThread()
{
    stopping = true;
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
}

bool RoutingTableWatchThread::start()
{
    stopping = false;
    process->start(QStringLiteral("/usr/sbin/ip"), {"monitor", "route", "link", "address"}, QIODevice::ReadOnly);
    if (!process->waitForStarted()) {
        qCritical().noquote() << "ERROR Route monitor: cannot start:" << process->errorString();
        return false;
    }
    qDebug().noquote() << "Route monitor : started " + QString::number(process->processId());
    return true;
}

void RoutingTableWatchThread::terminate()
{
    stopping = true;
    process->terminate();
    qDebug() << "Route monitor : terminated ";
}

bool RoutingTableWatchThread::isRunning() const
{
    return process->state() != QProcess::NotRunning;
}

// Whatever ended the monitor (the out-of-memory killer, a stray signal), the table
// may have changed meanwhile without a word: a monitor started again is followed
// by a look at the routes.
void RoutingTableWatchThread::onEnded()
{
    // A monitor asked to end, or started afresh meanwhile, needs nothing.
    if (stopping || isRunning())
        return;
    qWarning().noquote() << "Route monitor: ended unasked, exit status" << process->exitStatus() << "code"
                         << process->exitCode();
    const qint64 now = clock.elapsed();
    ends << now;
    while (now - ends.first() > RestartWindowMs)
        ends.removeFirst();
    if (ends.size() > RestartsAllowed) {
        qCritical().noquote() << "ERROR Route monitor: ended" << ends.size() << "times within" << RestartWindowMs
                              << "ms, not started again";
        emit monitorLost();
        return;
    }
    if (!start()) {
        emit monitorLost();
        return;
    }
    emit routeChanged();
}

// The monitor prints one line per message, for IPv4 and IPv6 alike: "default via GW
// dev IF ..." for an added or replaced default route, "Deleted default via ..." for a
// removed one, the same with "0.0.0.0/1", "128.0.0.0/1", "::/1" or "8000::/1" for a
// half of an address space, with the route's type ahead where it has no way out
// ("Deleted unreachable 0.0.0.0/1 proto 243 ..."), "7: tun0: <...> ..." or "Deleted
// 7: tun0: <...>" for a link changed or removed, and "Deleted 7: tun0    inet ..." for
// an address removed. The kernel drops a link's routes when it goes down or away, and
// those through an address when the address goes, without a word about them, so the
// link's and the address's news is the only news of that. An address that comes
// (an IPv6 link-local one once its duplicate check ends, at any moment) takes no
// route away.
void RoutingTableWatchThread::processNotification()
{
    static const QRegularExpression defaultRouteChangedPattern(
        QStringLiteral("^(Deleted )?((unreachable|blackhole|prohibit|throw) )?"
                       "(default|0\\.0\\.0\\.0/1|128\\.0\\.0\\.0/1|::/1|8000::/1)\\b"
                       "|^(Deleted )?\\d+: \\S+: <|^Deleted \\d+: \\S+\\s+inet"),
        QRegularExpression::MultilineOption);
    // constData() ends at the first NUL, which is where the text ends.
    const QString chunk = QString::fromLocal8Bit(process->readAllStandardOutput().constData());
    if (!defaultRouteChangedPattern.match(chunk).hasMatch())
        return;
    qDebug().noquote() << "Route monitor: NOTIFICATION FOUND" << chunk.trimmed();
    emit routeChanged();
}
