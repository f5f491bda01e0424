/*
 * Hands out the probes in use: an installed set if any, else a network-tools set made on first
 * call.
 */
#include "client/diagnostics/ConnectivityProbes.h"

#include "client/diagnostics/NetToolsProbes.h"

namespace {

ConnectivityProbes* installed = nullptr;

} // namespace

ConnectivityProbes& connectivityProbes()
{
    static NetToolsProbes real;
    return installed ? *installed : real;
}

void setConnectivityProbes(ConnectivityProbes* probes)
{
    // Null goes back to the built-in set; the pointer is only kept, never deleted here.
    installed = probes;
}
