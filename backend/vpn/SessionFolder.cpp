#include "backend/vpn/SessionFolder.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionFolder {

namespace {

const QString DefaultBase = QStringLiteral("/run/ozm");
QString base = DefaultBase;

const char IdentityName[] = "namespace";
const char SavedResolvConfName[] = "resolv.conf.saved";
const char ServerRouteName[] = "server-route";
constexpr int MaxIdentityBytes = 256;

// A folder a user could have made or entered would let that user swap the files
// root restores into the system's configuration.
bool makeRootOnly(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status = {};
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0) {
        qWarning().noquote() << "SessionFolder:" << QFile::decodeName(folder) << "is not a folder of root's";
        return false;
    }
    return (status.st_mode & 07777) == 0700 || ::chmod(folder.constData(), 0700) == 0;
}

// The folder itself, never what a link in its place points to; -1 unless it is
// root's and closed to everyone else.
int openRootOnly(const QString& folder)
{
    if (folder.isEmpty())
        return -1;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status = {};
    if (dir >= 0 && ::fstat(dir, &status) == 0 && status.st_uid == 0 && (status.st_mode & 077) == 0)
        return dir;
    if (dir >= 0)
        ::close(dir);
    return -1;
}

// This network namespace for as long as the machine runs: unlike its inode number,
// its cookie is never handed to another namespace, and the boot id tells the
// machine's runs apart. Empty when the kernel does not say.
QByteArray namespaceIdentity()
{
    QFile bootId(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    const QByteArray boot = bootId.open(QIODevice::ReadOnly) ? bootId.read(64).trimmed() : QByteArray();
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    quint64 cookie = 0;
    socklen_t length = sizeof cookie;
    const bool known = probe >= 0 && ::getsockopt(probe, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &length) == 0;
    if (probe >= 0)
        ::close(probe);
    if (boot.isEmpty() || !known)
        return {};
    return boot + ' ' + QByteArray::number(cookie) + '\n';
}

QByteArray readIdentity(int dir)
{
    const int file = ::openat(dir, IdentityName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return {};
    QByteArray content(MaxIdentityBytes, '\0');
    const ssize_t length = ::read(file, content.data(), size_t(content.size()));
    ::close(file);
    return content.left(int(qMax<ssize_t>(0, length)));
}

bool writeIdentity(int dir, const QByteArray& identity)
{
    const int file = ::openat(dir, IdentityName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool written = ::write(file, identity.constData(), size_t(identity.size())) == identity.size();
    return ::close(file) == 0 && written;
}

bool isOwn(int dir, const QByteArray& identity)
{
    return !identity.isEmpty() && readIdentity(dir) == identity;
}

// Whatever lies in the folder goes; true when anything did.
bool empty(int dir)
{
    const int listing = ::dup(dir);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool removed = false;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        removed =
            ::unlinkat(dir, entry->d_name, 0) == 0 || ::unlinkat(dir, entry->d_name, AT_REMOVEDIR) == 0 || removed;
    }
    ::closedir(entries);
    return removed;
}

bool holds(int dir, const char* name)
{
    return ::faccessat(dir, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

QString file(const char* name)
{
    const QString folder = path();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString path()
{
    struct stat network = {};
    if (::stat("/proc/self/ns/net", &network) != 0)
        return {};
    return QStringLiteral("%1/%2").arg(base).arg(quint64(network.st_ino));
}

void setBaseForTests(const QString& folder)
{
    base = folder.isEmpty() ? DefaultBase : folder;
}

bool make()
{
    const QString folder = path();
    const QByteArray identity = namespaceIdentity();
    if (folder.isEmpty() || identity.isEmpty() || !makeRootOnly(QFile::encodeName(base))
        || !makeRootOnly(QFile::encodeName(folder)))
        return false;
    const int dir = openRootOnly(folder);
    if (dir < 0)
        return false;
    bool own = isOwn(dir, identity);
    if (!own) {
        // A namespace that had this inode number before, or an older backend that
        // did not mark its folders: its saved files are not this network's.
        if (empty(dir))
            qWarning().noquote() << "SessionFolder: dropped what another network left in" << folder;
        own = writeIdentity(dir, identity);
    }
    ::close(dir);
    return own;
}

bool isOwn()
{
    const int dir = openRootOnly(path());
    if (dir < 0)
        return false;
    const bool own = isOwn(dir, namespaceIdentity());
    ::close(dir);
    return own;
}

void removeIfDone()
{
    const QString folder = path();
    const int dir = openRootOnly(folder);
    if (dir < 0)
        return;
    const bool done =
        isOwn(dir, namespaceIdentity()) && !holds(dir, SavedResolvConfName) && !holds(dir, ServerRouteName);
    if (done)
        empty(dir);
    ::close(dir);
    if (done)
        ::rmdir(QFile::encodeName(folder).constData());
}

QString savedResolvConf()
{
    return file(SavedResolvConfName);
}

QString serverRoute()
{
    return file(ServerRouteName);
}

QString managementSocket()
{
    return file("management");
}

} // namespace SessionFolder
