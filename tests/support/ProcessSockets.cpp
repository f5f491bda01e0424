/*
 * Lists the IPv4 TCP sockets of another process. Each of its descriptors is copied in through a
 * pidfd, and the copy is queried.
 */
#include "tests/support/ProcessSockets.h"

#include <QDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Called directly: the C library's header for these lacks C++ linkage.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdGetFd(int process, int fd)
{
    return int(::syscall(SYS_pidfd_getfd, process, fd, 0));
}

quint16 portOf(const sockaddr_in& address)
{
    return ntohs(address.sin_port);
}

int intOption(int fd, int level, int name)
{
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

} // namespace

QList<ProcessSockets::Socket> ProcessSockets::tcp(pid_t pid)
{
    QList<Socket> sockets;
    const int process = pidfdOpen(pid);
    // The list stays empty when the process is gone or cannot be opened.
    if (process < 0)
        return sockets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // Whatever is not a TCP socket fails the first question asked of it.
    for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // A descriptor closed since the listing, or one that cannot be copied, is skipped.
        const int fd = pidfdGetFd(process, entry.toInt());
        if (fd < 0)
            continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // intOption gives -1 on failure, so a descriptor that is not a socket stops at the domain
        // check.
        if (intOption(fd, SOL_SOCKET, SO_DOMAIN) == AF_INET && intOption(fd, SOL_SOCKET, SO_PROTOCOL) == IPPROTO_TCP
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0) {
            Socket socket;
            socket.localPort = portOf(local);
            // Only connected sockets have a peer, so a listening one keeps peer port 0.
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0)
                socket.peerPort = portOf(peer);
            // True only when TCP_NODELAY is set on the socket.
            socket.sendsAtOnce = intOption(fd, IPPROTO_TCP, TCP_NODELAY) > 0;
            sockets << socket;
        }
        ::close(fd);
    }
    ::close(process);
    return sockets;
}
