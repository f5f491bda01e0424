/*
 * Has the kernel send each short write on a descriptor at once, logging the system's reason when
 * it refuses.
 */
#include "shared/wire/LinkSocketOptions.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool LinkSocketOptions::sendAtOnce(qintptr descriptor)
{
    const int on = 1;
    if (::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
        return true;
    // errno is read straight after the failed call, before anything else can change it.
    qWarning().noquote() << "Link: cannot have a connection's writes sent at once:" << std::strerror(errno);
    return false;
}
