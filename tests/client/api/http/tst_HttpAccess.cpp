#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/HttpTestKit.h"

#include "client/api/Folders.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpAccessCreator.h"
#include "client/api/http/HttpCommand.h"
#include "client/api/http/HttpRequest.h"
#include "client/api/http/HttpResponse.h"
#include "tests/fakes/StandInService.h"

#include <QPointer>
#include <QtTest>

#include <memory>

using Map = QMap<QString, QString>;
using Headers = QMap<QByteArray, QByteArray>;
using Pairs = QList<QPair<QString, QString>>;

class tst_HttpAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wire_data();
    void wire();
    void valuesArriveUnchanged_data();
    void valuesArriveUnchanged();
    void certificates_data();
    void certificates();
    void accessUrl_data();
    void accessUrl();
    void serverApiGoesWithItsParent();
    void standInReportsViolations_data();
    void standInReportsViolations();
    void standInServesFilesUnlessNotModified_data();
    void standInServesFilesUnlessNotModified();

private:
    std::unique_ptr<StandInService> service;
    std::unique_ptr<HttpAccess> access;
};

void tst_HttpAccess::initTestCase()
{
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
    access = std::make_unique<HttpAccess>(service->url());
}

void tst_HttpAccess::init()
{
    service->reset();
    // Each test starts with /t answering "ok".
    service->reply(StandInReply(QString(), QStringLiteral("/t")).body("ok"));
}

void tst_HttpAccess::cleanup()
{
    QCOMPARE(service->violations(), QStringList());
}

void tst_HttpAccess::wire_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Map>("params");
    QTest::addColumn<Map>("urlQuery");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Headers>("rawHeaders");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("sentBody");
    QTest::addColumn<QByteArray>("sentType");
    QTest::addColumn<QByteArray>("connection");

    const QByteArray form = "application/x-www-form-urlencoded";
    const Map ba{{"b", "2"}, {"a", "1"}};
    const Map z{{"z", "0"}};
    // For a GET the URL query comes first, then the params, each sorted by key as a QMap keeps
    // them; the raw body is not sent.
    QTest::newRow("GET: url query, then params, each in key order")
        << false << "/t" << ba << z << QByteArray("raw") << Headers() << QString() << QByteArray("/t?z=0&a=1&b=2")
        << QByteArray() << QByteArray() << QByteArray("close");
    QTest::newRow("GET without anything: no query at all")
        << false << "/t" << Map() << Map() << QByteArray() << Headers() << QString() << QByteArray("/t") << QByteArray()
        << QByteArray() << QByteArray("close");
    // For a POST the params become a form body and the raw body is dropped, while the URL query
    // stays in the URL.
    QTest::newRow("POST: params in the body, url query in the URL")
        << true << "/t" << ba << z << QByteArray("raw") << Headers() << QString() << QByteArray("/t?z=0")
        << QByteArray("a=1&b=2") << form << QByteArray("close");
    // Without params a POST sends the raw body with the content type given.
    QTest::newRow("POST without params sends the raw body")
        << true << "/t" << Map() << Map() << QByteArray("{\"k\":1}") << Headers() << QString("application/json")
        << QByteArray("/t") << QByteArray("{\"k\":1}") << QByteArray("application/json") << QByteArray("close");
    QTest::newRow("POST with neither sends an empty form")
        << true << "/t" << Map() << Map() << QByteArray() << Headers() << QString() << QByteArray("/t") << QByteArray()
        << form << QByteArray("close");
    // A raw Connection header overrides the default close.
    QTest::newRow("raw header replaces Connection")
        << false << "/t" << Map() << Map() << QByteArray() << Headers{{"Connection", "keep-alive"}} << QString()
        << QByteArray("/t") << QByteArray() << QByteArray() << QByteArray("keep-alive");
    // A query written into path is replaced, not merged: /t?own=1 with a=1 goes out as /t?a=1.
    QTest::newRow("path query is replaced by the built one")
        << false << "/t?own=1" << Map{{"a", "1"}} << Map() << QByteArray() << Headers() << QString()
        << QByteArray("/t?a=1") << QByteArray() << QByteArray() << QByteArray("close");
    // The service reads "+" as a blank and decodes every escape.
    const Map tricky{{"email", "a+b@x.org"}, {"v", "%41 50%+"}};
    // In the URL + becomes %2B, % becomes %25 and the blank %20, so "%41 50%+" goes out as
    // %2541%2050%25%2B; @ stays as it is.
    QTest::newRow("GET: + and % escaped, e-mail as the service expects it")
        << false << "/t" << tricky << Map() << QByteArray() << Headers() << QString()
        << QByteArray("/t?email=a%2Bb@x.org&v=%2541%2050%25%2B") << QByteArray() << QByteArray() << QByteArray("close");
    // In the form body the same value keeps its blank as a blank, while + and % are escaped as in
    // the URL.
    QTest::newRow("POST: + and % escaped in the form")
        << true << "/t" << tricky << Map() << QByteArray() << Headers() << QString() << QByteArray("/t")
        << QByteArray("email=a%2Bb@x.org&v=%2541 50%25%2B") << form << QByteArray("close");
}

void tst_HttpAccess::wire()
{
    QFETCH(bool, post);
    QFETCH(QString, path);
    QFETCH(Map, params);
    QFETCH(Map, urlQuery);
    QFETCH(QByteArray, body);
    QFETCH(Headers, rawHeaders);
    QFETCH(QString, contentType);

    HttpRequest request;
    request.path = path;
    request.params = params;
    request.urlQuery = urlQuery;
    request.body = body;
    request.rawHeaders = rawHeaders;
    const auto response = finishedResponse(*access, request, post, contentType);
    QVERIFY(response);
    QVERIFY(response->isOk());
    QCOMPARE(response->read(), QByteArray("ok"));

    const QList<StandInRequest> received = service->requests();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].method, QByteArray(post ? "POST" : "GET"));
    // QTEST compares with the data column of that name.
    QTEST(received[0].target, "target");
    QTEST(received[0].body, "sentBody");
    QTEST(received[0].header("Content-Type"), "sentType");
    QTEST(received[0].header("Connection"), "connection");
    // The User-Agent must be exactly this string on every request.
    QCOMPARE(received[0].header("User-Agent"), QByteArray("Ozmira.GIT_VERSION/Linux 0"));
}

void tst_HttpAccess::valuesArriveUnchanged_data()
{
    QTest::addColumn<bool>("post");
    for (const bool post : {false, true})
        QTest::newRow(post ? "POST" : "GET") << post;
}

// Whatever a key or value holds, the service decodes what it was given.
void tst_HttpAccess::valuesArriveUnchanged()
{
    QFETCH(bool, post);
    // Keys and values that break naive encoding: +, %, blanks, the delimiters & = # ? / ;,
    // non-ASCII text, an empty value and an empty key.
    const Pairs values{{"a+b", "a+b@x.org"}, {"escape", "%41"},    {"lone%", "50%"},
                       {"blank", "a b"},     {"delims", "&=#?/;"}, {"encoded plus", "%2B"},
                       {"unicode", "é€😀"},   {"empty", ""},        {"", "empty key"}};
    HttpRequest request;
    request.path = QStringLiteral("/t");
    // Inserting into the QMap sorts the pairs by key.
    for (const auto& pair : values)
        request.params.insert(pair.first, pair.second);
    QVERIFY(finishedResponse(*access, request, post));

    const QList<StandInRequest> received = service->requests();
    QCOMPARE(received.size(), 1);
    Pairs expected;
    // The expected pairs come from the same map in key order, which is the order the request sends
    // them in.
    for (auto it = request.params.cbegin(); it != request.params.cend(); ++it)
        expected.append({it.key(), it.value()});
    // A GET is checked on the decoded query and a POST on the decoded form.
    QCOMPARE(post ? received[0].form : received[0].query, expected);
}

void tst_HttpAccess::certificates_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("ok");
    QTest::newRow("test CA") << int(StandInService::Https) << true;
    // Ignoring "expired" without naming the certificate ignores nothing.
    QTest::newRow("expired") << int(StandInService::Expired) << false;
    QTest::newRow("self-signed") << int(StandInService::SelfSigned) << false;
    QTest::newRow("wrong host") << int(StandInService::WrongHost) << false;
}

void tst_HttpAccess::certificates()
{
    QFETCH(int, port);
    QFETCH(bool, ok);
    // A separate HttpAccess for the port under test.
    HttpAccess other(service->url(StandInService::Port(port)));
    HttpRequest request;
    request.path = QStringLiteral("/t");
    MessageCapture log;
    const auto response = finishedResponse(other, request);
    QVERIFY(response);
    QCOMPARE(response->isOk(), ok);
    QCOMPARE(response->read().isEmpty(), !ok);
    const QStringList messages = log.messages();
    const int sslErrors = messages.indexOf(QStringLiteral("SSL errors:"));
    // "SSL errors:" is looked up as a whole message and must appear only when the certificate is
    // refused.
    QCOMPARE(sslErrors >= 0, !ok);
    if (!ok) {
        QCOMPARE(response->error(), QNetworkReply::SslHandshakeFailedError);
        // The message after it must start with a number and a blank, followed by text.
        QVERIFY2(sslErrors + 1 < messages.size()
                     && QRegularExpression("^\\d+ \\S").match(messages[sslErrors + 1]).hasMatch(),
                 qPrintable(messages.join('\n')));
    }
}

void tst_HttpAccess::accessUrl_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("warned");

    // The fallback URL, used whenever the file is absent, empty, blank or refused.
    const QString builtIn = QStringLiteral("https://api.ozmira.net");
    QTest::newRow("no file") << false << QByteArray() << builtIn << false;
    // Blanks and line breaks at both ends are trimmed, then one final slash is dropped.
    QTest::newRow("blanks, final slash and line break dropped")
        << true << QByteArray("  https://api.example.org/  \n") << "https://api.example.org" << false;
    QTest::newRow("only one final slash dropped")
        << true << QByteArray("https://api.example.org//") << "https://api.example.org/" << false;
    QTest::newRow("a path stays") << true << QByteArray("https://api.example.org:8443/v2\n")
                                  << "https://api.example.org:8443/v2" << false;
    QTest::newRow("empty") << true << QByteArray() << builtIn << false;
    QTest::newRow("blanks only") << true << QByteArray(" \t\n") << builtIn << false;
    // The 28 bytes include a NUL; everything from it on is cut.
    QTest::newRow("up to a NUL") << true << QByteArray("https://api.example.org\0junk", 28) << "https://api.example.org"
                                 << false;
    // Any URL not using https is refused with a "licenseserver ignored" warning, and the fallback
    // is used.
    QTest::newRow("plain http refused") << true << QByteArray("http://api.example.org") << builtIn << true;
    QTest::newRow("no scheme refused") << true << QByteArray("api.example.org") << builtIn << true;
    QTest::newRow("file refused") << true << QByteArray("file:///etc/passwd") << builtIn << true;
    // The URL plus 5000 blanks passes 4 KiB: the 4096 bytes read end in blanks that trim away, and
    // the x beyond them is never seen.
    QTest::newRow("only the first 4 KiB are read")
        << true << QByteArray("https://api.example.org") + QByteArray(5000, ' ') + "x"
        << "https://api.example.org" << false;
}

void tst_HttpAccess::accessUrl()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QTemporaryDir data;
    const QString saved = Folders::app_data_folder;
    // The file is read from the app data folder, pointed at a temporary one for this row.
    Folders::setAppDataFolder(data.path());
    if (exists)
        writeFile(data.filePath(QStringLiteral("licenseserver")), content);
    MessageCapture log;
    const QString url = HttpAccessCreator::GetAccessUrl();
    // Restored right after the call and before any check, since a failing QTEST returns at once.
    Folders::setAppDataFolder(saved);
    QTEST(url, "url");
    QTEST(!log.messages().filter(QStringLiteral("licenseserver ignored")).isEmpty(), "warned");
    // Every row logs the URL finally chosen.
    QVERIFY(log.messages().contains(QStringLiteral("Remote access url: ") + url));
}

void tst_HttpAccess::serverApiGoesWithItsParent()
{
    auto parent = std::make_unique<QObject>();
    // The parent owns the object the shared pointer holds.
    QSharedPointer<HttpAccess> api = HttpAccessCreator::serverApi(parent.get());
    QCOMPARE(api->parent(), parent.get());
    const QPointer<HttpAccess> watched = api.data();
    parent.reset();
    // Destroying the parent destroyed the object, which the QPointer shows by going null.
    QVERIFY(watched.isNull());
    api.reset(); // must not delete it a second time
}

void tst_HttpAccess::standInReportsViolations_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<Map>("params");
    QTest::addColumn<Map>("urlQuery");
    QTest::addColumn<Headers>("rawHeaders");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("violation");

    const Map probe{{"act", "probe"}, {"fmt", "xml"}, {"k", "v"}};
    // probe takes the query keys act, fmt and k in that order; a row with an empty violation must
    // raise none.
    QTest::newRow("as the command table says") << false << probe << Map() << Headers() << QString() << QString();
    QTest::newRow("POST as the command table says") << true << Map{{"act", "probe_post"}, {"fmt", "xml"}, {"k", "v"}}
                                                    << Map() << Headers() << QString() << QString();
    QTest::newRow("unknown act") << false << Map{{"act", "nosuch"}, {"fmt", "xml"}} << Map() << Headers() << QString()
                                 << "no such command";
    QTest::newRow("missing key") << false << Map{{"act", "probe"}, {"fmt", "xml"}} << Map() << Headers() << QString()
                                 << "query keys ['act', 'fmt'], expected ['act', 'fmt', 'k']";
    // The URL query is sent before the params, so k arrives first.
    QTest::newRow("key order") << false << Map{{"act", "probe"}, {"fmt", "xml"}} << Map{{"k", "v"}} << Headers()
                               << QString() << "query keys ['k', 'act', 'fmt']";
    QTest::newRow("fmt not xml") << false << Map{{"act", "probe"}, {"fmt", "json"}, {"k", "v"}} << Map() << Headers()
                                 << QString() << "no \"fmt\" = \"xml\"";
    QTest::newRow("Content-Type on a GET")
        << false << probe << Map() << Headers{{"Content-Type", "text/plain"}} << QString() << "Content-Type on a GET";
    // A POST must carry the form type, so text/plain is reported.
    QTest::newRow("POST of another type")
        << true << Map{{"act", "probe_post"}, {"fmt", "xml"}, {"k", "v"}} << Map() << Headers() << "text/plain"
        << "Content-Type 'text/plain'";
    QTest::newRow("no Connection: close")
        << false << probe << Map() << Headers{{"Connection", "keep-alive"}} << QString() << "no \"Connection: close\"";
    QTest::newRow("another User-Agent") << false << probe << Map() << Headers{{"User-Agent", "x"}} << QString()
                                        << "User-Agent 'x'";
}

// Every later test relies on the stand-in telling a request that breaks the
// command table from one that keeps it.
void tst_HttpAccess::standInReportsViolations()
{
    QFETCH(bool, post);
    QFETCH(Map, params);
    QFETCH(Map, urlQuery);
    QFETCH(Headers, rawHeaders);
    QFETCH(QString, contentType);
    QFETCH(QString, violation);
    // The GET command lists its query keys here; the POST one lists none there and expects act,
    // fmt and k in its form.
    service->addCommand(QStringLiteral("GET"), HttpCommand::MobilePath, QStringLiteral("probe"), {"act", "fmt", "k"});
    service->addCommand(QStringLiteral("POST"), HttpCommand::MobilePath, QStringLiteral("probe_post"), {},
                        {"act", "fmt", "k"});

    HttpRequest request;
    request.path = HttpCommand::MobilePath;
    request.params = params;
    request.urlQuery = urlQuery;
    request.rawHeaders = rawHeaders;
    QVERIFY(finishedResponse(*access, request, post, contentType));
    const QStringList violations = service->violations();
    if (violation.isEmpty()) {
        QCOMPARE(violations, QStringList());
    } else {
        // Only a substring is matched, so a row may raise further violations as well.
        QVERIFY2(violations.join('\n').contains(violation), qPrintable(violations.join('\n')));
    }
    // Clears the violations this row raised on purpose, so cleanup does not fail on them.
    service->reset();
}

void tst_HttpAccess::standInServesFilesUnlessNotModified_data()
{
    QTest::addColumn<QByteArray>("ifModifiedSince");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unconditional") << QByteArray() << 200 << QByteArray("image bytes");
    // One second before the file's set time, so the copy counts as older and the full file comes
    // back.
    QTest::newRow("older copy") << QByteArray("Wed, 21 Oct 2015 07:27:59 GMT") << 200 << QByteArray("image bytes");
    // The same time gives 304 with an empty body.
    QTest::newRow("same time") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 304 << QByteArray();
}

// Brand images rely on both.
void tst_HttpAccess::standInServesFilesUnlessNotModified()
{
    QFETCH(QByteArray, ifModifiedSince);
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("image.png")), "image bytes");
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/image.png"))
                       .file(folder.filePath(QStringLiteral("image.png")))
                       .lastModified(QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC)));
    HttpRequest request;
    request.path = QStringLiteral("/image.png");
    if (!ifModifiedSince.isNull())
        request.rawHeaders.insert("If-Modified-Since", ifModifiedSince);
    const auto response = finishedResponse(*access, request);
    QVERIFY(response);
    QTEST(response->getNetworkReply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), "status");
    QTEST(response->read(), "body");
    // Last-Modified is sent in every row, and getHttpHeaders lists it as name, colon and value,
    // ended by a line break.
    QVERIFY(response->getHttpHeaders().contains(QStringLiteral("Last-Modified:Wed, 21 Oct 2015 07:28:00 GMT\n")));
}

QTEST_GUILESS_MAIN(tst_HttpAccess)
#include "tst_HttpAccess.moc"
