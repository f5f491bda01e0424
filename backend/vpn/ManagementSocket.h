#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

class QLocalSocket;
class QObject;

namespace ManagementSocket {

// Connects to openvpn's management socket from the event loop: a local socket
// reports a refused or made connection before connectToServer() returns, while the
// caller may still be in the middle of what led to the connection.
void connectLater(QLocalSocket* socket, const QString& path);

// The uid of the process at the other end of a connected socket, as the kernel
// knows it; none when it cannot tell.
std::optional<uid_t> peerUid(const QLocalSocket& socket);

// Ends a management connection at once: no further signal reaches receiver, the
// connection is aborted and the object is deleted once control is back in the
// event loop. The pointer is cleared; a null pointer is left alone.
void discard(QLocalSocket*& socket, QObject* receiver);

} // namespace ManagementSocket
