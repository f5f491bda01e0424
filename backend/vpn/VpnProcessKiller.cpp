/*
 * Ends a running openvpn in two stages and reports the result once. When no openvpn runs,
 * killOpenVpnProcess() reports success at once; otherwise it connects to the management socket,
 * sends SIGTERM on connection and gives openvpn five seconds. A closed peer followed by a second's
 * grace with no openvpn left counts as success. Any other socket error, the timeout, or a survivor
 * of that grace reaches finalCheck(), which waits a second more, terminates by pid and reports
 * whether openvpn is gone. attempting stays set from the connect attempt until finish(), so the
 * destructor can tell that a report is still owed.
 */
#include "backend/vpn/VpnProcessKiller.h"

#include "backend/vpn/LocalWait.h"
#include "backend/vpn/ManagementSocket.h"
#include "backend/vpn/openvpn_manager.h"

#include <QDebug>
#include <QPointer>

namespace {

constexpr int CloseBySocketTimeoutMs = 5000;
constexpr int GraceMs = 1000;

} // namespace

VpnProcessKiller::VpnProcessKiller(QObject* parent)
    : QObject(parent)
{
    socketTimer.setSingleShot(true);
    connect(&socketTimer, &QTimer::timeout, this, &VpnProcessKiller::onSocketTimerTimeout);
}

VpnProcessKiller::VpnProcessKiller(bool autoDelete, QObject* parent)
    : VpnProcessKiller(parent)
{
    this->autoDelete = autoDelete;
}

VpnProcessKiller::~VpnProcessKiller()
{
    if (!attempting)
        return;
    qDebug() << "VpnProcessKiller: stop attempt cut short, stopping OpenVPN process by PID";
    openvpn_manager::terminate();
}

void VpnProcessKiller::killOpenVpnProcess(const QString& managementSocket)
{
    if (!openvpn_manager::isRunning()) {
        finish(true);
        return;
    }
    attempting = true;
    qDebug() << "VpnProcessKiller: Trying to close OpenVPN process by socket";
    ManagementSocket::discard(socket, this);
    socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::errorOccurred, this, &VpnProcessKiller::onSocketError);
    connect(socket, &QLocalSocket::connected, this, &VpnProcessKiller::onSocketConnected);
    ManagementSocket::connectLater(socket, managementSocket);
}

void VpnProcessKiller::onSocketConnected()
{
    socket->write("signal SIGTERM\n");
    socketTimer.start(CloseBySocketTimeoutMs);
}

void VpnProcessKiller::onSocketError(QLocalSocket::LocalSocketError socket_error)
{
    // The timer is stopped first so that a late timeout cannot run finalCheck() a second time
    // after this path.
    socketTimer.stop();
    if (socket_error == QLocalSocket::PeerClosedError) {
        // Whatever runs in the wait may end this killer's owner, and the killer with it.
        const QPointer<VpnProcessKiller> alive(this);
        localWait(GraceMs, QEventLoop::AllEvents);
        if (!alive)
            return;
        if (!openvpn_manager::isRunning()) {
            qDebug() << "VpnProcessKiller: OpenVPN process stoped by socket";
            ManagementSocket::discard(socket, this);
            finish(true);
            return;
        }
    }
    // Any other error, or a closed peer whose openvpn still runs after the grace, falls back to
    // the pid.
    ManagementSocket::discard(socket, this);
    finalCheck();
}

void VpnProcessKiller::onSocketTimerTimeout()
{
    socketTimer.stop();
    ManagementSocket::discard(socket, this);
    finalCheck();
}

void VpnProcessKiller::finalCheck()
{
    qDebug() << "VpnProcessKiller: Trying to kill OpenVPN process by PID";
    const QPointer<VpnProcessKiller> alive(this);
    localWait(GraceMs, QEventLoop::AllEvents);
    if (!alive)
        return;
    // The management socket did not end it: frozen, or not listening.
    openvpn_manager::terminate();
    if (openvpn_manager::isRunning()) {
        qDebug() << "VpnProcessKiller: cannot stop OpenVPN process";
        finish(false);
        return;
    }
    qDebug() << "VpnProcessKiller: OpenVPN process killed by PID";
    finish(true);
}

void VpnProcessKiller::finish(bool result)
{
    attempting = false;
    // A receiver may start the next openvpn and end this killer's owner meanwhile.
    const QPointer<VpnProcessKiller> alive(this);
    emit killAttemptFinish(result);
    // attempting is cleared before the emit, so a receiver that destroys the killer does not set
    // off a pid termination. alive keeps deleteLater from running on a killer already gone.
    if (alive && autoDelete)
        deleteLater();
}
