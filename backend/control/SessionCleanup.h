#pragma once

#include "backend/vpn/SessionFolder.h"

// What a VPN session leaves in the machine's network once its openvpn is gone, and
// who undoes it. The rule, here alone: the backend that holds the network
// namespace's session (SessionFolder), and only that one, undoes it, once no
// openvpn of ours runs, whoever started the session that left it: the resolver
// configuration the up script replaced goes back, the route to the VPN server
// goes, and while the session folder marks a tunnel, every route of last resort
// (TunnelBackstop, both families) goes too. Nothing else takes those away: the
// guard leaves them standing when it stops, so that a tunnel ended while its
// openvpn still runs, with resolv.conf still naming the tunnel's resolver, sends
// nothing to it through the network. What may be left is marked in root's
// session folder alone; nothing in a user's folder decides what root does to the
// machine's network. A backend that cannot take the session touches nothing.
class SessionCleanup
{
public:
    SessionCleanup() = delete;

    // Takes the namespace's session for this backend when it can. The backend that
    // takes it from nobody first undoes what an earlier session left.
    static SessionFolder::Outcome takeSession();
    // At the backend's start: takes the session only when an earlier one left its
    // folder, which holds whatever there is to undo; none, and nothing is made yet.
    static void takeLeftSession();
    // After an openvpn of this session has ended: undoes what it left.
    static void afterOpenvpn();
    // At the backend's end: undoes what is left and, when nothing stays to put
    // back, removes the session folder and lets the session go.
    static void endSession();
};
