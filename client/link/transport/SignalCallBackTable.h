#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

// Who hears of each backend event, and what each event last said. Receivers
// register on the application's thread and read the values there; events are
// stored on the link's thread. Every event reaches its slot with its own values:
// the values a slot reads with lastAnswer() are the ones of the event it is
// called for, even when newer events of that name are already on their way.
class SignalCallBackTable : public std::enable_shared_from_this<SignalCallBackTable>
{
public:
    // Runs on the application's thread, with the receiver alive.
    using Call = std::function<void(QObject* receiver)>;

    struct CallBackMethod
    {
        QPointer<QObject> receiver;
        Call call;
        QStringList lastAnswer; // the values of the event the receiver was last called for
        QStringList newest; // the values of the newest event of the name
    };

    // False when a live receiver has the event already.
    bool add(const QString& name, QObject* receiver, Call call);
    bool contains(const QString& name) const;
    QStringList lastAnswer(const QString& name) const;

    void store(const QString& name, const QStringList& values);
    // The link is gone: every live receiver is called once more, with no values.
    void failAll();
    // The link is being dropped: nothing reaches a receiver any more, not even an
    // event already on its way. Called on the application's thread, where the
    // receivers are called, so no call can be half made.
    void close();

private:
    void deliver(const QString& name, const CallBackMethod& entry, const QStringList& values);
    // False once the table is closed.
    bool setLastAnswer(const QString& name, const QStringList& values);

    mutable QMutex m_mutex;
    bool m_closed = false;
    QHash<QString, CallBackMethod> m_entries;
};
