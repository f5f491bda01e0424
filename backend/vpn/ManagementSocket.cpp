/*
 * Helpers for a QLocalSocket: a connect deferred to the event loop, the peer's user id taken from
 * the kernel, and a teardown that cuts one receiver off.
 */
#include "backend/vpn/ManagementSocket.h"

#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>

void ManagementSocket::connectLater(QLocalSocket* socket, const QString& path)
{
    // Queued, so signals connected after this call still report the connection's outcome.
    QTimer::singleShot(0, socket, [socket, path] { socket->connectToServer(path); });
}

std::optional<uid_t> ManagementSocket::peerUid(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    // A socket with no descriptor (-1) makes the call fail, giving no uid.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return std::nullopt;
    return peer.uid;
}

void ManagementSocket::discard(QLocalSocket*& socket, QObject* receiver)
{
    if (!socket)
        return;
    socket->disconnect(receiver);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}
