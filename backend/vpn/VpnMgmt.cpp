#include "backend/vpn/VpnMgmt.h"

#include "backend/vpn/LocalWait.h"
#include "backend/vpn/ManagementSocket.h"

#include <QDebug>

#include <algorithm>
#include <arpa/inet.h>
#include <poll.h>

namespace {

constexpr int ReconnectIntervalMs = 1000;
constexpr int ReconnectAttempts = 5;
constexpr int InfoToStateDelayMs = 1000;
constexpr int AuthAcceptTimeoutMs = 2000;
// openvpn cuts a management line at 1024 bytes and runs what follows the cut as a
// command of its own; it takes a parameter of 255 bytes at most anyway.
constexpr int MaxParameterLength = 255;

const QLatin1String NeedAuth("Need 'Auth' username/password");
const QLatin1String AuthAccepted("SUCCESS: 'Auth' password entered");

// The management interface splits a command at blanks, takes a parameter that
// begins with # or ; for a comment and reads quotes and backslashes as its own
// syntax: every value travels in double quotes, its backslashes and double quotes
// escaped, as the UTF-8 bytes openvpn hands on to the server.
QByteArray managementQuoted(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\\', "\\\\");
    bytes.replace('"', "\\\"");
    return '"' + bytes + '"';
}

// A command is one line: a line break or NUL inside a value would end it early, and
// a value longer than openvpn reads would be cut; either way the rest of the value
// would act as a command of its own. Any other control character (a tab, DEL)
// openvpn drops from the value, so the server would check another credential than
// the one given. The bytes are counted as sent, quotes and escapes included, so what
// openvpn keeps is never longer.
bool fitsOneParameter(const QString& value)
{
    const bool control =
        std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c < QLatin1Char(' ') || c == QChar(0x7f); });
    return !control && managementQuoted(value).size() <= MaxParameterLength;
}

bool isIPv4Address(const QString& text)
{
    in_addr address;
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

// What the kernel takes for a link's name: short, no blank, no slash.
bool isInterfaceName(const QString& text)
{
    constexpr int MaxInterfaceName = 15;
    return !text.isEmpty() && text.size() <= MaxInterfaceName && text != QLatin1String(".")
        && text != QLatin1String("..") && std::none_of(text.cbegin(), text.cend(), [](QChar c) {
               return c.isSpace() || c == QLatin1Char('/') || c.unicode() < 0x21;
           });
}

bool isTimeStamp(const QString& field)
{
    return std::all_of(field.cbegin(), field.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

VpnMgmt::VpnMgmt(QObject* parent)
    : QObject(parent)
    , reconnectTimer(new QTimer(this))
{
    qRegisterMetaType<VpnState>("VpnState");
    qRegisterMetaType<VpnStatistic>("VpnStatistic");
    reconnectTimer->setInterval(ReconnectIntervalMs);
    reconnectTimer->setSingleShot(true);
    authAcceptTimer.setSingleShot(true);
    connect(reconnectTimer, &QTimer::timeout, this, &VpnMgmt::onReconnect);
    connect(&authAcceptTimer, &QTimer::timeout, this, &VpnMgmt::onVpnAuthAcceptTimeout);
}

bool VpnMgmt::credentialsFit(const QString& user, const QString& password)
{
    return fitsOneParameter(user) && fitsOneParameter(password);
}

void VpnMgmt::start(const QString& path)
{
    this->path = path;
    waitingForInfo = true;
    passwordRequestPending = false;
    stopPending = false;
    reconnectCounter = ReconnectAttempts;
    reconnectTimer->stop();
    onReconnect();
}

void VpnMgmt::stop()
{
    // A stopped client must not come back through a pending retry, nor hand the
    // credentials unasked to the next process's management connection.
    reconnectTimer->stop();
    authAcceptTimer.stop();
    ManagementSocket::discard(socket, this);
    waitingForInfo = false;
    passwordRequestPending = false;
    stopPending = false;
}

void VpnMgmt::readPending()
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    // A wait that finds nothing counts as a socket error for Qt, and that error would
    // read as a failed connection to openvpn: the kernel is asked first.
    pollfd pending{int(socket->socketDescriptor()), POLLIN, 0};
    if (::poll(&pending, 1, 0) == 1)
        socket->waitForReadyRead(0);
    onSocketReadyRead();
}

void VpnMgmt::setAuth(const QString& user, QString password)
{
    this->user = user;
    this->password = password;
    if (passwordRequestPending && socket) {
        passwordRequestPending = false;
        sendCredentials();
    }
}

void VpnMgmt::vpnStop()
{
    // A stop asked for while the connection is still being made goes out once it
    // is up: written now, it would be lost.
    if (!socket || socket->state() != QLocalSocket::ConnectedState) {
        stopPending = socket != nullptr || reconnectTimer->isActive();
        if (!stopPending)
            reconnectCounter = 0;
        return;
    }
    stopPending = false;
    socket->write("signal SIGTERM\n");
    socket->flush();
    reconnectCounter = 0;
}

bool VpnMgmt::waitForProcessToClose(int ms)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return false;
    socket->disconnect(this);
    return socket->waitForDisconnected(ms);
}

void VpnMgmt::getVpnStatistics()
{
    if (socket && socket->isValid())
        socket->write("status\n");
}

bool VpnMgmt::sendCredentials()
{
    if (!credentialsFit(user, password)) {
        qWarning()
            << "VpnMgmt: username or password too long or holding a control character, not sent; stopping openvpn";
        vpnStop();
        stop();
        emit vpnState(VpnState::AuthFailure);
        return false;
    }
    socket->write("username Auth " + managementQuoted(user) + "\npassword Auth " + managementQuoted(password) + '\n');
    socket->flush();
    return true;
}

void VpnMgmt::onReconnect()
{
    qDebug() << "VpnMgmt: socket: connecting";
    ManagementSocket::discard(socket, this);
    socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::errorOccurred, this, &VpnMgmt::onSocketError);
    // Lines are read from a queued call, never from inside the socket's own signal:
    // the pause after INFO runs a nested event loop in which the socket may be
    // dropped and deleted.
    connect(socket, &QIODevice::readyRead, this, &VpnMgmt::onSocketReadyRead, Qt::QueuedConnection);
    connect(socket, &QLocalSocket::connected, this, &VpnMgmt::onSocketConnected);
    ManagementSocket::connectLater(socket, path);
}

void VpnMgmt::onSocketConnected()
{
    qDebug() << "VpnMgmt: socket: connected.";
    inStatistics = false;
    reconnectCounter = 0;
    statisticsBuffer.clear();
    // Only root's openvpn is told the credentials or believed about the tunnel.
    if (ManagementSocket::peerUid(*socket) != uid_t(0)) {
        qWarning() << "VpnMgmt: management socket is not served by root, connection dropped";
        ManagementSocket::discard(socket, this);
        emit connectionToVpnProcessFailed();
        return;
    }
    if (stopPending)
        vpnStop();
}

void VpnMgmt::onSocketError(QLocalSocket::LocalSocketError socketError)
{
    qDebug() << "VpnMgmt: socket error:" << socketError;
    if (reconnectCounter > 0) {
        qDebug() << "VpnMgmt: VPN re-connection: reconnection after sockect fail. reconnect counter ="
                 << reconnectCounter;
        --reconnectCounter;
        reconnectTimer->start();
        return;
    }
    if (socketError != QLocalSocket::PeerClosedError)
        emit connectionToVpnProcessFailed();
}

void VpnMgmt::onSocketReadyRead()
{
    if (pausedAfterInfo)
        return;
    // Any signal may lead the owner to stop or restart this client, so the socket
    // is looked at afresh for every line.
    while (socket && socket->canReadLine()) {
        QByteArray raw = socket->readLine().trimmed();
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = QString::fromLatin1(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('>'))) {
            if (!processNotification(line))
                return;
        } else {
            processAnswer(line);
        }
    }
}

bool VpnMgmt::processNotification(const QString& line)
{
    qDebug().noquote() << "VPN message:" << line;
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        qWarning().noquote() << "VpnMgmt: Incorrect vpn RT message:" << line;
        return true;
    }
    const QStringRef type = line.midRef(1, colon - 1);
    const QString rest = line.mid(colon + 1);
    if (type == QLatin1String("INFO")) {
        if (waitingForInfo) {
            waitingForInfo = false;
            pausedAfterInfo = true;
            localWait(InfoToStateDelayMs, QEventLoop::ExcludeSocketNotifiers);
            pausedAfterInfo = false;
            if (socket) {
                socket->write("state on 1\n");
                socket->flush();
            }
            // The rest of the buffered lines is read after the events that queued up.
            QMetaObject::invokeMethod(this, &VpnMgmt::onSocketReadyRead, Qt::QueuedConnection);
            return false;
        }
    } else if (type == QLatin1String("PASSWORD")) {
        processPasswordNotification(rest);
    } else if (type == QLatin1String("STATE")) {
        processStateMessage(rest);
    } else if (type == QLatin1String("UPDOWN")) {
        processUpDownNotification(rest);
    } else if (type == QLatin1String("FATAL")) {
        qCritical().noquote() << "OpenVPN FATAL:" << rest;
        emit vpnState(VpnState::Fatal);
    }
    return true;
}

void VpnMgmt::processPasswordNotification(const QString& text)
{
    if (text == NeedAuth) {
        if (user.isNull() || password.isNull()) {
            qDebug() << "VpnMgmt: Cannot set username/password: dont have yet";
            passwordRequestPending = true;
        } else if (sendCredentials()) {
            authAcceptTimer.start(AuthAcceptTimeoutMs);
        }
    } else if (text.startsWith(QLatin1String("Verification Failed"))) {
        emit vpnState(VpnState::ConnectionReset);
    }
}

void VpnMgmt::processUpDownNotification(const QString& text)
{
    const QString kind = text.section(QLatin1Char(','), 0, 0);
    if (kind == QLatin1String("UP")) {
        readingUp = true;
        upGateway.clear();
        upDevice.clear();
    } else if (kind == QLatin1String("DOWN")) {
        user = QString();
        password = QString();
        readingUp = false;
        emit tunnelDown();
    } else if (kind == QLatin1String("ENV") && readingUp) {
        const QString variable = text.section(QLatin1Char(','), 1);
        if (variable == QLatin1String("END")) {
            readingUp = false;
            emit tunnelUp(upGateway, upDevice);
            return;
        }
        const QString name = variable.section(QLatin1Char('='), 0, 0);
        const QString value = variable.section(QLatin1Char('='), 1);
        if (name == QLatin1String("dev") && isInterfaceName(value)) {
            upDevice = value;
        } else if (name == QLatin1String("route_vpn_gateway")) {
            if (isIPv4Address(value))
                upGateway = value;
            else
                qWarning() << "VpnMgmt: route_vpn_gateway is not an IPv4 address:" << value;
        }
    }
}

void VpnMgmt::processAnswer(const QString& line)
{
    if (!inStatistics && line.contains(QLatin1Char(','))) {
        qDebug().noquote() << "VPN state:" << line;
        if (line.startsWith(AuthAccepted))
            authAcceptTimer.stop();
        else if (isTimeStamp(line.section(QLatin1Char(','), 0, 0)))
            processStateMessage(line);
    } else if (line == QLatin1String("OpenVPN STATISTICS")) {
        inStatistics = true;
        statisticsBuffer.clear();
    } else if (inStatistics) {
        if (line == QLatin1String("END")) {
            inStatistics = false;
            processStatisticsMessage(statisticsBuffer);
        } else {
            statisticsBuffer += line + QLatin1Char('\n');
        }
    }
}

void VpnMgmt::processStateMessage(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 4) {
        qWarning().noquote() << "VpnMgmt: Unexpected vpn state parameter count in:" << text;
        return;
    }
    const QString& state = fields.at(1);
    const QString& detail = fields.at(2);
    static const QStringList connectingStates{
        QStringLiteral("TCP_CONNECT"), QStringLiteral("WAIT"),       QStringLiteral("AUTH"),
        QStringLiteral("GET_CONFIG"),  QStringLiteral("ASSIGN_IP"),  QStringLiteral("RECONNECTING"),
        QStringLiteral("ADD_ROUTES"),  QStringLiteral("CONNECTING"),
    };
    if (state == QLatin1String("CONNECTED")) {
        emit vpnState(detail == QLatin1String("SUCCESS") ? VpnState::Connected : VpnState::ConnectedWithError);
    } else if (connectingStates.contains(state)) {
        emit vpnState(VpnState::Connecting);
    } else if (state == QLatin1String("EXITING")) {
        if (detail == QLatin1String("SIGTERM") || detail == QLatin1String("exit-with-notification")) {
            emit vpnState(VpnState::Exited);
        } else if (detail == QLatin1String("connection-reset")) {
            emit vpnState(VpnState::ConnectionReset);
        } else if (detail == QLatin1String("init_instance") || detail == QLatin1String("connection-failed")) {
            // The openvpn we ship reports a server it gave up on after its retries
            // as "connection-failed"; like a failed start, it means this server is out.
            reconnectCounter = 0;
            emit vpnState(VpnState::Fatal);
        } else {
            emit vpnUnexpectedShutDown();
        }
    } else {
        qDebug() << "VpnMgmt: Vpn state isn't processed";
    }
}

void VpnMgmt::processStatisticsMessage(const QString& block)
{
    VpnStatistic stats;
    const QStringList lines = block.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const quint64 value = line.section(QLatin1Char(','), 1, 1).toULongLong();
        if (line.contains(QLatin1String("TCP/UDP read bytes")))
            stats.readBytes = value;
        if (line.contains(QLatin1String("TCP/UDP write bytes")))
            stats.writeBytes = value;
    }
    emit vpnStatisticsReceived(stats);
}

void VpnMgmt::onVpnAuthAcceptTimeout()
{
    qDebug() << "VpnMgmt: OpenVPN process haven't received vpn username or password - trying again";
    if (socket && socket->isWritable())
        sendCredentials();
}
