#pragma once

#include <QObject>
#include <QPointer>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

// One running client per user. The first process to take the lock is the
// instance; it listens on a local socket, and later starts hand it their
// message there. The lock lives in the user's data folder, which stays where it
// is for the user's whole session, so every start meets the same lock whatever
// the environment says or the system does with the runtime folder meanwhile.
// The socket goes where sockets belong, the user's runtime folder (found by the
// user id), or the data folder when the system keeps none; the lock file names
// it, so a start finds it wherever the instance put it. Never a shared
// temporary folder, where others could take the names first. The kernel holds
// the lock for the process and lets it go with it, so what the file holds (a
// crash's leftovers, another machine's name) never keeps a start out.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // What a start finds: it is the instance now, another process is, or no
    // lock can be had at all, so that a start cannot tell and must not run.
    enum class Claim { Instance, Running, NoLock };
    // What became of a message: the instance took it, did not take it, or is
    // gone or quitting and takes no more, so that a start takes its place once
    // it has ended.
    enum class Delivery { Taken, NotTaken, Gone };

    static constexpr quint32 MaxMessageBytes = 64 * 1024;
    // Where the system keeps each user's runtime folder, named by the user id.
    static const QString RuntimeRoot;

    SingleInstance(const QString& id, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Running while another process is the instance. Otherwise this process
    // becomes it and starts listening, unless the lock cannot be had.
    Claim claim();
    // Why the lock could not be had; empty when it could.
    QString problem() const { return lockProblem; }
    // Taken when the instance took the message within timeoutMs: it answered, or
    // it holds the whole message on a connection it keeps open. An instance that
    // holds the lock but listens only a moment later is waited for; one that
    // never listens, or closes the connection unanswered, did not take it.
    Delivery sendMessage(const QString& message, int timeoutMs);
    // As sendMessage, and then waits up to endTimeoutMs for the instance that
    // took the message, or said it was quitting, to end: Gone once it has, Taken
    // while it still runs. Another instance that has taken its place meanwhile
    // does not count.
    Delivery sendMessageAndWaitForEnd(const QString& message, int timeoutMs, int endTimeoutMs);
    // From now on this instance takes no message: it is on its way out, and a
    // start waits for it to end rather than hand its message to it.
    void setQuitting();
    // True while some process is the instance. Unlike claim, it takes
    // nothing, so a start at the same moment is never kept out by the look.
    bool instanceExists() const;

    // Where the lock is, the same for every start of the user.
    static QString lockFolder();
    // Where an instance starting now puts its socket.
    static QString socketFolder();

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    Claim takeLock();
    void listen();
    void onSocketFolderChanged();
    QString listenerPath() const;
    QByteArray lockContent() const;
    Delivery send(QLocalSocket& socket, const QString& message, int timeoutMs) const;
    bool waitForEnd(QLocalSocket& recipient, int timeoutMs) const;
    void readMessage(QLocalSocket* socket);
    void deliver(const QPointer<QLocalSocket>& socket, const QString& message);

    const QString id;
    const QString lockPath;
    QString socketPath;
    QString lockProblem;
    int lockFd = -1;
    bool quitting = false;
    QLocalServer* server = nullptr;
    QFileSystemWatcher* watcher = nullptr;
};
