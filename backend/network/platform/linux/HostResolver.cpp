/*
 * Keeps one host's IPv4 addresses current without blocking the event loop. Each lookup runs
 * getaddrinfo on a detached thread and posts its answer back through a shared mailbox, while a
 * single-shot timer abandons lookups that hang. Netlink change notices trigger a new lookup,
 * coalesced so that one runs and at most one more follows. Lookup numbers discard late answers;
 * take() stores each result, emitting addressesChanged only when it differs and answered every
 * time.
 */
#include "backend/network/platform/linux/HostResolver.h"

#include "backend/network/platform/linux/NetlinkChangeMonitor.h"

#include <QDebug>
#include <QUrl>

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Where a lookup thread hands its answer in. It outlives the resolver while a
// lookup still waits for a resolver that does not answer.
struct HostResolver::Mailbox
{
    // Held by a lookup thread from its receiver check through its post, and by the destructor
    // while it clears receiver, so the two cannot interleave.
    std::mutex mutex;
    HostResolver* receiver = nullptr; // null once the resolver is gone
};

namespace {

QList<QHostAddress> lookUpIPv4(const QByteArray& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QList<QHostAddress> addresses;
    // A failed lookup returns an empty list, the same as a host with no IPv4 address.
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    // Only IPv4 entries are kept, each address once, in the resolver's order.
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (entry->ai_family == AF_INET && !addresses.contains(address))
            addresses << address;
    }
    freeaddrinfo(found);
    return addresses;
}

QString addressList(const QList<QHostAddress>& addresses)
{
    QStringList texts;
    for (const QHostAddress& address : addresses)
        texts << address.toString();
    return texts.isEmpty() ? QStringLiteral("nothing") : texts.join(QLatin1Char(' '));
}

} // namespace

HostResolver* HostResolver::forHost(const QString& host)
{
    // One resolver per host name, created on first request with the default time limit and owned
    // by the map for the program's life, so the returned pointer stays valid.
    static std::map<QString, std::unique_ptr<HostResolver>> resolvers;
    std::unique_ptr<HostResolver>& resolver = resolvers[host];
    if (!resolver)
        resolver = std::make_unique<HostResolver>(host, DefaultTimeLimitMs);
    return resolver.get();
}

HostResolver::HostResolver(const QString& host, int timeLimitMs, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_mailbox(std::make_shared<Mailbox>())
    , m_monitor(new NetlinkChangeMonitor(this))
{
    m_mailbox->receiver = this;
    m_timeLimit.setSingleShot(true);
    m_timeLimit.setInterval(timeLimitMs);
    connect(&m_timeLimit, &QTimer::timeout, this, &HostResolver::onTimeLimit);
    connect(m_monitor, &NetlinkChangeMonitor::changed, this, &HostResolver::refresh);
    m_monitor->open();
    // The first lookup starts during construction; its result arrives later through the event
    // loop.
    startLookup();
}

HostResolver::~HostResolver()
{
    // Threads that finish after this find a null receiver and post nothing.
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->receiver = nullptr;
}

void HostResolver::refresh()
{
    // A change during a running lookup only marks a repeat, so several changes during one lookup
    // give a single follow-up lookup.
    if (m_running)
        m_again = true;
    else
        startLookup();
}

// A lookup that outlives its time limit keeps its thread until the system's
// resolver gives up; its answer is dropped then.
void HostResolver::startLookup()
{
    m_running = true;
    m_again = false;
    // Each lookup gets a new number; onAnswer() accepts only the current one.
    const quint64 lookup = ++m_lookup;
    m_timeLimit.start();
    try {
        // The thread holds its own reference to the mailbox, so the mailbox lives until the last
        // thread ends; the host is converted to its ASCII-compatible form for getaddrinfo.
        std::thread([mailbox = m_mailbox, host = QUrl::toAce(m_host), lookup] {
            const QList<QHostAddress> addresses = lookUpIPv4(host);
            const std::lock_guard<std::mutex> lock(mailbox->mutex);
            if (HostResolver* receiver = mailbox->receiver) {
                QMetaObject::invokeMethod(
                    receiver, [receiver, lookup, addresses] { receiver->onAnswer(lookup, addresses); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error& error) {
        // If no thread can be started, the lookup ends at once with no addresses, as a timeout
        // would.
        qCritical().noquote() << "ERROR HostResolver: no thread to look up" << m_host << "-" << error.what();
        m_timeLimit.stop();
        m_running = false;
        take({});
    }
}

void HostResolver::onAnswer(quint64 lookup, const QList<QHostAddress>& addresses)
{
    // Drops an answer that arrives after the time limit has ended its lookup, or that belongs to
    // an older lookup number.
    if (!m_running || lookup != m_lookup)
        return;
    m_timeLimit.stop();
    m_running = false;
    take(addresses);
    if (m_again)
        startLookup();
}

void HostResolver::onTimeLimit()
{
    qDebug().noquote()
        << QStringLiteral("HostResolver: %1 did not resolve within %2 ms").arg(m_host).arg(m_timeLimit.interval());
    // Bumping the number makes the hung thread's later answer stale, so onAnswer() ignores it.
    ++m_lookup;
    m_running = false;
    take({});
    if (m_again)
        startLookup();
}

void HostResolver::take(const QList<QHostAddress>& addresses)
{
    // Lists are compared in order, so the same addresses in a different order count as a change.
    const bool differs = addresses != m_addresses;
    m_answered = true;
    m_addresses = addresses;
    if (differs) {
        qDebug().noquote() << QStringLiteral("HostResolver: %1 resolves to %2").arg(m_host, addressList(addresses));
        emit addressesChanged();
    }
    // Emitted on every result, including empty and unchanged ones, so waiters learn that the
    // lookup finished.
    emit answered();
}
