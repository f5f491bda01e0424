/*
 * Lets a call queued to the socket's thread close it.
 */
#include "client/link/transport/OzmLogerSocket.h"

void OzmLogerSocket::closeSlot()
{
    close();
}
