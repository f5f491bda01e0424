#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Root's own folder for what one backend session keeps outside the user's reach:
// the resolver configuration the up script replaced (or the note that there was
// none) and the one it wrote in its place, the route it leads to the VPN server by, the mark of a tunnel that may
// have changed the network, and the holder's note of what it could not undo, for
// the backends it refuses. There is one a network namespace, and one backend at a
// time holds the namespace's session: a lock in the folder only root can take,
// held while an openvpn of that backend's runs or something it left stays to be
// put back, let go with the folder once all is undone (removeIfDone()) and by the
// kernel when the backend ends. So backends of other namespaces never meet in it,
// another backend of the same network never touches what the holder runs, and the
// next holder finds what an earlier one left. A namespace's inode number is taken
// again once the namespace is gone: the folder carries the identity of the
// namespace that made it, and a folder of another namespace is never acted on.
namespace SessionFolder {

// What make() found: the session is this backend's, or why not.
struct Outcome
{
    bool own = false;
    // Asked again as it stands, the answer would be the same: a folder of another
    // user's, or the namespace's session held by another backend.
    bool lasting = false;
    QString cause;

    explicit operator bool() const { return own; }
};

// /run/ozm/<network namespace>; empty when this process's namespace is unknown.
QString path();
// Puts the folders of every namespace under base instead of /run/ozm; an empty
// base puts /run/ozm back. A session held under the old base is let go. For tests
// that start openvpn outside a bed.
void setBaseForTests(const QString& base);
// Creates the folder when missing and takes the namespace's session for this
// backend: own once the folder is root's and nobody else's, this namespace's, and
// its lock held by this process; what another namespace left in it is dropped unread.
// Refused while another backend holds the session: the cause names what the holder
// noted it could not undo, else says that another session runs the VPN.
Outcome make();
// True once make() has taken the namespace's session and this process still holds it.
bool holdsSession();
// True when the folder is root's and was made for this network namespace.
bool isOwn();

// Marks that an openvpn of this session may change the network from now on; false
// when the mark cannot be made, and then no openvpn may run.
bool markTunnel();
bool tunnelMarked();
void clearTunnelMark();

// Notes what the holder could not undo in the words a refused user reads ("the
// resolver configuration"); nothing left removes the note. In root's folder alone,
// read back bounded and never through a link.
void noteLeft(const QStringList& left);

// Once what a session left is undone, the folder goes and the namespace's
// session is let go; one still holding a saved resolver configuration (or the note
// that there was none), the tunnel's, a server route or a tunnel's mark stays, held, for this backend or the
// next holder.
void removeIfDone();

QString savedResolvConf();
// The up script's note, in place of a saved copy, that there was no resolv.conf to
// save: none is left after the tunnel.
QString absentResolvConf();
// What the up script wrote into resolv.conf: the tunnel's name servers.
QString tunnelResolvConf();
QString serverRoute();
// One of the files above, up to maxBytes, read in root's folder and never through
// a link; none when it is missing (errno ENOENT) or cannot be read (errno says why).
std::optional<QByteArray> read(const QString& file, int maxBytes);
// openvpn's management interface: reachable only through this folder, so by root only.
QString managementSocket();

} // namespace SessionFolder
