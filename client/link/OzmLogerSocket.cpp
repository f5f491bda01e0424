/*
 * Forwards closeSlot() to close(), adding no step of its own.
 */
#include "client/link/OzmLogerSocket.h"

void OzmLogerSocket::closeSlot()
{
    close();
}
