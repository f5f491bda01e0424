/*
 * Runs the backend as a separate process so that tests can drive it the way a client does.
 * InstalledBackend lays out a temporary application folder and a data folder private to the user.
 * BackendProcess starts the launcher from that folder, directly or through a wrapper command, and
 * watches its standard error and /proc entries. LinkPeer acts as the client over a log connection
 * and a control connection to the service port on localhost. Every wait is a QDeadlineTimer loop
 * around blocking socket or process reads, so the test thread drives all I/O without an event
 * loop.
 */
#include "tests/backend/service/ServiceTestKit.h"

#include "client/link/transport/LinkHandshake.h"
#include "shared/wire/LinkProtocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTest>

#include <csignal>

InstalledBackend::InstalledBackend()
{
    QDir top(root.path());
    top.mkpath("app");
    top.mkpath("data");
    // Only the owner may read, write or enter the data folder.
    QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(QStringLiteral(OZM_LAUNCH), launcher());
    // openvpn is linked rather than copied, so that the /proc exe link of a process the backend
    // starts resolves to /usr/sbin/openvpn, which is what isOpenVpn compares against.
    QFile::link("/usr/sbin/openvpn", path("app/openvpn"));
    // Each script is a shell stub that does nothing, with its execute bits set.
    for (const char* script : {"vpn-up-mac", "vpn-down-mac.sh"}) {
        QFile file(path("app/") + script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    QProcess openssl;
    openssl.setStandardErrorFile(QProcess::nullDevice());
    // This creates a one-day self-signed P-256 certificate as the CA chain; its key goes to
    // /dev/null and openssl's messages are discarded.
    openssl.start("/usr/bin/openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   "/dev/null", "-subj", "/CN=ozm-test-ca", "-days", "1", "-out", path("app/cachain.pem")});
    openssl.waitForFinished(10000);
}

QString openVpnProcess(const QString& dataDir)
{
    QFile pidFile(dataDir + "/openvpn.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return QString();
    // A pid file holding "1234\n" gives "/proc/1234", which is kept only if that process still
    // runs openvpn.
    const QString process = "/proc/" + QString::fromLatin1(pidFile.readAll().trimmed());
    return isOpenVpn(process) ? process : QString();
}

bool isOpenVpn(const QString& process)
{
    return QFileInfo(process + "/exe").symLinkTarget() == "/usr/sbin/openvpn";
}

void killOpenVpn(const QString& dataDir)
{
    const QString process = openVpnProcess(dataDir);
    if (!process.isEmpty())
        ::kill(pid_t(QFileInfo(process).fileName().toInt()), SIGKILL);
}

BackendProcess::BackendProcess(const InstalledBackend& installed, const QStringList& launchedThrough)
{
    process.setReadChannel(QProcess::StandardError);
    const QStringList command = launchedThrough + QStringList{installed.launcher()};
    process.start(command.first(), command.mid(1));
}

BackendProcess::~BackendProcess()
{
    // The destructor waits up to 5 s after the kill, so the backend has ended before the test's
    // temporary folders go away.
    if (isRunning()) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString BackendProcess::standardError()
{
    // Each read empties QProcess's buffer, so the text is kept in errors; every call returns the
    // whole log so far.
    errors += process.readAllStandardError();
    return QString::fromUtf8(errors);
}

bool BackendProcess::waitUntilListening()
{
    const QDeadlineTimer deadline(10000);
    // This waits for the exact startup line, port and line feed included, and gives up after 10 s
    // or as soon as the process ends.
    while (!standardError().contains("BackendService: Service started: 127.0.0.1:10014\n")) {
        if (deadline.hasExpired() || !isRunning())
            return false;
        process.waitForReadyRead(int(deadline.remainingTime()));
    }
    return true;
}

bool BackendProcess::waitForExit(int ms)
{
    return !isRunning() || process.waitForFinished(ms);
}

void BackendProcess::signal(int number)
{
    if (isRunning())
        ::kill(pid_t(process.processId()), number);
}

QString BackendProcess::procFolder() const
{
    return isRunning() ? QStringLiteral("/proc/%1").arg(process.processId()) : QString();
}

QString BackendProcess::childProcess() const
{
    // The children file lists the pids of the child processes separated by spaces; for "812 815 "
    // the result is "/proc/812".
    QFile children(procFolder() + QStringLiteral("/task/%1/children").arg(process.processId()));
    if (!children.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray first = children.readAll().split(' ').value(0).trimmed();
    return first.isEmpty() ? QString() : "/proc/" + QString::fromLatin1(first);
}

bool BackendProcess::isRunning() const
{
    return process.state() != QProcess::NotRunning;
}

int BackendProcess::exitCode() const
{
    // A crash gives -1 rather than whatever exit code QProcess held.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool LinkPeer::connectLog()
{
    log.connectToHost(QHostAddress::LocalHost, LinkProtocol::ServicePort);
    return log.waitForConnected(PositiveWaitMs);
}

bool LinkPeer::connectControl()
{
    control.connectToHost(QHostAddress::LocalHost, LinkProtocol::ServicePort);
    return control.waitForConnected(PositiveWaitMs);
}

void LinkPeer::send(const QStringList& lines)
{
    // {"a", "b"} is written as "a\nb\n", so every line ends with a line feed.
    control.write((lines.join('\n') + '\n').toUtf8());
    control.waitForBytesWritten(PositiveWaitMs);
}

bool LinkPeer::readLine(QString& line, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!control.canReadLine()) {
        if (deadline.hasExpired() || !control.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    line = QString::fromUtf8(control.readLine()).chopped(1);
    return true;
}

QString LinkPeer::handshake(const QString& appDir, const QString& dataDir)
{
    return LinkHandshake::run(control, appDir, dataDir, PositiveWaitMs).verdict.value_or(QString());
}

bool LinkPeer::readUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        // Reading first lets messages already buffered satisfy done() without waiting for more
        // bytes.
        channel.read();
        if (done())
            return true;
        if (deadline.hasExpired() || !control.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}

LinkMessage LinkPeer::nextMessage(int ms)
{
    readUntil([this] { return !messages.isEmpty(); }, ms);
    return messages.isEmpty() ? LinkMessage() : messages.takeFirst();
}

QStringList LinkPeer::request(const QString& name, const QStringList& arguments, QStringList* events, int ms)
{
    // The reply sits in a shared_ptr because the channel keeps the callback, which may still run
    // after this call has returned on a timeout.
    auto reply = std::make_shared<std::optional<QStringList>>();
    channel.send(name, arguments, [reply](const QString&, const QStringList& values) { *reply = values; });
    channel.flush();
    if (!readUntil([&] { return reply->has_value(); }, ms))
        return {"no reply"};
    // Events that came before the reply are taken off messages, and only their names are kept.
    for (const LinkMessage& message : std::exchange(messages, {})) {
        if (events)
            events->append(message.name);
    }
    return **reply;
}

QByteArray LinkPeer::readControlUntilClosed(int ms)
{
    waitUntilClosed(control, ms);
    return control.readAll();
}

bool LinkPeer::waitForLogLine(const QString& line, int ms)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        while (log.canReadLine())
            logLines.append(QString::fromUtf8(log.readLine()).chopped(1));
        if (logLines.contains(line))
            return true;
        if (deadline.hasExpired() || !log.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}

bool LinkPeer::waitUntilClosed(QTcpSocket& socket, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            return false;
        // Each wait lasts at most 100 ms, so a close that brings no data is still noticed soon.
        socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
    return true;
}
