#pragma once

// What an openvpn of ours changed in the network and may leave behind once it has
// ended: the resolver configuration of its VPN server, which stays where openvpn
// ended without its down script (killed, crashed, stopped by its pid) or the script
// could not put it back, and the route to the VPN server that replaced the network's
// own default route, whose note only goes here, once the route has. Called by
// SessionCleanup alone, once no openvpn of ours runs.
namespace TunnelLeftovers {

// What clear() could not undo, each logged as an error; its record stays in the
// session folder for the next try.
struct Left
{
    // resolv.conf may still name the tunnel's resolver.
    bool resolver = false;
    bool serverRoute = false;
};

// Puts the saved resolver configuration back over the tunnel's, or removes the
// tunnel's where there was none before (where the copy is gone or is itself a
// tunnel's, takes the tunnel's name servers out of the tunnel's file; a resolv.conf
// the network rewrote since stays), removes the route to the VPN server and, when no
// default route is left at all, puts back the one the tunnel replaced.
// Nothing is left where there was nothing to undo: the down script had cleaned up,
// the route had gone already, or the session folder was not made by this network
// namespace's sessions (nothing of it is used).
Left clear();

} // namespace TunnelLeftovers
