#pragma once

#include <QLocalSocket>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

// What openvpn's state notifications mean to the state machine.
enum class VpnState : int {
    Connecting = 0,
    Connected = 1,
    Exited = 2,
    ConnectionReset = 3,
    ForcedFailure = 4,
    AuthFailure = 5,
    Fatal = 6,
    ConnectedWithError = 7,
};

// Traffic counters from openvpn's "status" answer.
struct VpnStatistic
{
    quint64 readBytes = 0;
    quint64 writeBytes = 0;
};

Q_DECLARE_METATYPE(VpnState)
Q_DECLARE_METATYPE(VpnStatistic)

// Client of openvpn's management interface: hands over the credentials when asked,
// turns on state notifications, asks for statistics and for the process to stop, and
// turns openvpn's lines into signals. Main thread only.
//
// Credentials that cannot travel as one management parameter (see credentialsFit) are
// never sent: openvpn is told to stop and vpnState(VpnState::AuthFailure) follows.
// A management peer that is not a process of root's gets nothing either: the
// connection is dropped and connectionToVpnProcessFailed() follows.
class VpnMgmt : public QObject
{
    Q_OBJECT
public:
    explicit VpnMgmt(QObject* parent = nullptr);

    // True when both values reach openvpn as the one parameter each they are: no
    // control character, and short enough, quoted and in UTF-8, for openvpn to take
    // them whole.
    static bool credentialsFit(const QString& user, const QString& password);

    // Connects to openvpn's management socket at path.
    void start(const QString& path);
    void stop();
    // Hands on what openvpn said and the socket still holds; for an end of openvpn
    // seen by other means before its last words were read.
    void readPending();
    void setAuth(const QString& user, QString password);
    void vpnStop();
    // Ends the conversation for good: blocks, without an event loop and without
    // reading what openvpn still says, until openvpn closes the management
    // connection or the time is up; true when it closed.
    bool waitForProcessToClose(int ms);
    void getVpnStatistics();

signals:
    void vpnState(VpnState state);
    // Once openvpn has told all it knows of a tunnel that came up: its IPv4 gateway,
    // empty for a tunnel without one (an IPv6-only one, which the guard's look then
    // finds leaving IPv4 outside), and its link, empty when openvpn named none fit
    // to be one.
    void tunnelUp(const QString& routeGateway, const QString& device);
    void tunnelDown();
    void vpnStatisticsReceived(VpnStatistic stats);
    void connectionToVpnProcessFailed();
    void vpnUnexpectedShutDown();

public slots:
    void onReconnect();
    void onSocketConnected();
    void onSocketError(QLocalSocket::LocalSocketError socketError);
    void onSocketReadyRead();
    void onVpnAuthAcceptTimeout();

private:
    // False when reading has to pause until a queued call resumes it.
    bool processNotification(const QString& line);
    void processPasswordNotification(const QString& text);
    void processUpDownNotification(const QString& text);
    void processAnswer(const QString& line);
    void processStateMessage(const QString& text);
    void processStatisticsMessage(const QString& block);
    bool sendCredentials();

    QTimer* reconnectTimer;
    QLocalSocket* socket = nullptr;
    int reconnectCounter = 0;
    QString path;
    QString user;
    QString password;
    bool waitingForInfo = false;
    bool passwordRequestPending = false;
    // A stop asked for before the connection was up, sent once it is.
    bool stopPending = false;
    bool inStatistics = false;
    QString statisticsBuffer;
    QTimer authAcceptTimer;
    // Between a tunnel's UP and the END of what openvpn tells of it, with its IPv4
    // gateway and its link once told.
    bool readingUp = false;
    QString upGateway;
    QString upDevice;
    // No management input is handled during the pause between INFO and "state on 1".
    bool pausedAfterInfo = false;
};
