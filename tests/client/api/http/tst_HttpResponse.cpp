#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/HttpTestKit.h"

#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpRequest.h"
#include "client/api/http/HttpResponse.h"
#include "client/api/http/TransportRules.h"
#include "tests/fakes/StandInService.h"
#include "tests/support/PrivateNamespaces.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

using Map = QMap<QString, QString>;
// Lets StandInReply be a column of a data table, as boundedDownload_data uses it.
Q_DECLARE_METATYPE(StandInReply)

namespace {

// How long a test waits for an answer that should come at once: room for a loaded
// machine under the sanitizers, never a measure of speed.
const int AnswerWaitMs = 30000;

// Off-link in a network namespace of loopback alone: connecting fails at once
// with "Network unreachable", which the network layer reports as UnknownNetworkError.
const QString Unroutable = QStringLiteral("http://10.255.255.1:9");

// A second finished() would travel the same event queue as the first, so a
// short settle shows it.
const int SecondFinishSettleMs = 50;

// True when finished() came once and no second one follows.
bool finishedOnlyOnce(const QSignalSpy& finished)
{
    // qWait spins the event loop, so queued signals are delivered during the pause; a plain sleep
    // would deliver none and could not show a second finished().
    QTest::qWait(SecondFinishSettleMs);
    return finished.count() == 1;
}

// A manager is renewed only once it is older than 1000 ms.
const int PastRenewalAgeMs = 1100;

// Turns each received request into "METHOD target". For example, a GET of /final with x=1 gives
// "GET /final?x=1", the form that the redirect table's received column lists.
QByteArrayList methodsAndTargets(const QList<StandInRequest>& requests)
{
    QByteArrayList lines;
    for (const StandInRequest& request : requests)
        lines << request.method + ' ' + request.target;
    return lines;
}

} // namespace

// Each private slot is a test, and a slot with a _data partner runs once per row of that table.
// service and access live across the whole run, so per-test state rests on init and cleanup.
class tst_HttpResponse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void redirect_data();
    void redirect();
    void redirectsEndAfterTwenty();
    void unfinishedCount_data();
    void unfinishedCount();
    void abortReplyAfterTheEndIsSilent();
    void replyThatHasAlreadyEndedReportsOnceAsFailed();
    void outcomeOutlivesTheReply();
    void replyDestroyedWhileRunningReportsOnce();
    void sizeLimit_data();
    void sizeLimit();
    void boundedDownload_data();
    void boundedDownload();
    void sink_data();
    void sink();
    void renewalOnTheLastUnknownNetworkError();

private:
    // Sends a GET, or a POST with one form parameter when post is set, through the shared access
    // point and returns a response the test owns.
    std::unique_ptr<HttpResponse> start(const QString& path, bool post = false, const Map& urlQuery = {});

    std::unique_ptr<StandInService> service;
    std::unique_ptr<HttpAccess> access;
};

void tst_HttpResponse::initTestCase()
{
    // If the service cannot start, the QVERIFY below fails initTestCase, and QtTest then runs no
    // test at all instead of letting each one fail on connecting.
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
    access = std::make_unique<HttpAccess>(service->url());
}

void tst_HttpResponse::init()
{
    // Resetting forgets the replies and requests of the previous test, so /t and /stall must be
    // registered again: /t answers XML, and /stall holds its request open so a test can act while
    // the request still runs.
    service->reset();
    service->reply(StandInReply(QString(), QStringLiteral("/t")).xml("<r/>"));
    service->reply(StandInReply(QString(), QStringLiteral("/stall")).stall());
}

void tst_HttpResponse::cleanup()
{
    // Any protocol violation the service noticed fails the test here, after the test body has run.
    QCOMPARE(service->violations(), QStringList());
    // A response still counted as unfinished would spoil the next test's expected counts of 1 and
    // 0.
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

std::unique_ptr<HttpResponse> tst_HttpResponse::start(const QString& path, bool post, const Map& urlQuery)
{
    HttpRequest request;
    request.path = path;
    request.urlQuery = urlQuery;
    // The form parameter gives the POST a body; the redirect rows check that this body is dropped
    // when the request is followed as a GET.
    if (post)
        request.params.insert(QStringLiteral("k"), QStringLiteral("v"));
    // Wrapping the raw pointer makes the test the owner, so the test decides when the response is
    // destroyed, as the destroy row of unfinishedCount needs.
    return std::unique_ptr<HttpResponse>(access->execute(&request, post, QString()));
}

// Each row pairs a 301 or 302 Location with the expected error and the requests the service should
// see. The old query always wins: it replaces any query in the target, and a request without one
// leaves the target bare. Only targets on the same https host and port are followed; any other
// ends with InsecureRedirectError after one request. Braced placeholders become real URLs in
// redirect(), since the port is known only at run time.
void tst_HttpResponse::redirect_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<Map>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArrayList>("received");

    const Map x{{"x", "1"}};
    const int ok = QNetworkReply::NoError;
    const int refused = QNetworkReply::InsecureRedirectError;
    QTest::newRow("POST becomes GET of a relative target with the old query")
        << true << x << 301 << QByteArray("/final") << ok << QByteArrayList{"POST /r?x=1", "GET /final?x=1"};
    QTest::newRow("target's own query gives way to the old one")
        << false << x << 301 << QByteArray("/final?y=2") << ok << QByteArrayList{"GET /r?x=1", "GET /final?x=1"};
    QTest::newRow("no old query, none after")
        << false << Map() << 301 << QByteArray("/final?y=2") << ok << QByteArrayList{"GET /r", "GET /final"};
    QTest::newRow("relative to the request's folder")
        << false << x << 301 << QByteArray("final") << ok << QByteArrayList{"GET /r?x=1", "GET /final?x=1"};
    QTest::newRow("absolute https") << false << x << 301 << QByteArray("{https}/final") << ok
                                    << QByteArrayList{"GET /r?x=1", "GET /final?x=1"};
    QTest::newRow("another host name refused")
        << false << x << 301 << QByteArray("{otherhost}/final") << refused << QByteArrayList{"GET /r?x=1"};
    QTest::newRow("another port refused")
        << false << x << 301 << QByteArray("{otherport}/final") << refused << QByteArrayList{"GET /r?x=1"};
    QTest::newRow("https to http refused")
        << false << x << 301 << QByteArray("{http}/final") << refused << QByteArrayList{"GET /r?x=1"};
    QTest::newRow("to a file refused") << false << x << 301 << QByteArray("file:///etc/hostname") << refused
                                       << QByteArrayList{"GET /r?x=1"};
    QTest::newRow("to data refused") << false << x << 301 << QByteArray("data:text/plain,x") << refused
                                     << QByteArrayList{"GET /r?x=1"};
    // A 302 ends the response with the 302 itself: no error and no second request.
    QTest::newRow("302 is not followed") << false << x << 302 << QByteArray("/final") << ok
                                         << QByteArrayList{"GET /r?x=1"};
}

void tst_HttpResponse::redirect()
{
    QFETCH(bool, post);
    QFETCH(Map, query);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(int, error);
    // {otherhost} keeps the service's port but names localhost, so only the host name differs.
    // {otherport} points at the service's WrongHost listener, which is reached through another
    // port.
    location.replace("{https}", service->url().toUtf8())
        .replace("{http}", service->url(StandInService::Http).toUtf8())
        .replace("{otherhost}", "https://localhost:" + QByteArray::number(service->port()))
        .replace("{otherport}", service->url(StandInService::WrongHost).toUtf8());
    // An empty method lets /r answer the POST row as well. /final answers only GET, so a
    // redirected POST that stayed a POST would not get "final".
    service->reply(StandInReply(QString(), QStringLiteral("/r")).status(status).header("Location", location));
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/final")).body("final"));

    const auto response = start(QStringLiteral("/r"), post, query);
    QSignalSpy finished(response.get(), &HttpResponse::finished);
    QVERIFY(finished.wait(AnswerWaitMs));
    QCOMPARE(int(response->error()), error);
    QCOMPARE(response->isOk(), error == QNetworkReply::NoError);
    const QList<StandInRequest> received = service->requests();
    QTEST(methodsAndTargets(received), "received");
    // Every request after the first must carry neither Content-Length nor Content-Type, so a
    // POST's body never travels into the redirected GET.
    for (const StandInRequest& followed : received.mid(1))
        QVERIFY(followed.header("Content-Length").isNull() && followed.header("Content-Type").isNull());
    // Only a followed 301 has the final body to read; a 302 ends with its own reply.
    if (status == 301 && response->isOk())
        QCOMPARE(response->read(), QByteArray("final"));
    // No connection may reach the plain-http or wrong-host listeners, so a refused redirect is
    // stopped before any connection is made.
    QCOMPARE(service->connections(StandInService::Http), 0);
    QCOMPARE(service->connections(StandInService::WrongHost), 0);
    QVERIFY(finishedOnlyOnce(finished));
}

void tst_HttpResponse::redirectsEndAfterTwenty()
{
    service->reply(StandInReply(QString(), QStringLiteral("/loop")).redirect("/loop"));
    const auto response = start(QStringLiteral("/loop"));
    QSignalSpy finished(response.get(), &HttpResponse::finished);
    QVERIFY(finished.wait(AnswerWaitMs));
    QCOMPARE(response->error(), QNetworkReply::TooManyRedirectsError);
    QVERIFY(!response->isOk());
    // The first request plus MaxRedirects followed ones reach the service. With the twenty that
    // the test name gives, that is 21 requests, and the next Location ends the response with
    // TooManyRedirectsError.
    QCOMPARE(service->requests().size(), 1 + TransportRules::MaxRedirects);
    QVERIFY(finishedOnlyOnce(finished));
}

void tst_HttpResponse::unfinishedCount_data()
{
    // reports is how many finished() signals each ending gives. abort and destruction give none,
    // while abortReply ends the running reply and reports once.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("reports");
    QTest::newRow("finish") << "finish" << 1;
    QTest::newRow("redirect, then finish") << "redirect" << 1;
    QTest::newRow("abort") << "abort" << 0;
    QTest::newRow("abortReply") << "abortReply" << 1;
    QTest::newRow("destruction while running") << "destroy" << 0;
}

void tst_HttpResponse::unfinishedCount()
{
    QFETCH(QString, ending);
    QFETCH(int, reports);
    service->reply(StandInReply(QString(), QStringLiteral("/redirect")).redirect("/t"));
    // The three endings that act on a running response use /stall, so the response is still open
    // when they act.
    const bool runs =
        ending == QLatin1String("abort") || ending == QLatin1String("abortReply") || ending == QLatin1String("destroy");
    auto response = start(runs                                      ? QStringLiteral("/stall")
                              : ending == QLatin1String("redirect") ? QStringLiteral("/redirect")
                                                                    : QStringLiteral("/t"));
    // The count rises as soon as the response is started, before any answer arrives.
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 1);
    QSignalSpy finished(response.get(), &HttpResponse::finished);
    if (runs) {
        // Waiting until the service holds the request makes sure the reply is really in flight
        // when the ending is applied.
        QTRY_COMPARE(service->requests().size(), 1);
        if (ending == QLatin1String("abort"))
            response->abort();
        else if (ending == QLatin1String("abortReply"))
            response->abortReply();
        else
            response.reset();
    } else {
        QVERIFY(finished.wait(AnswerWaitMs));
    }
    // Every ending, destruction included, leaves the count back at 0.
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    QCOMPARE(finished.count(), reports);
    // After destruction the pointer is null, so isOk is checked only for the other endings; only
    // the two that ran to the end are ok.
    if (response)
        QCOMPARE(response->isOk(), ending == QLatin1String("finish") || ending == QLatin1String("redirect"));
}

void tst_HttpResponse::abortReplyAfterTheEndIsSilent()
{
    const auto response = start(QStringLiteral("/t"));
    QSignalSpy finished(response.get(), &HttpResponse::finished);
    QVERIFY(finished.wait(AnswerWaitMs));
    // abortReply on a response that has already ended must neither emit finished() again nor
    // change the outcome or the body still to be read.
    response->abortReply();
    QCOMPARE(finished.count(), 1);
    QVERIFY(response->isOk());
    QCOMPARE(response->read(), QByteArray("<r/>"));
}

void tst_HttpResponse::replyThatHasAlreadyEndedReportsOnceAsFailed()
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(service->url() + QStringLiteral("/t"))));
    QSignalSpy replyFinished(reply, &QNetworkReply::finished);
    QVERIFY(replyFinished.wait(AnswerWaitMs));

    // The HttpResponse wraps a reply that has already ended, so that reply's own finished() will
    // not come again; the response must still report, once and as failed, with nothing to read.
    HttpResponse response(reply, nullptr, access.get());
    QSignalSpy finished(&response, &HttpResponse::finished);
    QCOMPARE(finished.count(), 0); // queued, not while the caller is still connecting
    // A reply that has already ended is never counted as unfinished.
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    QVERIFY(finished.wait(AnswerWaitMs));
    QVERIFY(!response.isOk());
    QVERIFY(response.read().isEmpty());
    QVERIFY(finishedOnlyOnce(finished));
}

// The manager's replies die with it when the access point renews it.
void tst_HttpResponse::outcomeOutlivesTheReply()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    // With no sink and no access point, the response stands alone on a manager the test owns, so
    // the test can destroy that manager and the replies with it.
    HttpResponse ended(manager->get(QNetworkRequest(QUrl(service->url() + QStringLiteral("/t")))), nullptr, nullptr);
    QVERIFY(QSignalSpy(&ended, &HttpResponse::finished).wait(AnswerWaitMs));
    HttpResponse failed(manager->get(QNetworkRequest(QUrl(service->url() + QStringLiteral("/missing")))), nullptr,
                        nullptr);
    QVERIFY(QSignalSpy(&failed, &HttpResponse::finished).wait(AnswerWaitMs));
    const QString failedText = failed.qtErrorString();
    // Headers are given one per line as "Name:value\n".
    QVERIFY(ended.getHttpHeaders().contains(QStringLiteral("Content-Type:text/xml\n")));

    manager.reset();
    // Once its reply is gone the response is no longer ok and has nothing to read. It still keeps
    // NoError and its headers, and the failed one keeps its error and text.
    QVERIFY(!ended.isOk());
    QCOMPARE(ended.error(), QNetworkReply::NoError);
    QVERIFY(ended.read().isEmpty());
    QCOMPARE(ended.getNetworkReply(), nullptr);
    QVERIFY(ended.getHttpHeaders().contains(QStringLiteral("Content-Type:text/xml\n")));
    QCOMPARE(failed.error(), QNetworkReply::ContentNotFoundError);
    QCOMPARE(failed.qtErrorString(), failedText);
    // Both abort calls run on responses whose reply is gone; the test expects them to return
    // quietly, with no report.
    ended.abortReply();
    failed.abort();
}

void tst_HttpResponse::replyDestroyedWhileRunningReportsOnce()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    HttpResponse response(manager->get(QNetworkRequest(QUrl(service->url() + QStringLiteral("/stall")))), nullptr,
                          nullptr);
    QSignalSpy finished(&response, &HttpResponse::finished);
    QTRY_COMPARE(service->requests().size(), 1);
    // Destroying the manager deletes the running reply. The count drops at once, while finished()
    // comes later, once, with OperationCanceledError.
    manager.reset();
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    QVERIFY(finished.wait(AnswerWaitMs));
    QVERIFY(!response.isOk());
    QCOMPARE(response.error(), QNetworkReply::OperationCanceledError);
    QVERIFY(finishedOnlyOnce(finished));
}

void tst_HttpResponse::sizeLimit_data()
{
    // size is the length of the body the service generates; -1 makes a body with no announced
    // length and no end. A body exactly at the limit passes, and one byte more fails.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ok");
    const qint64 api = HttpAccess::DefaultReplyLimit;
    QTest::newRow("exactly the limit") << api << api << true;
    QTest::newRow("announced beyond") << api << api + 1 << false;
    QTest::newRow("without end, no length announced") << api << qint64(-1) << false;
    QTest::newRow("an access point's own limit") << qint64(1000) << qint64(1001) << false;
}

void tst_HttpResponse::sizeLimit()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, size);
    QFETCH(bool, ok);
    service->reply(StandInReply(QString(), QStringLiteral("/big")).generated(size));
    // A separate access point keeps setReplyLimit from touching the shared one that the other
    // tests use.
    HttpAccess limited(service->url());
    limited.setReplyLimit(limit);
    HttpRequest request;
    request.path = QStringLiteral("/big");
    const auto response = finishedResponse(limited, request);
    QVERIFY(response);
    QCOMPARE(response->isOk(), ok);
    if (ok) {
        QCOMPARE(response->read().size(), size);
    } else {
        // A refused size ends with UnknownContentError and drops whatever had arrived, so nothing
        // can be read.
        QCOMPARE(response->error(), QNetworkReply::UnknownContentError);
        QVERIFY(response->read().isEmpty());
    }
}

void tst_HttpResponse::boundedDownload_data()
{
    // The rows are judged against bound(100000, 2000) in boundedDownload: 100000 bytes fit, 100001
    // exceed the size, and an endless body is refused because it has no end.
    QTest::addColumn<StandInReply>("reply");
    QTest::addColumn<int>("error");
    const StandInReply reply(QString(), QStringLiteral("/download"));
    QTest::newRow("within both bounds") << StandInReply(reply).generated(100000) << int(QNetworkReply::NoError);
    QTest::newRow("announced beyond the size")
        << StandInReply(reply).generated(100001) << int(QNetworkReply::UnknownContentError);
    QTest::newRow("without end") << StandInReply(reply).generated(-1) << int(QNetworkReply::UnknownContentError);
    // A byte every few milliseconds: a timer restarted by each byte never fires.
    QTest::newRow("trickling past the deadline")
        << StandInReply(reply).generated(50000).drip(10, 5) << int(QNetworkReply::TimeoutError);
}

// A download with no access point, as the updater's, keeps to the bounds it is given.
void tst_HttpResponse::boundedDownload()
{
    QFETCH(StandInReply, reply);
    QFETCH(int, error);
    service->reply(reply);
    QNetworkAccessManager manager;
    HttpResponse response(manager.get(QNetworkRequest(QUrl(service->url() + QStringLiteral("/download")))), nullptr,
                          nullptr);
    // The second bound acts as a deadline over the whole download, not as a timer for silence, as
    // the trickling row shows by getting TimeoutError despite steady progress.
    response.bound(100000, 2000);
    QSignalSpy progress(&response, &HttpResponse::progress);
    QSignalSpy finished(&response, &HttpResponse::finished);
    QVERIFY(finished.wait(AnswerWaitMs));
    QCOMPARE(int(response.error()), error);
    // More than one progress signal proves that bytes kept arriving, so the timeout came from the
    // deadline and not from silence.
    if (error == QNetworkReply::TimeoutError)
        QVERIFY(progress.count() > 1);
    QVERIFY(finishedOnlyOnce(finished));
}

void tst_HttpResponse::sink_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("path");
    QTest::newRow("writable") << true << "/file";
    QTest::newRow("read-only") << false << "/file";
    // The redirect's own page stays out of the sink.
    QTest::newRow("writable, redirected with a page") << true << "/moved";
}

void tst_HttpResponse::sink()
{
    QFETCH(bool, writable);
    QFETCH(QString, path);
    // /file is generated as 300000 bytes, and /moved redirects to it with a page of its own.
    service->reply(StandInReply(QString(), QStringLiteral("/file")).generated(300000).drip(100000, 10));
    service->reply(StandInReply(QString(), QStringLiteral("/moved")).redirect("/file").body("<p>Moved to /file</p>"));
    QByteArray stored;
    QBuffer buffer(&stored);
    // A read-only buffer is the sink that cannot be written: the response still ends ok, but
    // nothing is stored and one line is logged.
    buffer.open(writable ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    MessageCapture log;
    QNetworkAccessManager manager;
    HttpResponse response(manager.get(QNetworkRequest(QUrl(service->url() + path))), &buffer, nullptr);
    QVERIFY(QSignalSpy(&response, &HttpResponse::finished).wait(AnswerWaitMs));
    QVERIFY(response.isOk());
    // After a redirect only the 300000 bytes of /file land in the sink, with none of the /moved
    // page.
    QCOMPARE(stored.size(), writable ? 300000 : 0);
    QCOMPARE(log.messages().filter(QStringLiteral(": stream is not writable")).size(), writable ? 0 : 1);
}

void tst_HttpResponse::renewalOnTheLastUnknownNetworkError()
{
    // Renewal needs three things together: an UnknownNetworkError, a manager older than the
    // renewal age, and no other response unfinished. The test removes one condition at a time and
    // counts the renewal lines in the log.
    HttpAccess lost(Unroutable);
    MessageCapture log;
    const auto renewals = [&log] { return log.messages().count(QStringLiteral("Refreshing network access manager.")); };
    const auto failOnce = [&lost](ProbeCommand& command) {
        command.setupRetries(0, 0, 0);
        QSignalSpy completed(&command, &HttpCommand::completed);
        command.execute(&lost);
        // wait() uses QSignalSpy's default timeout; the unroutable address fails at once, well
        // within it.
        return completed.wait() && command.error() == QNetworkReply::UnknownNetworkError;
    };

    ProbeCommand young;
    // The manager is still young, so this first failure renews nothing.
    QVERIFY(failOnce(young));
    QCOMPARE(renewals(), 0);

    QTest::qWait(PastRenewalAgeMs);
    // The running /stall response keeps another response unfinished, so this failure, though the
    // manager is now old enough, is not the last and renews nothing.
    const auto pending = start(QStringLiteral("/stall"));
    ProbeCommand notTheLast;
    QVERIFY(failOnce(notTheLast));
    QCOMPARE(renewals(), 0);

    // With the pending response aborted, the next failure comes from the only unfinished response
    // and triggers the renewal.
    pending->abort();
    // The old manager's pointer is kept to show that the renewal swaps it.
    QNetworkAccessManager* before = lost.net();
    ProbeCommand last;
    QVERIFY(failOnce(last));
    QCOMPARE(renewals(), 1);
    QVERIFY(lost.net() != before);

    ProbeCommand right;
    // The new manager is young again, so a further failure does not renew it.
    QVERIFY(failOnce(right));
    QCOMPARE(renewals(), 1);

    // The old manager goes, and the replies of the earlier commands with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Each earlier command still reports its error and a text after the old manager's deletion
    // took its reply.
    for (ProbeCommand* command : {&young, &notTheLast, &last}) {
        QCOMPARE(command->error(), int(QNetworkReply::UnknownNetworkError));
        QVERIFY(!command->qtErrorString().isEmpty());
    }
}

// The private-namespace options give the run its own namespaces, such as the loopback-only network
// that Unroutable relies on.
OZM_NAMESPACE_TEST_MAIN(tst_HttpResponse, PrivateNamespaces::Options())
#include "tst_HttpResponse.moc"
