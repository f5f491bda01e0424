/*
 * Stands in for a management interface on a local socket: it listens at a given path or at a
 * "management" file in its own folder, records every line any client sends, and writes lines to
 * the latest client. The waits spin a private event loop that wakes on each received line or new
 * connection to recheck a condition, and end on it or on a timeout.
 */
#include "tests/fakes/FakeManagementPeer.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

FakeManagementPeer::FakeManagementPeer(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QLocalServer::newConnection, this, &FakeManagementPeer::onNewConnection);
}

bool FakeManagementPeer::listen(const QString& path)
{
    server.close();
    // Closing first lets a second listen move the server; removing the path clears a socket file
    // left there, which would otherwise make listen fail.
    QLocalServer::removeServer(path.isEmpty() ? folder.filePath(QStringLiteral("management")) : path);
    return server.listen(path.isEmpty() ? folder.filePath(QStringLiteral("management")) : path);
}

QString FakeManagementPeer::path() const
{
    return server.fullServerName();
}

QString FakeManagementPeer::unusedPath() const
{
    return folder.filePath(QStringLiteral("nobody-listens"));
}

bool FakeManagementPeer::isConnected() const
{
    return current && current->state() == QLocalSocket::ConnectedState;
}

void FakeManagementPeer::onNewConnection()
{
    // Each new connection becomes current, but earlier ones stay parented and read, adding their
    // lines to the same list.
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QIODevice::readyRead, this, &FakeManagementPeer::onReadyRead);
        current = socket;
        ++connections;
        emit clientConnected();
    }
}

void FakeManagementPeer::onReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        // Only the newline is cut, so a line ending in a carriage return keeps it.
        line.chop(1);
        lines.append(line);
        emit lineReceived(line);
    }
}

void FakeManagementPeer::sendLine(const QByteArray& line)
{
    sendLines({line});
}

void FakeManagementPeer::sendLines(const QByteArrayList& linesToSend)
{
    // With no client yet the lines are dropped.
    if (!current)
        return;
    for (const QByteArray& line : linesToSend)
        current->write(line + '\n');
    current->flush();
}

// A local socket's write lands in the receiver's queue at once: the bytes are there
// once the socket's own buffer has gone to the kernel. The wait serves no events.
bool FakeManagementPeer::waitUntilDelivered(int timeoutMs)
{
    if (!current)
        return false;
    current->flush();
    return current->bytesToWrite() == 0 || current->waitForBytesWritten(timeoutMs);
}

void FakeManagementPeer::closeConnection()
{
    if (current)
        current->disconnectFromServer();
}

bool FakeManagementPeer::waitForConnection(int timeoutMs)
{
    return waitUntil([this] { return isConnected(); }, timeoutMs);
}

bool FakeManagementPeer::waitForLine(const QByteArray& line, int timeoutMs)
{
    return waitUntil([this, line] { return lines.contains(line); }, timeoutMs);
}

bool FakeManagementPeer::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition already true returns without entering the loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done())
            loop.quit();
    };
    // Only these two signals recheck the condition, so a change that emits neither is seen only
    // when the timeout ends the loop and done is called once more.
    const auto onLine = connect(this, &FakeManagementPeer::lineReceived, &loop, check);
    const auto onConnection = connect(this, &FakeManagementPeer::clientConnected, &loop, check);
    timeout.start(timeoutMs);
    loop.exec();
    disconnect(onLine);
    disconnect(onConnection);
    return done();
}
