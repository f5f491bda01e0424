#include "backend/vpn/SessionFolder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionFolder {

namespace {

const QString DefaultBase = QStringLiteral("/run/ozm");
QString base = DefaultBase;

const char IdentityName[] = "namespace";
const char LockName[] = "session.lock";
const char SavedResolvConfName[] = "resolv.conf.saved";
const char TunnelResolvConfName[] = "resolv.conf.tunnel";
const char AbsentResolvConfName[] = "resolv.conf.absent";
const char ServerRouteName[] = "server-route";
const char TunnelMarkName[] = "tunnel";
const char LeftName[] = "left";
constexpr int MaxIdentityBytes = 256;
constexpr int MaxLeftBytes = 512;

// The lock of the namespace's session while this process holds it, and the folder
// it was taken in. The process monitor's thread asks whether it is held.
std::atomic<int> lockFile{-1};
QString lockedFolder;

void letGo()
{
    const int held = lockFile.exchange(-1);
    if (held >= 0)
        ::close(held);
    lockedFolder.clear();
}

Outcome refused(const QString& cause)
{
    return Outcome{false, true, cause};
}

Outcome failed(const QString& cause)
{
    return Outcome{false, false, cause};
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Outcome notRootsAlone(const QString& folder)
{
    qWarning().noquote() << "SessionFolder:" << folder << "is not a folder of root's";
    return refused(QStringLiteral("the session folder %1 is not root's alone, another user may have made it; "
                                  "restarting the computer removes it")
                       .arg(folder));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder a user could have made or entered would let that user swap the files
// root restores into the system's configuration.
Outcome makeRootOnly(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return failed(QStringLiteral("the session folder %1 cannot be made: %2").arg(folder, systemError(errno)));
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return failed(
            QStringLiteral("the session folder %1 went while it was made: %2").arg(folder, systemError(errno)));
    if (!S_ISDIR(status.st_mode) || status.st_uid != 0)
        return notRootsAlone(folder);
    if ((status.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return failed(
            QStringLiteral("the session folder %1 cannot be closed to others: %2").arg(folder, systemError(errno)));
    return Outcome{true, false, QString()};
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

// What the folder's file holds, up to maxBytes; none when it is missing or cannot
// be read, and errno says why.
std::optional<QByteArray> readFile(int dir, const char* name, int maxBytes)
{
    const int file = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    QByteArray content(maxBytes, '\0');
    const ssize_t length = ::read(file, content.data(), size_t(content.size()));
    const int error = errno;
    ::close(file);
    errno = error;
    if (length < 0)
        return std::nullopt;
    content.truncate(int(length));
    return content;
}

bool writeFile(int dir, const char* name, const QByteArray& content)
{
    const int file = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool written = ::write(file, content.constData(), size_t(content.size())) == content.size();
    return ::close(file) == 0 && written;
}

bool isOwn(int dir, const QByteArray& identity)
{
    return !identity.isEmpty() && readFile(dir, IdentityName, MaxIdentityBytes) == identity;
}

// A user refused the VPN while none runs learns why from what the holder noted.
QString heldElsewhere(int dir)
{
    const QString left = QString::fromUtf8(readFile(dir, LeftName, MaxLeftBytes).value_or(QByteArray())).simplified();
    if (left.isEmpty())
        return QStringLiteral("another session runs the VPN on this computer");
    return QStringLiteral("another session of this computer could not undo what its VPN left (%1); it tries again "
                          "by itself every few seconds")
        .arg(left);
}

// Whatever lies in the folder goes, but keep; true when anything did.
bool empty(int dir, const char* keep = nullptr)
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
        if (name == "." || name == ".." || (keep && name == keep))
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

// The lock still stands where the next backend looks for it: a holder that ends
// its session unlinks it (and the folder) before it lets go, and whoever locks
// the unlinked file then holds nothing.
bool lockIsCurrent(int lock, int dir, const QString& folder)
{
    struct stat locked = {};
    struct stat named = {};
    struct stat opened = {};
    struct stat atPath = {};
    return ::fstat(lock, &locked) == 0 && locked.st_nlink > 0 && S_ISREG(locked.st_mode) && locked.st_uid == 0
        && ::fstatat(dir, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, locked)
        && ::fstat(dir, &opened) == 0 && ::lstat(QFile::encodeName(folder).constData(), &atPath) == 0
        && sameFile(opened, atPath);
}

// One backend a namespace runs its session: the lock is open only in this
// process (never inherited by openvpn or the scripts) and goes with it.
Outcome takeSession(int dir, const QString& folder)
{
    if (lockFile >= 0 && lockedFolder == folder && lockIsCurrent(lockFile, dir, folder))
        return Outcome{true, false, QString()};
    letGo();
    const int lock = ::openat(dir, LockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return failed(QStringLiteral("the session's lock in %1 cannot be opened: %2").arg(folder, systemError(errno)));
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK)
            return refused(heldElsewhere(dir));
        return failed(QStringLiteral("the session's lock in %1 cannot be taken: %2").arg(folder, systemError(error)));
    }
    if (!lockIsCurrent(lock, dir, folder)) {
        ::close(lock);
        return failed(QStringLiteral("the session folder %1 was removed while its session was taken").arg(folder));
    }
    lockedFolder = folder;
    lockFile = lock;
    return Outcome{true, false, QString()};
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
    letGo();
    base = folder.isEmpty() ? DefaultBase : folder;
}

Outcome make()
{
    const QString folder = path();
    const QByteArray identity = namespaceIdentity();
    if (folder.isEmpty() || identity.isEmpty())
        return failed(QStringLiteral("the kernel does not tell which network this backend runs in"));
    for (const QString& level : {base, folder}) {
        const Outcome made = makeRootOnly(level);
        if (!made)
            return made;
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return failed(QStringLiteral("the session folder %1 cannot be opened: %2").arg(folder, systemError(errno)));
    struct stat status = {};
    Outcome outcome = ::fstat(dir, &status) == 0 && status.st_uid == 0 && (status.st_mode & 077) == 0
        ? takeSession(dir, folder)
        : notRootsAlone(folder);
    if (outcome && !isOwn(dir, identity)) {
        // A namespace that had this inode number before, or an older backend that
        // did not mark its folders: its saved files are not this network's.
        if (empty(dir, LockName))
            qWarning().noquote() << "SessionFolder: dropped what another network left in" << folder;
        if (!writeFile(dir, IdentityName, identity))
            outcome = failed(QStringLiteral("the session folder %1 cannot be marked as this network's: %2")
                                 .arg(folder, systemError(errno)));
    }
    ::close(dir);
    return outcome;
}

bool holdsSession()
{
    return lockFile >= 0;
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

bool markTunnel()
{
    const int dir = openRootOnly(path());
    if (dir < 0)
        return false;
    const int mark = ::openat(dir, TunnelMarkName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    return mark >= 0 && ::close(mark) == 0;
}

bool tunnelMarked()
{
    const int dir = openRootOnly(path());
    if (dir < 0)
        return false;
    const bool marked = holds(dir, TunnelMarkName);
    ::close(dir);
    return marked;
}

void clearTunnelMark()
{
    const int dir = openRootOnly(path());
    if (dir < 0)
        return;
    ::unlinkat(dir, TunnelMarkName, 0);
    ::close(dir);
}

void noteLeft(const QStringList& left)
{
    const int dir = openRootOnly(path());
    if (dir < 0)
        return;
    if (left.isEmpty())
        ::unlinkat(dir, LeftName, 0);
    else if (!writeFile(dir, LeftName, left.join(QLatin1String(", ")).toUtf8()))
        qCritical().noquote() << "ERROR SessionFolder: cannot note what is left to undo:" << systemError(errno);
    ::close(dir);
}

void removeIfDone()
{
    const QString folder = path();
    const int dir = holdsSession() ? openRootOnly(folder) : -1;
    if (dir < 0)
        return;
    const bool done = isOwn(dir, namespaceIdentity()) && !holds(dir, SavedResolvConfName)
        && !holds(dir, AbsentResolvConfName) && !holds(dir, TunnelResolvConfName) && !holds(dir, ServerRouteName)
        && !holds(dir, TunnelMarkName);
    // The lock goes with the rest while it is still held: a backend that opened it
    // meanwhile finds it unlinked once it has it, and that take fails ("was removed
    // while its session was taken"); only its next make() starts a folder afresh.
    if (done)
        empty(dir);
    ::close(dir);
    if (done) {
        ::rmdir(QFile::encodeName(folder).constData());
        letGo();
    }
}

QString savedResolvConf()
{
    return file(SavedResolvConfName);
}

QString absentResolvConf()
{
    return file(AbsentResolvConfName);
}

QString tunnelResolvConf()
{
    return file(TunnelResolvConfName);
}

QString serverRoute()
{
    return file(ServerRouteName);
}

std::optional<QByteArray> read(const QString& file, int maxBytes)
{
    const QFileInfo record(file);
    const int dir = record.path() == path() ? openRootOnly(record.path()) : -1;
    if (dir < 0) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::optional<QByteArray> content = readFile(dir, QFile::encodeName(record.fileName()).constData(), maxBytes);
    const int error = errno;
    ::close(dir);
    errno = error;
    return content;
}

QString managementSocket()
{
    return file("management");
}

} // namespace SessionFolder
