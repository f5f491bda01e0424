#include "tests/client/link/LinkTestKit.h"

#include "client/link/transport/LinkHandshake.h"
#include "client/link/transport/Ozm.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The link's patience: a backend that never answers gets 30 connection attempts a
// second apart, a handshake that never ends gets its time limit; either way the
// link fails and can be dropped at once.
class tst_OzmTimeLimits : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void connectAttempts_data();
    void connectAttempts();
    void silentHandshake();

private:
    // The link fails no sooner than fromMs (and before toMs, if given).
    void expectFailureAfter(const MessageCapture& log, int fromMs, std::optional<int> toMs, const QString& why);
};

namespace {

// The connection requests this network namespace's listeners have dropped
// because their queue was full.
quint64 listenOverflows()
{
    QFile netstat(QStringLiteral("/proc/net/netstat"));
    if (!netstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> names = lines[i].split(' ');
        const QList<QByteArray> values = lines[i + 1].split(' ');
        if (names.first() != "TcpExt:" || values.first() != "TcpExt:")
            continue;
        const int at = names.indexOf("ListenOverflows");
        return at >= 0 && at < values.size() ? values[at].toULongLong() : 0;
    }
    return 0;
}

// A listener that takes one connection and then stops listening. Its queue
// holds one connection: while the first waits there, the kernel drops the
// second's SYN instead of completing it, and the client sends it again a second
// later. The first is accepted only once the kernel has dropped the second, so
// nothing listens any more when it comes again and every later connection is
// refused, however late the machine lets this thread run: accepted any sooner,
// the second could be completed and then reset.
class OneConnectionListener
{
public:
    bool listen(quint16 port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listener < 0 || ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 0) != 0)
            return false;
        // Shut down, a listener stops listening at once and keeps its descriptor.
        m_taker = std::thread([this, dropped = listenOverflows()] {
            while (!m_closing && listenOverflows() == dropped)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            m_taken = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::shutdown(m_listener, SHUT_RD);
        });
        return true;
    }

    // The taken connection stays open: one its far end has closed has no owner
    // to show, and the client would rightly not take it for root's.
    ~OneConnectionListener()
    {
        m_closing = true;
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RD);
        if (m_taker.joinable())
            m_taker.join();
        for (const int fd : {m_listener, m_taken})
            if (fd >= 0)
                ::close(fd);
    }

private:
    int m_listener = -1;
    int m_taken = -1;
    std::atomic<bool> m_closing{false};
    std::thread m_taker;
};

} // namespace

void tst_OzmTimeLimits::cleanup()
{
    Ozm::dropInstance();
}

void tst_OzmTimeLimits::connectAttempts_data()
{
    QTest::addColumn<bool>("logConnectionTaken");
    QTest::newRow("nothing listens") << false;
    QTest::newRow("only the log connection is taken") << true;
}

void tst_OzmTimeLimits::connectAttempts()
{
    QFETCH(bool, logConnectionTaken);
    const ClientFolders folders;
    const MessageCapture log;
    OneConnectionListener backend;
    if (logConnectionTaken)
        QVERIFY(backend.listen(LinkProtocol::ServicePort));
    // The lower bound proves the waiting and the list of retries below their
    // number; a bound above would only add up the machine's delays over them all.
    const int lastAttemptMs = (Ozm::ConnectAttempts - 1) * Ozm::ConnectRetryMs;
    expectFailureAfter(log, lastAttemptMs, std::nullopt, "Ozm: Error connect to backend service: Connection refused");

    QStringList retries;
    for (int attempt = 2; attempt <= Ozm::ConnectAttempts; ++attempt)
        retries << QStringLiteral("Ozm: socket not connected. Connect retry: %1").arg(attempt);
    const QStringList debug = log.messages(QtDebugMsg).filter("Connect retry");
    QCOMPARE(debug, retries);
}

void tst_OzmTimeLimits::silentHandshake()
{
    const ClientFolders folders;
    const MessageCapture log;
    QTcpServer backend;
    QVERIFY(backend.listen(QHostAddress::LocalHost, LinkProtocol::ServicePort));
    // Room for a busy machine, yet well short of a second time limit.
    expectFailureAfter(log, LinkHandshake::TimeLimitMs, LinkHandshake::TimeLimitMs * 3 / 2,
                       "Ozm: Error connection - backend service reject connection.");
}

void tst_OzmTimeLimits::expectFailureAfter(const MessageCapture& log, int fromMs, std::optional<int> toMs,
                                           const QString& why)
{
    QElapsedTimer clock;
    clock.start();
    Ozm::initInstance();
    const qint64 failedAfter = clock.elapsed();
    QVERIFY(!Ozm::inst()->serviceIsRunning());
    QVERIFY2(failedAfter >= fromMs && (!toMs || failedAfter < *toMs), qPrintable(QString::number(failedAfter)));
    QCOMPARE(log.messages(QtCriticalMsg), QStringList{why});
    // At once: the backend program ended long before, so nothing here may come
    // near the wait for one that stays.
    clock.restart();
    Ozm::dropInstance();
    QVERIFY2(clock.elapsed() < Ozm::BackendFinishWaitMs, qPrintable(QString::number(clock.elapsed())));
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmTimeLimits, PrivateNamespaces::Options().withOwnProcesses())

#include "tst_OzmTimeLimits.moc"
