#pragma once

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <linux/sockios.h>
#include <sys/ioctl.h>

// True once the other side's kernel has taken every byte written to socket so
// far. A write on loopback may reach the receiver only later (a busy machine
// defers it), and a test that makes the other side read at once needs the bytes
// to be there.
inline bool waitUntilAcknowledged(QTcpSocket& socket, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0)
            return false;
        if (unacknowledged == 0 && socket.bytesToWrite() == 0)
            return true;
        if (waited.hasExpired(timeoutMs))
            return false;
        QThread::msleep(1);
    }
}
