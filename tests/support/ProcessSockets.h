#pragma once

#include <QList>
#include <QtGlobal>

#include <sys/types.h>

// The IPv4 TCP sockets a process holds, looked at from outside it: each of its
// descriptors is copied into this process (which needs root's say over it) so
// that what the kernel keeps for the socket can be read back.
class ProcessSockets
{
public:
    struct Socket
    {
        quint16 localPort = 0;
        quint16 peerPort = 0; // 0 while listening
        bool sendsAtOnce = false;
    };

    // Empty when the process is gone or cannot be looked into.
    static QList<Socket> tcp(pid_t pid);
};
