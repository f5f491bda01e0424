#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QIODevice;

// The messages written to a connection while its thread is busy, sent together
// in one write just before the thread waits for anything again. A peer that
// sends several requests at once gets their replies in one piece, and each side
// wakes once for them, not once a message; a lone message costs nothing more
// than before, as no extra turn of the event loop is asked for. Messages keep
// their order, so replies and events that share a batch never overtake each
// other. Lives on the thread that made it, which must be the device's.
class MessageBatch : public QObject
{
    Q_OBJECT
public:
    // Past this much, what is gathered goes out at once.
    static constexpr int MaxGatheredBytes = 64 * 1024;

    explicit MessageBatch(QIODevice* device, QObject* parent = nullptr);

    // A whole message made by MessageWriter's builders. False when it cannot go:
    // the device is gone or closed, or the peer has stopped reading.
    bool add(const QByteArray& message);
    // Sends what is gathered now, as a thread that waits without its event loop
    // must before it waits.
    void send();

private:
    const QPointer<QIODevice> m_device;
    QByteArray m_gathered;
    // A thread without an event loop never says it is about to wait.
    bool m_gathers = false;
};
