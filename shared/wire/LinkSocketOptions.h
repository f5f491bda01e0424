#pragma once

#include <QtGlobal>

// How the link's connections are set up in the kernel. Every message on them is
// short, written whole, and waited for by the other end; the kernel's habit of
// holding a short write back until the one before it is acknowledged would, over
// loopback, make a message that follows another wait for a delayed
// acknowledgement, tens of milliseconds.
class LinkSocketOptions
{
public:
    // Has the kernel send each write at once, on a connection or on a listening
    // socket, whose connections are then made so from the start. False, and
    // logged, when the kernel refuses.
    static bool sendAtOnce(qintptr descriptor);
};
