#include "client/api/host/SingleInstance.h"

#include "client/api/Folders.h"
#include "shared/AppConstants.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString SingleInstance::RuntimeRoot = QStringLiteral("/run/user");

namespace {
constexpr char Acknowledgement = '\x06';
// The answer of an instance that is quitting.
constexpr char Gone = '\x04';
// What the lock holds in place of the socket's name while the instance quits.
const QByteArray QuittingMark = QByteArrayLiteral("quitting");
constexpr int HeaderBytes = sizeof(quint32);
// How long a sender waits before it looks again for an instance that holds the
// lock but does not listen yet.
constexpr unsigned long ListenRetryMs = 20;
// How often a look at the lock tells whether a quitting instance has ended.
constexpr unsigned long EndPollMs = 50;
// More than any path a socket can be bound to.
constexpr qint64 MaxLockBytes = 4096;

// The user's own runtime folder, when the system keeps one: a folder, not a
// link, that only the user may write.
QString runtimeFolder()
{
    const uid_t uid = ::getuid();
    const QString folder = SingleInstance::RuntimeRoot + QLatin1Char('/') + QString::number(uid);
    struct stat st = {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid
        || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return QString();
    return folder;
}

int openLockFile(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// An open-file-description lock, unlike flock, can be tested without being
// taken, so a look at it never keeps a start out.
struct flock wholeFile()
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

int remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}
} // namespace

SingleInstance::SingleInstance(const QString& id, QObject* parent)
    : QObject(parent)
    , id(id)
    , lockPath(lockFolder() + QLatin1Char('/') + id + QLatin1String(".lock"))
{}

SingleInstance::~SingleInstance()
{
    if (server)
        server->close();
    // The file stays: a later start may already have it open, waiting for the lock.
    if (lockFd >= 0)
        ::close(lockFd);
}

QString SingleInstance::lockFolder()
{
    // The data folder, found without the application name, which is not set yet.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + gApplicationName;
}

QString SingleInstance::socketFolder()
{
    const QString runtime = runtimeFolder();
    return runtime.isEmpty() ? lockFolder() : runtime + QLatin1Char('/') + gApplicationName;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (server)
        return Claim::Instance;
    Folders::makePrivateFolder(lockFolder());
    const Claim claimed = takeLock();
    if (claimed == Claim::Instance)
        listen();
    return claimed;
}

// Listens where sockets are best kept right now, and has the lock name the
// place for the starts to come. Should the folder go (the runtime folder of a
// session that ended), the instance listens at the next best place.
void SingleInstance::listen()
{
    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        watcher = new QFileSystemWatcher(this);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::onSocketFolderChanged);
    }
    server->close();
    const QString folder = socketFolder();
    // Sockets in it must not be reachable by anyone else, whatever the mask.
    Folders::makePrivateFolder(folder);
    socketPath = folder + QLatin1Char('/') + id + QLatin1String(".socket");
    // The lock is ours, so any socket by that name is a dead instance's.
    QLocalServer::removeServer(socketPath);
    if (!server->listen(socketPath))
        qWarning("SingleInstance: cannot listen on %s: %s", qUtf8Printable(socketPath),
                 qUtf8Printable(server->errorString()));
    const QByteArray named = QFile::encodeName(socketPath);
    if (::ftruncate(lockFd, 0) != 0 || ::pwrite(lockFd, named.constData(), size_t(named.size()), 0) != named.size())
        qWarning("SingleInstance: cannot name the socket in the lock %s: %s", qUtf8Printable(lockPath),
                 strerror(errno));
    if (!watcher->directories().isEmpty())
        watcher->removePaths(watcher->directories());
    watcher->addPath(folder);
}

void SingleInstance::onSocketFolderChanged()
{
    // A quitting instance listens on only to tell starts that it is going.
    if (!quitting && !QFileInfo::exists(socketPath))
        listen();
}

QByteArray SingleInstance::lockContent() const
{
    const int fd = openLockFile(lockPath, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QByteArray content(MaxLockBytes, Qt::Uninitialized);
    const ssize_t size = ::pread(fd, content.data(), size_t(content.size()), 0);
    ::close(fd);
    return content.left(int(qMax<ssize_t>(0, size)));
}

// The socket the lock names, when it is one of the two places an instance
// listens at; empty while the instance has not named it yet.
QString SingleInstance::listenerPath() const
{
    const QString path = QFile::decodeName(lockContent());
    const QString name = QLatin1Char('/') + id + QLatin1String(".socket");
    const QString inRuntime =
        RuntimeRoot + QLatin1Char('/') + QString::number(::getuid()) + QLatin1Char('/') + gApplicationName + name;
    return path == inRuntime || path == lockFolder() + name ? path : QString();
}

// A lock file this user cannot hold (a folder, a link, another user's file)
// gives way to a fresh one. Where no lock can be had at all, nothing tells
// whether a client runs already: better no start than a second client.
SingleInstance::Claim SingleInstance::takeLock()
{
    lockFd = openLockFile(lockPath, O_RDWR | O_CREAT);
    if (lockFd < 0 && errno != ENOENT) {
        if (::unlink(QFile::encodeName(lockPath).constData()) != 0)
            QDir().rmdir(lockPath);
        lockFd = openLockFile(lockPath, O_RDWR | O_CREAT);
    }
    if (lockFd < 0) {
        lockProblem =
            QStringLiteral("cannot open the lock %1: %2").arg(lockPath, QString::fromLocal8Bit(strerror(errno)));
        return Claim::NoLock;
    }
    struct flock whole = wholeFile();
    if (::fcntl(lockFd, F_OFD_SETLK, &whole) == 0)
        return Claim::Instance;
    const int error = errno;
    ::close(lockFd);
    lockFd = -1;
    if (error == EAGAIN || error == EACCES)
        return Claim::Running;
    lockProblem = QStringLiteral("cannot take the lock %1: %2").arg(lockPath, QString::fromLocal8Bit(strerror(error)));
    return Claim::NoLock;
}

bool SingleInstance::instanceExists() const
{
    const int fd = openLockFile(lockPath, O_RDONLY);
    if (fd < 0)
        return false;
    struct flock whole = wholeFile();
    const bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void SingleInstance::setQuitting()
{
    if (quitting || lockFd < 0)
        return;
    quitting = true;
    qDebug("SingleInstance: quitting; a start from now on waits for this client to end");
    if (::ftruncate(lockFd, 0) != 0
        || ::pwrite(lockFd, QuittingMark.constData(), size_t(QuittingMark.size()), 0) != QuittingMark.size())
        qWarning("SingleInstance: cannot mark the lock %s: %s", qUtf8Printable(lockPath), strerror(errno));
}

SingleInstance::Delivery SingleInstance::sendMessage(const QString& message, int timeoutMs)
{
    QLocalSocket socket;
    return send(socket, message, timeoutMs);
}

SingleInstance::Delivery SingleInstance::sendMessageAndWaitForEnd(const QString& message, int timeoutMs,
                                                                  int endTimeoutMs)
{
    QLocalSocket socket;
    const Delivery delivery = send(socket, message, timeoutMs);
    if (delivery == Delivery::NotTaken)
        return delivery;
    return waitForEnd(socket, endTimeoutMs) ? Delivery::Gone : Delivery::Taken;
}

// An instance that has ended, or says it quits, takes no message.
SingleInstance::Delivery SingleInstance::send(QLocalSocket& socket, const QString& message, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto goneOr = [this](Delivery otherwise) {
        return lockContent() == QuittingMark || !instanceExists() ? Delivery::Gone : otherwise;
    };
    for (;;) {
        if (goneOr(Delivery::NotTaken) == Delivery::Gone)
            return Delivery::Gone;
        const QString path = listenerPath();
        if (!path.isEmpty()) {
            socket.connectToServer(path);
            if (socket.waitForConnected(remaining(deadline)))
                break;
        }
        // An instance listens right after it takes the lock.
        if (deadline.hasExpired())
            return Delivery::NotTaken;
        QThread::msleep(ListenRetryMs);
    }
    const QByteArray text = message.toUtf8();
    QByteArray frame(HeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(text.size()), frame.data());
    socket.write(frame + text);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining(deadline)))
            return goneOr(Delivery::NotTaken);
    while (socket.bytesAvailable() < 1) {
        // Written whole on a connection the instance keeps open: a busy or stopped
        // instance reads it once it runs on. Closed unanswered, it was refused.
        if (!socket.waitForReadyRead(remaining(deadline)))
            return goneOr(socket.state() == QLocalSocket::ConnectedState ? Delivery::Taken : Delivery::NotTaken);
    }
    const char answer = socket.read(1).at(0);
    if (answer == Acknowledgement)
        return Delivery::Taken;
    return answer == Gone ? Delivery::Gone : Delivery::NotTaken;
}

// The connection the message went over closes only when the instance's process
// lets it go, after it has given up the lock. Without one (the instance was
// found quitting before anything was sent) the lock tells: free, or naming a
// socket again once a new instance holds it.
bool SingleInstance::waitForEnd(QLocalSocket& recipient, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    if (recipient.state() == QLocalSocket::ConnectedState)
        return recipient.waitForDisconnected(remaining(deadline));
    while (instanceExists() && lockContent() == QuittingMark) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(EndPollMs);
    }
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        readMessage(socket);
    }
}

// A message may come in pieces; it is taken once whole, answered, and the
// connection is then left for the sender to close.
void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < HeaderBytes)
        return;
    const quint32 size = qFromBigEndian<quint32>(socket->peek(HeaderBytes).constData());
    if (size > MaxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < HeaderBytes + qint64(size))
        return;
    socket->skip(HeaderBytes);
    const QString message = QString::fromUtf8(socket->read(size));
    // Handed on once the socket's signal has returned: what the message starts
    // ("quit" takes the VPN down first) may wait in an event loop of its own,
    // where the sender's close deletes this socket under the signal.
    QMetaObject::invokeMethod(
        this, [this, socket = QPointer<QLocalSocket>(socket), message] { deliver(socket, message); },
        Qt::QueuedConnection);
}

// Answered in the order the messages came, each once the one before has been
// handed on: a start right behind a "quit" learns that this instance is going.
void SingleInstance::deliver(const QPointer<QLocalSocket>& socket, const QString& message)
{
    if (socket) {
        socket->write(QByteArray(1, quitting ? Gone : Acknowledgement));
        socket->flush();
    }
    if (!quitting)
        emit messageReceived(message);
}
