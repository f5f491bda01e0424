#pragma once

class AutoActivationCtl;
class NetworkCtlClient;
class VpnCtlClient;
class WelcomeCtl;

// Connects the account flow and its automatic activation to the VPN session and
// the network state client, for the application and its tests alike: the activation's
// requests reach the session, the session's states reach the activation and its
// failures and requests the flow, and a change of the current network starts
// the activation's diagnosis. A null network client is skipped.
void wireWelcomeCtl(WelcomeCtl* welcome, AutoActivationCtl* activation, VpnCtlClient* vpn, NetworkCtlClient* network);
