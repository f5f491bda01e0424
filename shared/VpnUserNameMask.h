#pragma once

#include <QByteArray>

// openvpn logs each management command it is given, "username Auth <user>"
// among them; the VPN user name is a credential of the account. The text with
// the name of every such command, up to the end of its line or quotation,
// hidden. Lines of the log are bytes of any encoding and stay as they are.
QByteArray maskVpnUserName(const QByteArray& text);
