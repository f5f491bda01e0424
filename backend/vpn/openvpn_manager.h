#pragma once

#include <QString>

// Starts the detached openvpn program for one VPN server and tells whether one runs.
// openvpn is stopped through its management interface (VpnMgmt, VpnProcessKiller),
// and by its pid when that does not end it.
namespace openvpn_manager {

// 0: started and seen running; 1: not seen running in time, the host was refused,
// or this backend does not hold the namespace's session (startup error); 2: an
// openvpn already runs and nothing was started. The session is the caller's to take
// (SessionCleanup::takeSession()), never taken here.
// Blocks for up to six seconds in local event loops that leave socket input alone.
int start(const QString& host, bool isEncrypted);

// True while an openvpn of ours is alive: the process start() began, held by its
// process descriptor, or one an earlier backend left running - a root process of
// the program at paths::OPENVPN_FILE, in this network namespace, started with our
// management socket (SessionFolder::managementSocket()) on its command line - and
// only while this backend holds the namespace's session. No other openvpn,
// whoever runs it, is ever reported or signalled.
bool isRunning();

// Stops every openvpn of ours by its pid: SIGTERM (with SIGCONT for a frozen one),
// then SIGKILL for one still there after a grace time. Blocks until they have ended
// or a few seconds have passed; true when none is left.
bool terminate();

// Once no openvpn of ours runs: forgets it and lets the namespace's session go
// (SessionFolder::removeIfDone()), so that from then on no openvpn is ours.
// Nothing while one of ours still runs.
void letSessionGo();

} // namespace openvpn_manager
