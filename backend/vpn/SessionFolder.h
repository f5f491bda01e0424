#pragma once

#include <QString>

// Root's own folder for what one backend session keeps outside the user's reach:
// the resolver configuration the up script replaced and the route it leads to the
// VPN server by. There is one a network namespace (one backend can serve each), so
// backends of other namespaces on the same machine never meet in it, and a later
// backend of the same network finds what an earlier one left. A namespace's inode
// number is taken again once the namespace is gone: the folder carries the
// identity of the namespace that made it, and a folder of another namespace is
// never acted on.
namespace SessionFolder {

// /run/ozm/<network namespace>; empty when this process's namespace is unknown.
QString path();
// Puts the folders of every namespace under base instead of /run/ozm; an empty
// base puts /run/ozm back. For tests that start openvpn outside a bed.
void setBaseForTests(const QString& base);
// Creates the folder when missing; true once it is root's and nobody else's, and
// this namespace's: what another namespace left in it is dropped unread.
bool make();
// True when the folder is root's and was made for this network namespace.
bool isOwn();
// At the end of a session that left nothing to put back, the folder goes; one
// still holding a saved resolver configuration or a server route stays for the
// next backend of this network.
void removeIfDone();

QString savedResolvConf();
QString serverRoute();
// openvpn's management interface: reachable only through this folder, so by root only.
QString managementSocket();

} // namespace SessionFolder
