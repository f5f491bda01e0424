/*
 * Keeps one receiver per event name, along with the newest and last-delivered values, under a
 * single mutex. store() runs on the link's thread: it records the newest values and either posts
 * them to the receiver or keeps them for lastAnswer(). A delivery is posted to the receiver's
 * thread. Just before the call it sets lastAnswer, so the slot reads the values of its own event.
 * A dropped table or close() stops deliveries that are already posted.
 */
#include "client/link/transport/SignalCallBackTable.h"

#include "client/link/transport/GuiThreadCall.h"

#include <QDebug>

bool SignalCallBackTable::add(const QString& name, QObject* receiver, Call call)
{
    QMutexLocker lock(&m_mutex);
    // operator[] makes an entry, so a name that is only stored, never registered, still gets one.
    CallBackMethod& entry = m_entries[name];
    // A destroyed receiver leaves the QPointer null, so its name can be registered again.
    if (entry.receiver) {
        qCritical().noquote() << "Ozm: cannot register" << name << "callback twice!";
        return false;
    }
    qDebug().noquote() << "Ozm: registered callback for" << name;
    entry.receiver = receiver;
    entry.call = std::move(call);
    // An event that came before registration is replayed once to the new receiver.
    if (!entry.newest.isEmpty())
        deliver(name, entry, entry.newest);
    return true;
}

bool SignalCallBackTable::contains(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.contains(name);
}

QStringList SignalCallBackTable::lastAnswer(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.value(name).lastAnswer;
}

void SignalCallBackTable::store(const QString& name, const QStringList& values)
{
    QMutexLocker lock(&m_mutex);
    CallBackMethod& entry = m_entries[name];
    entry.newest = values;
    // With no receiver, lastAnswer is set at once so getters see the values.
    if (entry.receiver)
        deliver(name, entry, values);
    else
        entry.lastAnswer = values;
}

void SignalCallBackTable::failAll()
{
    QMutexLocker lock(&m_mutex);
    // newest is cleared, so a later add() replays nothing after the link is lost.
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        entry->newest.clear();
        if (entry->receiver)
            deliver(entry.key(), *entry, {});
        else
            entry->lastAnswer.clear();
    }
}

void SignalCallBackTable::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
}

void SignalCallBackTable::deliver(const QString& name, const CallBackMethod& entry, const QStringList& values)
{
    // A weak pointer, so a posted call does not keep the table alive; it is empty unless the table
    // is owned by a shared_ptr, and then nothing is delivered.
    const std::weak_ptr<SignalCallBackTable> table = weak_from_this();
    // Copied so that the posted function does not refer to the hash entry, which later inserts may
    // move.
    const Call call = entry.call;
    GuiThreadCall::post(entry.receiver, [table, name, values, call](QObject* receiver) {
        // Once the link is dropped there is nothing left to read the values from.
        const std::shared_ptr<SignalCallBackTable> alive = table.lock();
        if (!alive || !alive->setLastAnswer(name, values))
            return;
        call(receiver);
    });
}

// Runs on the receiver's thread, after deliver() has released the mutex.
bool SignalCallBackTable::setLastAnswer(const QString& name, const QStringList& values)
{
    QMutexLocker lock(&m_mutex);
    if (m_closed)
        return false;
    m_entries[name].lastAnswer = values;
    return true;
}
