/*
 * inst() keeps only a weak reference, so one relay is shared for as long as any holder keeps it
 * alive. The next call after the last holder lets go creates a new relay.
 */
#include "client/ui/menus/QOZMHamburgerMenuSignalHandler.h"

QSharedPointer<QOZMHamburgerMenuSignalHandler> QOZMHamburgerMenuSignalHandler::inst()
{
    static QWeakPointer<QOZMHamburgerMenuSignalHandler> instance;
    QSharedPointer<QOZMHamburgerMenuSignalHandler> relay = instance.toStrongRef();
    if (!relay) {
        relay.reset(new QOZMHamburgerMenuSignalHandler);
        instance = relay;
    }
    return relay;
}
