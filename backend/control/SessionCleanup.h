#pragma once

#include "backend/vpn/SessionFolder.h"

#include <QStringList>

// What a VPN session leaves in the machine's network once its openvpn is gone, and
// who undoes it. The rule, here alone: the backend that holds the network
// namespace's session (SessionFolder), and only that one, undoes it, once no
// openvpn of ours runs, whoever started the session that left it: "openvpn.pid"
// becomes "openvpn.last_pid", resolv.conf stops naming the tunnel's resolver (the
// configuration the up script replaced goes back over the tunnel's own), the route
// to the VPN server goes, and while the session folder marks a tunnel, every route
// of last resort (TunnelBackstop, both families) goes too, though only once
// resolv.conf names the tunnel's resolver no more. Nothing else takes those away: the guard
// leaves them standing when it stops, so that a tunnel ended while its openvpn
// still runs, or whose resolver cannot be put back, with resolv.conf still naming
// the tunnel's resolver, sends nothing to it through the network. What may be
// left is marked in root's session folder alone; nothing in a user's folder
// decides what root does to the machine's network. A backend that cannot take
// the session touches nothing.
//
// What cannot be undone (ip cannot run, resolv.conf cannot be written) is logged as
// an error and stays, and with it the tunnel's mark and the session: the holder
// tries again by itself every few seconds and whenever the network changes, never
// while an openvpn of ours runs, and at its next activation, which is refused
// while anything is left, and at its end. Once the holder has gone with something
// left, any backend of the network takes the session and tries again as the holder
// would: at its start, or at its next look, every few seconds and whenever the
// network changes, while it holds nothing; never while another backend holds it.
// Meanwhile a backend refused the session is told what is left. A pid file that
// cannot be rotated is only logged: it lies in the user's folder, which holds
// nothing of the machine's.
//
// The session is held only while an openvpn of ours runs or something it left
// stays to be put back: once all is undone it is let go, so that an idle backend
// keeps no other user of the computer from a VPN.
class SessionCleanup
{
public:
    SessionCleanup() = delete;

    // Takes the namespace's session for this backend when it can, to start an
    // openvpn: what an earlier session left, or this backend's own, is undone
    // first, and the session kept; while some of it cannot be undone, no openvpn
    // may start, and the outcome is a refusal that says what is left.
    static SessionFolder::Outcome takeSession();
    // At the backend's start: when an earlier session left its folder, which holds
    // whatever there is to undo, takes the session, undoes it and lets it go; none,
    // and nothing is made. From then on the backend looks again by itself.
    static void takeLeftSession();
    // Once no openvpn of this session runs (ended, stopped, never started, or the
    // backend ends): undoes what it left and, when nothing stays to put back, lets
    // the session go.
    static void afterOpenvpn();

private:
    // What it could not undo, in the words a user reads.
    static QStringList undo();
    static void letGo();
};
