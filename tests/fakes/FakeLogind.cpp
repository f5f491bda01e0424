#include "tests/fakes/FakeLogind.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

// Every lock handed out, by any owner of the name: the writing end of a pipe
// went out, the reading end stays here and reports once every copy of the
// writing end is closed.
class LockBook
{
public:
    ~LockBook()
    {
        for (const Lock& lock : qAsConst(locks))
            ::close(lock.readEnd);
    }

    struct Lock
    {
        QStringList arguments;
        int readEnd;
    };

    mutable QMutex mutex;
    QList<Lock> locks;
};

class LogindManager : public QDBusVirtualObject
{
public:
    explicit LogindManager(LockBook& book)
        : book(book)
    {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != Manager || message.member() != QLatin1String("Inhibit")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no pipe")));
            return true;
        }
        QStringList arguments;
        for (const QVariant& argument : message.arguments())
            arguments << argument.toString();
        // The descriptor dups the end; the message's copies close with it.
        const QDBusUnixFileDescriptor lockEnd(ends[1]);
        ::close(ends[1]);
        connection.send(message.createReply(QVariant::fromValue(lockEnd)));
        // Counted only once answered: a signal sent after a test has seen the call
        // then reaches the client behind the lock, never ahead of it.
        QMutexLocker lock(&book.mutex);
        book.locks.append({arguments, ends[0]});
        return true;
    }

private:
    LockBook& book;
};

FakeLogind::FakeLogind(const QString& busAddress)
    : m_busAddress(busAddress)
    , m_locks(std::make_unique<LockBook>())
{
    restart();
}

FakeLogind::~FakeLogind() = default;

bool FakeLogind::restart()
{
    m_host.reset();
    m_host = std::make_unique<BusServiceHost>(m_busAddress, Service, Path, std::make_unique<LogindManager>(*m_locks));
    return m_host->isRunning();
}

bool FakeLogind::prepareForSleep(bool start) const
{
    QDBusMessage signal = QDBusMessage::createSignal(Path, Manager, QStringLiteral("PrepareForSleep"));
    signal << start;
    return m_host->connection().send(signal);
}

QList<QStringList> FakeLogind::inhibitCalls() const
{
    QMutexLocker lock(&m_locks->mutex);
    QList<QStringList> calls;
    for (const LockBook::Lock& held : qAsConst(m_locks->locks))
        calls << held.arguments;
    return calls;
}

bool FakeLogind::isHeld(int index) const
{
    QMutexLocker lock(&m_locks->mutex);
    if (index < 0 || index >= m_locks->locks.size())
        return false;
    pollfd end{m_locks->locks.at(index).readEnd, POLLIN, 0};
    return ::poll(&end, 1, 0) == 0;
}
