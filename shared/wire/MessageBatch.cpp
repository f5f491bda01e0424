/*
 * Gathers whole messages and hands them to MessageWriter in one write. The write happens when the
 * thread's event dispatcher is about to block, when the device is about to close, or once the
 * gathered bytes reach the cap.
 */
#include "shared/wire/MessageBatch.h"

#include "shared/wire/MessageWriter.h"

#include <QAbstractEventDispatcher>
#include <QIODevice>

#include <utility>

MessageBatch::MessageBatch(QIODevice* device, QObject* parent)
    : QObject(parent)
    , m_device(device)
{
    // What was written before a close still goes out.
    if (device)
        connect(device, &QIODevice::aboutToClose, this, &MessageBatch::send);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MessageBatch::send);
        m_gathers = true;
    }
}

bool MessageBatch::add(const QByteArray& message)
{
    // The limit counts both what the device still holds and what is gathered, so gathering never
    // lets pending output pass MessageWriter's cap.
    if (!m_device || !m_device->isWritable()
        || m_device->bytesToWrite() + m_gathered.size() + message.size() > MessageWriter::MaxPendingBytes)
        return false;
    m_gathered.append(message);
    if (!m_gathers || m_gathered.size() >= MaxGatheredBytes)
        send();
    return true;
}

void MessageBatch::send()
{
    if (!m_gathered.isEmpty())
        MessageWriter(m_device).writeMessages(std::exchange(m_gathered, QByteArray()));
}
