/*
 * Watches the descriptor on the event loop: each byte read becomes terminationHandedOn, and end of
 * file or a hard read error becomes gone.
 */
#include "backend/service/WaiterLink.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

WaiterLink::WaiterLink(int descriptor, QObject* parent)
    : QObject(parent)
    , descriptor(descriptor)
{
    if (descriptor < 0)
        return;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &WaiterLink::onReadable);
}

WaiterLink::~WaiterLink()
{
    if (descriptor >= 0)
        close(descriptor);
}

void WaiterLink::onReadable()
{
    char byte = 0;
    const ssize_t got = read(descriptor, &byte, 1);
    // An interrupted or not yet ready read is left for the next activation.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got > 0) {
        emit terminationHandedOn();
        return;
    }
    // Disabled first, because at end of file the descriptor stays readable and would keep firing.
    notifier->setEnabled(false);
    emit gone();
}
