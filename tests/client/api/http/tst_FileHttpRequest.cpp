#include "tests/client/api/ApiTestKit.h"

#include "client/api/http/FileHttpRequest.h"
#include "client/api/http/TransportRules.h"
#include "tests/fakes/StandInService.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Collects the target (path and query) of each request in arrival order, for comparing with an
// expected list.
QByteArrayList targets(const QList<StandInRequest>& requests)
{
    QByteArrayList lines;
    for (const StandInRequest& request : requests)
        lines << request.target;
    return lines;
}

} // namespace

class tst_FileHttpRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bodyStaysReadable();
    void relativeRedirectsEachWithAFullTimeOut();
    void endsWithoutFollowing_data();
    void endsWithoutFollowing();
    void certificates_data();
    void certificates();
    void stalledServerTimesOut();
    void bodyLimit_data();
    void bodyLimit();
    void nextGetReplacesTheReply();
    void fetchesOnWorkerThreads();

private:
    std::unique_ptr<StandInService> service;
};

void tst_FileHttpRequest::initTestCase()
{
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
}

void tst_FileHttpRequest::init()
{
    service->reset();
    service->reply(StandInReply(QString(), QStringLiteral("/t")).body("page"));
    service->reply(StandInReply(QString(), QStringLiteral("/stall")).stall());
}

void tst_FileHttpRequest::cleanup()
{
    QCOMPARE(service->violations(), QStringList());
    // Redirects to plain HTTP must be refused before connecting; this count is what proves it.
    QCOMPARE(service->connections(StandInService::Http), 0);
}

void tst_FileHttpRequest::bodyStaysReadable()
{
    FileHttpRequest request(service->url() + QStringLiteral("/t"));
    // No reply exists before the first get.
    QCOMPARE(request.reply(), nullptr);
    QCOMPARE(request.get(5000), 200);
    QVERIFY(request.reply());
    QCOMPARE(request.reply()->readAll(), QByteArray("page"));
    QCOMPARE(targets(service->requests()), QByteArrayList{"/t"});
}

void tst_FileHttpRequest::relativeRedirectsEachWithAFullTimeOut()
{
    // Together the two steps take longer than one time-out; each alone leaves it
    // seconds to spare for a busy machine.
    service->reply(StandInReply(QString(), QStringLiteral("/a/b")).redirect("../c/d?x=2").delay(5000));
    // Relative targets resolve against the current URL: ../c/d?x=2 from /a/b gives /c/d?x=2,
    // dropping q=1, and e from /c/d gives /c/e.
    service->reply(StandInReply(QString(), QStringLiteral("/c/d")).redirect("e").delay(5000));
    service->reply(StandInReply(QString(), QStringLiteral("/c/e")).body("end"));
    MessageCapture log;
    FileHttpRequest request(service->url() + QStringLiteral("/a/b?q=1"));
    // The two 5000 ms delays add up to 10 s against an 8000 ms time-out, so the call passes only
    // if each step gets its own time-out.
    QCOMPARE(request.get(8000), 200);
    QCOMPARE(request.reply()->readAll(), QByteArray("end"));
    QCOMPARE(targets(service->requests()), (QByteArrayList{"/a/b?q=1", "/c/d?x=2", "/c/e"}));
    // Each hop is logged with its absolute URL.
    QCOMPARE(
        log.messages().filter(QStringLiteral("Redirected to:")),
        (QStringList{"Redirected to: " + service->url() + "/c/d?x=2", "Redirected to: " + service->url() + "/c/e"}));
}

void tst_FileHttpRequest::endsWithoutFollowing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");

    // A 302 ends the request with its status even when it names a target.
    QTest::newRow("302 is returned as it is") << 302 << QByteArray("/t") << 302 << 1;
    QTest::newRow("an error status") << 404 << QByteArray() << 404 << 1;
    QTest::newRow("301 without a target") << 301 << QByteArray() << 301 << 1;
    QTest::newRow("https to http refused") << 301 << QByteArray("{http}/t") << 301 << 1;
    QTest::newRow("to a file refused") << 301 << QByteArray("file:///etc/hostname") << 301 << 1;
    QTest::newRow("a loop ends after twenty redirects")
        << 301 << QByteArray("/start") << 301 << 1 + TransportRules::MaxRedirects;
}

void tst_FileHttpRequest::endsWithoutFollowing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(int, result);
    QFETCH(int, requests);
    StandInReply start(QString(), QStringLiteral("/start"));
    start.status(status);
    // Rows without a target send no Location header; replace() edits location in place.
    if (!location.isEmpty())
        start.header("Location", location.replace("{http}", service->url(StandInService::Http).toUtf8()));
    service->reply(start);

    MessageCapture log;
    FileHttpRequest request(service->url() + QStringLiteral("/start"));
    QCOMPARE(request.get(5000), result);
    QCOMPARE(service->requests().size(), requests);
    const QStringList warnings = log.messages().filter(QStringLiteral("Error while doing request to "));
    // Every row ends with exactly one warning naming its result.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral(" result %1 ").arg(result)), qPrintable(warnings[0]));
}

void tst_FileHttpRequest::certificates_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("status");
    // Ports travel as int and are cast back to StandInService::Port; only the certificate from the
    // test CA is accepted.
    QTest::newRow("test CA") << int(StandInService::Https) << 200;
    QTest::newRow("expired") << int(StandInService::Expired) << 0;
    QTest::newRow("self-signed") << int(StandInService::SelfSigned) << 0;
    QTest::newRow("for another host") << int(StandInService::WrongHost) << 0;
}

void tst_FileHttpRequest::certificates()
{
    QFETCH(int, port);
    QFETCH(int, status);
    MessageCapture log;
    FileHttpRequest request(service->url(StandInService::Port(port)) + QStringLiteral("/t"));
    QCOMPARE(request.get(5000), status);
    QCOMPARE(request.reply()->readAll(), status == 200 ? QByteArray("page") : QByteArray());
    QCOMPARE(log.messages().contains(QStringLiteral("SSL errors:")), port != StandInService::Https);
    // After a refused handshake the reply still exists, empty, and carries the handshake error.
    if (status == 0)
        QCOMPARE(request.reply()->error(), QNetworkReply::SslHandshakeFailedError);
}

void tst_FileHttpRequest::stalledServerTimesOut()
{
    MessageCapture log;
    FileHttpRequest request(service->url() + QStringLiteral("/stall"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(request.get(300), int(FileHttpRequest::TimedOut));
    // A coarse timer may fire up to 5 % early, counted from its due time cut to
    // whole milliseconds.
    QVERIFY2(clock.elapsed() >= 284, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(request.reply()->isFinished());
    // The timed-out reply is aborted, so it is finished with OperationCanceledError.
    QCOMPARE(request.reply()->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(log.messages().filter(QStringLiteral("timed out")),
             QStringList{"Request to " + service->url() + "/stall timed out"});
}

void tst_FileHttpRequest::bodyLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");
    // Exactly BodyLimit bytes still pass; one byte more ends in Failed.
    QTest::newRow("exactly the limit") << FileHttpRequest::BodyLimit << 200;
    QTest::newRow("announced beyond") << FileHttpRequest::BodyLimit + 1 << int(FileHttpRequest::Failed);
    QTest::newRow("without end") << qint64(-1) << int(FileHttpRequest::Failed);
}

void tst_FileHttpRequest::bodyLimit()
{
    QFETCH(qint64, size);
    QFETCH(int, status);
    service->reply(StandInReply(QString(), QStringLiteral("/big")).generated(size));
    MessageCapture log;
    FileHttpRequest request(service->url() + QStringLiteral("/big"));
    QCOMPARE(request.get(10000), status);
    if (status == 200) {
        QCOMPARE(request.reply()->readAll().size(), size);
        return;
    }
    // A refused body logs exactly one "is larger than" message.
    QCOMPARE(log.messages().filter(QStringLiteral("is larger than")).size(), 1);
}

void tst_FileHttpRequest::nextGetReplacesTheReply()
{
    FileHttpRequest request(service->url() + QStringLiteral("/t"));
    QCOMPARE(request.get(5000), 200);
    const QPointer<QNetworkReply> first = request.reply();
    QCOMPARE(request.get(5000), 200);
    // The QPointer turned null, so the second get deleted the first reply.
    QVERIFY(!first);
    QCOMPARE(request.reply()->readAll(), QByteArray("page"));
}

void tst_FileHttpRequest::fetchesOnWorkerThreads()
{
    // The 300 ms delay keeps the three fetches in flight together.
    service->reply(StandInReply(QString(), QStringLiteral("/slow")).body("slow page").delay(300));
    QList<int> statuses{0, 0, 0};
    QByteArrayList bodies{{}, {}, {}};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < statuses.size(); ++i) {
        // Each thread builds its own FileHttpRequest and writes only its own index of statuses and
        // bodies, which the lambda takes by reference.
        workers.emplace_back(QThread::create([&, i] {
            FileHttpRequest request(service->url() + QStringLiteral("/slow"));
            statuses[i] = request.get(5000);
            bodies[i] = request.reply()->readAll();
        }));
        workers.back()->start();
    }
    for (const auto& worker : workers)
        QVERIFY(worker->wait(10000));
    QCOMPARE(statuses, (QList<int>{200, 200, 200}));
    QCOMPARE(bodies, (QByteArrayList{"slow page", "slow page", "slow page"}));
}

// No address but loopback, and the stand-in on it: nothing leaves the machine.
OZM_NAMESPACE_TEST_MAIN(tst_FileHttpRequest, PrivateNamespaces::Options())
#include "tst_FileHttpRequest.moc"
