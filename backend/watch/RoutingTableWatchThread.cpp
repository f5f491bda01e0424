#include "backend/watch/RoutingTableWatchThread.h"

#include "backend/watch/MonitorProcess.h"

#include <QDebug>
#include <QRegularExpression>

RoutingTableWatchThread::RoutingTableWatchThread(QObject* parent)
    : QObject(parent)
    , process(new MonitorProcess(this))
{
    connect(process, &QProcess::readyReadStandardOutput, this, &RoutingTableWatchThread::processNotification);
    connect(process, &QProcess::readyReadStandardError, this, &RoutingTableWatchThread::onComplaint);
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
    process->start(QStringLiteral("/usr/sbin/ip"), {"monitor", "label", "route", "link", "address", "rule"},
                   QIODevice::ReadOnly);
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
    emit routingChanged();
    emit routeChanged();
}

// The monitor labels each message, IPv4's and IPv6's alike, ahead of its first line:
// "[ROUTE]" for a route added, replaced or removed ("[ROUTE]Deleted ..."), of any
// table and any type, "[RULE]" for a rule, "[LINK]" for a link and "[ADDR]" for an
// address; a message's further lines carry no label. It writes each message whole,
// which a pipe never splits, so no label is cut in two. A route of any breadth, in
// any table a rule may have the kernel look at, can take traffic past the tunnel,
// and so can a rule. The kernel drops a link's routes when it goes down or away, and
// those through an address when the address goes, without a word about them, so the
// link's and the address's news is the only news of that. An address that comes or
// is renewed (as every router advertisement renews IPv6's) takes no route away; the
// routes it brings are news of their own. Of all that, a default route or a half of
// an address space (of any type: "[ROUTE]Deleted unreachable 0.0.0.0/1 ..."), a link
// and a removed address change the network's way out itself.
void RoutingTableWatchThread::processNotification()
{
    static const QRegularExpression changePattern(QStringLiteral("^\\[(ROUTE|RULE|LINK)\\]|^\\[ADDR\\]Deleted "),
                                                  QRegularExpression::MultilineOption);
    static const QRegularExpression wayOutPattern(
        QStringLiteral("^\\[ROUTE\\](Deleted )?((unreachable|blackhole|prohibit|throw) )?"
                       "(default|0\\.0\\.0\\.0/1|128\\.0\\.0\\.0/1|::/1|8000::/1)\\b"
                       "|^\\[LINK\\]|^\\[ADDR\\]Deleted "),
        QRegularExpression::MultilineOption);
    // constData() ends at the first NUL, which is where the text ends.
    const QString chunk = QString::fromLocal8Bit(process->readAllStandardOutput().constData());
    if (!changePattern.match(chunk).hasMatch())
        return;
    qDebug().noquote() << "Route monitor: NOTIFICATION FOUND" << chunk.trimmed();
    emit routingChanged();
    if (wayOutPattern.match(chunk).hasMatch())
        emit routeChanged();
}

// The monitor says on its error output when the kernel dropped messages it could not
// take in time (a burst that overflowed its socket: "netlink receive error No buffer
// space available"), and carries on: what they told is unknown, so it counts as a
// change. What else it says there (a link's peer in another namespace it cannot
// name) is only logged.
void RoutingTableWatchThread::onComplaint()
{
    const QByteArray text = process->readAllStandardError();
    qWarning().noquote() << "Route monitor:" << QString::fromLocal8Bit(text.constData()).trimmed();
    if (!text.contains("netlink receive error"))
        return;
    emit routingChanged();
    emit routeChanged();
}
