#pragma once

#include <QString>

// Root's own folder for what one backend session keeps outside the user's reach:
// the resolver configuration the up script replaced and the route it leads to the
// VPN server by. There is one a network namespace (one backend can serve each), so
// backends of other namespaces on the same machine never meet in it, and a later
// backend of the same network finds what an earlier one left.
namespace SessionFolder {

// /run/ozm/<network namespace>; empty when this process's namespace is unknown.
QString path();
// Puts the folders of every namespace under base instead of /run/ozm; an empty
// base puts /run/ozm back. For tests that start openvpn outside a bed.
void setBaseForTests(const QString& base);
// Creates the folder when missing; true once it is root's and nobody else's.
bool make();

QString savedResolvConf();
QString serverRoute();
// openvpn's management interface: reachable only through this folder, so by root only.
QString managementSocket();

} // namespace SessionFolder
