#pragma once

#include "tests/fakes/PositiveWait.h"

#include <QByteArrayList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>

class QLocalSocket;

// Plays openvpn's side of the management interface inside a test: listens on a
// local socket, sends scripted lines to the newest connection and records every
// line it receives (without the line feed).
class FakeManagementPeer : public QObject
{
    Q_OBJECT
public:
    explicit FakeManagementPeer(QObject* parent = nullptr);

    // An empty path picks one in a folder of the peer's own; path() tells which.
    // Listening again leaves the earlier path.
    bool listen(const QString& path = QString());
    QString path() const;
    // A path where nothing listens.
    QString unusedPath() const;

    bool waitForConnection(int timeoutMs = PositiveWaitMs);
    int connectionCount() const { return connections; }
    bool isConnected() const;

    // Each line is sent with a line feed appended.
    void sendLine(const QByteArray& line);
    void sendLines(const QByteArrayList& lines);
    // True once every byte sent so far waits in the other side's socket: a test
    // that makes the other side read at once needs the bytes to be there.
    bool waitUntilDelivered(int timeoutMs = PositiveWaitMs);
    // Closes the current connection from this side.
    void closeConnection();

    const QByteArrayList& received() const { return lines; }
    // True once `line` has been received (also when it already was).
    bool waitForLine(const QByteArray& line, int timeoutMs = PositiveWaitMs);

signals:
    void lineReceived(const QByteArray& line);
    void clientConnected();

private:
    void onNewConnection();
    void onReadyRead();
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    QTemporaryDir folder;
    QLocalServer server;
    QPointer<QLocalSocket> current;
    QByteArrayList lines;
    int connections = 0;
};
