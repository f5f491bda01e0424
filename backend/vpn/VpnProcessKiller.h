#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

// Stops a running openvpn through its management socket ("signal SIGTERM"), by its pid
// when that does not end it, and reports with killAttemptFinish(true) once no openvpn
// runs any more, false when one survives. What the ended openvpn left, its pid file
// among it, is undone by the receiver (SessionCleanup::afterOpenvpn()).
// A killer destroyed before it has reported (its owner went first) stops the
// process by its pid instead: no openvpn it was sent for outlives it.
class VpnProcessKiller : public QObject
{
    Q_OBJECT
public:
    explicit VpnProcessKiller(QObject* parent = nullptr);
    explicit VpnProcessKiller(bool autoDelete, QObject* parent = nullptr);
    ~VpnProcessKiller() override;

signals:
    void killAttemptFinish(bool result);

public slots:
    void killOpenVpnProcess(const QString& managementSocket);
    void onSocketError(QLocalSocket::LocalSocketError socket_error);
    void onSocketConnected();
    void onSocketTimerTimeout();

private:
    void finalCheck();
    void finish(bool result);

    QLocalSocket* socket = nullptr;
    bool autoDelete = false;
    bool attempting = false;
    QTimer socketTimer;
};
