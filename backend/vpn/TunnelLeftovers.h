#pragma once

// What an openvpn of ours changed in the network and leaves behind when it ends
// without running its down script (killed, crashed, stopped by its pid): the
// resolver configuration of its VPN server, and the route to the VPN server that
// replaced the network's own default route. Called by SessionCleanup alone, once no
// openvpn of ours runs.
namespace TunnelLeftovers {

// Puts the saved resolver configuration back, removes the route to the VPN server
// and, when no default route is left at all, puts back the one the tunnel replaced.
// Does nothing when the down script has cleaned up already, and nothing with a
// session folder this network namespace's sessions did not make.
void clear();

} // namespace TunnelLeftovers
