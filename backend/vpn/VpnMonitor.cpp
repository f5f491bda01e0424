/*
 * Watches from a thread of its own whether an openvpn runs, and reports each change on the
 * monitor's own thread. The poll timer is moved to that thread at construction, so after start()
 * its timeout runs poll() there once a second. poll() compares openvpn_manager::isRunning() with
 * the last known state and, on a change, queues emitVpnStarted() or emitVpnStopped() back to the
 * monitor, whose signals then go out. running is read and set on the timer's thread;
 * expectRunning() sets it there through a queued call, so the next poll that finds no openvpn
 * reports a stop.
 */
#include "backend/vpn/VpnMonitor.h"

#include "backend/vpn/openvpn_manager.h"

#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

constexpr int PollIntervalMs = 1000;

} // namespace

VpnMonitor::VpnMonitor()
    : pollTimer(new QTimer)
    , thread(new QThread(this))
{
    thread->setObjectName(QStringLiteral("VpnMonitorThread"));
    static const int threadPointerType = qRegisterMetaType<QThread*>("QThread*");
    Q_UNUSED(threadPointerType)
    pollTimer->moveToThread(thread);
    connect(pollTimer, &QTimer::timeout, pollTimer, [this] { poll(); });
}

VpnMonitor::~VpnMonitor()
{
    stop();
    // The timer belongs to the worker thread, so it is deleted there. The thread is started if it
    // never ran, the timer's destruction quits the thread from inside it, and this local loop runs
    // until finished() arrives.
    if (!thread->isRunning())
        thread->start();
    QEventLoop loop;
    connect(pollTimer, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(pollTimer, "deleteLater", Qt::QueuedConnection);
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    // finished() is emitted just before the thread really ends.
    thread->wait();
}

void VpnMonitor::start()
{
    if (pollTimer->isActive())
        return;
    QMetaObject::invokeMethod(pollTimer, "start", Qt::QueuedConnection, Q_ARG(int, PollIntervalMs));
    if (!thread->isRunning())
        thread->start(QThread::LowPriority);
}

void VpnMonitor::stop()
{
    if (pollTimer->isActive())
        QMetaObject::invokeMethod(pollTimer, "stop", Qt::QueuedConnection);
}

void VpnMonitor::emitVpnStarted()
{
    emit vpnStarted();
}

void VpnMonitor::emitVpnStopped()
{
    emit vpnStopped();
}

void VpnMonitor::expectRunning()
{
    QMetaObject::invokeMethod(
        pollTimer,
        [this] {
            running = true;
            qDebug() << "VpnMonitor expects running state";
        },
        Qt::QueuedConnection);
}

void VpnMonitor::poll()
{
    const bool now = openvpn_manager::isRunning();
    if (now == running)
        return;
    running = now;
    qDebug() << "VpnMonitor signals" << (running ? "running" : "stopped") << "state";
    QMetaObject::invokeMethod(this, running ? "emitVpnStarted" : "emitVpnStopped", Qt::QueuedConnection);
}
