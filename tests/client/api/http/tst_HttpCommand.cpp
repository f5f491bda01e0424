#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/HttpTestKit.h"

#include "client/api/ClientLog.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpCommandCode.h"
#include "client/api/http/HttpResponse.h"
#include "tests/fakes/PositiveWait.h"
#include "tests/fakes/StandInService.h"

#include <QMetaEnum>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// How long a test waits for an answer that should come at once: room for a loaded
// machine under the sanitizers, never a measure of speed.
const int AnswerWaitMs = 30000;

// Builds depth opening tags followed by as many closing tags; nested(2) gives "<a><a></a></a>",
// nesting depth 2.
QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// Each entity ten times the one before: a few hundred bytes that expand to 10^9.
QByteArray entityExpansion()
{
    QByteArray dtd = "<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxx\">";
    // The loop stops at e8, so e8 is the entity that expands to 10^9 characters.
    for (int i = 1; i < 9; ++i)
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"" + ("&e" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    // The root references e8 once, so the whole expansion happens only if the parser resolves
    // entities.
    return dtd + "]><r>&e8;</r>";
}

} // namespace

// Every slot below runs against the same service and access, and expects exact request counts, so
// each test must start from a reset service.
class tst_HttpCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshCommand();
    void codeNames_data();
    void codeNames();
    void envelope_data();
    void envelope();
    void transportFailuresAreRetried_data();
    void transportFailuresAreRetried();
    void executeAgain_data();
    void executeAgain();
    void delaysNeitherWrapNorTurnNegative();
    void attemptTimeoutLogsAndRetries();
    void hostileReplies_data();
    void hostileReplies();
    void secretsStayOutOfTheLog();

private:
    // Created in initTestCase and kept for the whole run; tests queue replies on it and read back
    // the requests it received.
    std::unique_ptr<StandInService> service;
    // Shared by all tests; hostileReplies also listens to its replyTooLarge signal.
    std::unique_ptr<HttpAccess> access;
};

void tst_HttpCommand::initTestCase()
{
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
    const QString mobile = HttpCommand::MobilePath;
    // probe takes its keys as GET parameters; probe_post, below, takes the same keys through the
    // fifth argument.
    service->addCommand(QStringLiteral("GET"), mobile, QStringLiteral("probe"), {"act", "fmt"});
    service->addCommand(QStringLiteral("POST"), mobile, QStringLiteral("probe_post"), {}, {"act", "fmt"});
    service->addCommand(QStringLiteral("GET"), mobile, QStringLiteral("probe_secrets"),
                        {"act", "email", "encrypted_password", "fmt", "password", "serial", "token"});
    access = std::make_unique<HttpAccess>(service->url());
}

void tst_HttpCommand::init()
{
    // Clears the previous test's queued replies and recorded requests, on which the exact request
    // counts below depend.
    service->reset();
}

void tst_HttpCommand::cleanup()
{
    QCOMPARE(service->violations(), QStringList());
    // Polled rather than compared once, because a response may finish only after the signal the
    // test waited on.
    QTRY_COMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

void tst_HttpCommand::freshCommand()
{
    // A command that was never executed reports -1 for both error and resultCode, the same value
    // codeNames maps to NoResultCode.
    ProbeCommand command;
    QCOMPARE(command.commandName(), QStringLiteral("probe"));
    QCOMPARE(command.error(), -1);
    QVERIFY(command.qtErrorString().isEmpty());
    QVERIFY(!command.isSuccess());
    QCOMPARE(command.resultCode(), -1);
}

void tst_HttpCommand::codeNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("-1") << -1 << QByteArray("NoResultCode");
    QTest::newRow("-2") << -2 << QByteArray("BadResultCode");
    // The misspelled name is pinned as it stands; renaming the enumerator would break this row.
    QTest::newRow("701, three e's") << 701 << QByteArray("ProfileSucceess");
    QTest::newRow("1514") << 1514 << QByteArray("API_CODE_SETUP_CONNECTION_WRONG_SETTING_FORMAT");
    QTest::newRow("401 after 2011") << 401 << QByteArray("ControlPageTokenCreated");
    QTest::newRow("1947") << 1947 << QByteArray("ServicesSetFormatError");
}

void tst_HttpCommand::codeNames()
{
    QFETCH(int, value);
    const QMetaEnum codes = QMetaEnum::fromType<HttpCommandCode::CommandCode>();
    // Pins the number of enumerators, so adding or removing a code means updating this count.
    QCOMPARE(codes.keyCount(), 50);
    QTEST(QByteArray(codes.valueToKey(value)), "name");
}

void tst_HttpCommand::envelope_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("readXmlAnswer");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // readXmlAnswer is what the probe's readXml returns, completed is the signal's argument, and
    // readXmlCalls lists the element names handed to readXml.
    QTest::addColumn<QStringList>("readXmlCalls");

    const QString probe = QStringLiteral("probe");
    // A root whose only child is named result hands that child to readXml; status "error" gives
    // failure, and statusmsg supplies the text.
    QTest::newRow("one child result")
        << probe
        << QByteArray(
               "<root><result><code>712</code><status>error</status><statusmsg>Expired</statusmsg></result></root>")
        << true << true << false << 712 << "Expired" << QStringList{"result"};
    QTest::newRow("root as the result") << probe
                                        << QByteArray(
                                               "<reply><code>1501</code><status>success</status><data>x</data></reply>")
                                        << true << true << true << 1501 << "" << QStringList{"reply"};
    // With a sibling next to result, the root itself is read; with no status, success stays true
    // and the code stays -1.
    QTest::newRow("result among others: the root")
        << probe << QByteArray("<reply><result><code>5</code></result><other/></reply>") << true << true << true << -1
        << "" << QStringList{"reply"};
    // The match on result is case-sensitive, so this reply counts as empty XML: readXml is never
    // called and "Empty xml received" is logged.
    QTest::newRow("RESULT in capitals: empty xml")
        << probe << QByteArray("<reply><RESULT><code>5</code></RESULT></reply>") << true << false << false << -1 << ""
        << QStringList();
    // A code that is not a number gives -2 (BadResultCode), while an empty code, in the next row,
    // leaves -1.
    QTest::newRow("code 12a") << probe << QByteArray("<r><code>12a</code></r>") << true << true << true << -2 << ""
                              << QStringList{"r"};
    QTest::newRow("empty code") << probe << QByteArray("<r><code/></r>") << true << true << true << -1 << ""
                                << QStringList{"r"};
    QTest::newRow("SUCCESS in capitals") << probe << QByteArray("<r><status>SUCCESS</status><message>m</message></r>")
                                         << true << true << true << -1 << "m" << QStringList{"r"};
    // An empty status still counts as success, but then the message is not taken as the text.
    QTest::newRow("empty status with a message") << probe << QByteArray("<r><status></status><message>m</message></r>")
                                                 << true << true << true << -1 << "" << QStringList{"r"};
    QTest::newRow("statusmsg over message, even empty")
        << probe << QByteArray("<r><code>914</code><status>fail</status><statusmsg/><message>m</message></r>") << true
        << true << false << 914 << "" << QStringList{"r"};
    QTest::newRow("message without statusmsg")
        << probe << QByteArray("<r><status>fail</status><message>m</message></r>") << true << true << false << -1 << "m"
        << QStringList{"r"};
    // readXml returning false makes completed false, even though the envelope itself reports
    // success with code 0.
    QTest::newRow("completed says what readXml says")
        << probe << QByteArray("<r><code>0</code></r>") << false << false << true << 0 << "" << QStringList{"r"};
    QTest::newRow("not XML") << probe << QByteArray("<r>") << true << false << false << -1 << "" << QStringList();
    QTest::newRow("POST command") << "probe_post" << QByteArray("<r><code>0</code></r>") << true << true << true << 0
                                  << "" << QStringList{"r"};
}

void tst_HttpCommand::envelope()
{
    QFETCH(QString, act);
    QFETCH(QByteArray, reply);
    QFETCH(bool, readXmlAnswer);
    // probe_post is the only act that initTestCase registers as POST.
    const bool post = act == QLatin1String("probe_post");
    service->reply(StandInReply(QString(), HttpCommand::MobilePath).act(act).xml(reply));

    ProbeCommand command(act, post);
    command.readXmlAnswer = readXmlAnswer;
    QSignalSpy completed(&command, &HttpCommand::completed);
    MessageCapture log;
    command.execute(access.get());
    QVERIFY(completed.wait(AnswerWaitMs));
    QTEST(completed[0][0].toBool(), "completed");
    QTEST(command.isSuccess(), "success");
    QTEST(command.resultCode(), "code");
    QTEST(command.resultText(), "text");
    QTEST(command.readXmlCalls, "readXmlCalls");
    // Exactly the one row with RESULT in capitals logs the empty-XML message.
    QCOMPARE(log.messages().contains(QStringLiteral("Empty xml received")), reply.contains("RESULT"));
    const QList<StandInRequest> received = service->requests();
    // One request and no retry for every row, including the ones that are not XML.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].method, QByteArray(post ? "POST" : "GET"));
}

void tst_HttpCommand::transportFailuresAreRetried_data()
{
    QTest::addColumn<bool>("closeEarly");
    QTest::addColumn<uint>("maxRetries");
    QTest::newRow("HTTP 500") << false << 5u;
    QTest::newRow("connection closed mid-body") << true << 5u;
    QTest::newRow("no retries") << false << 0u;
}

void tst_HttpCommand::transportFailuresAreRetried()
{
    QFETCH(bool, closeEarly);
    QFETCH(uint, maxRetries);
    StandInReply failure(QString(), HttpCommand::MobilePath);
    if (closeEarly)
        failure.xml("<r><code>0</code></r>").closeEarly();
    else
        failure.status(500).xml("<r><code>0</code></r>");
    service->reply(failure);

    ProbeCommand command;
    // Judging by the gap check below, the first delay is 50 ms and each later one is 40 ms longer,
    // so five retries wait 50+90+130+170+210 = 650 ms in all.
    command.setupRetries(maxRetries, 50, 40);
    QSignalSpy completed(&command, &HttpCommand::completed);
    QList<uint> retries;
    QList<qint64> retriedAt;
    QElapsedTimer clock;
    clock.start();
    connect(&command, &HttpCommand::retried, this, [&](uint number) {
        retries << number;
        retriedAt << clock.elapsed();
    });
    command.execute(access.get());
    QVERIFY(completed.wait(20000));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed[0][0].toBool(), false);
    // The first attempt plus one per retry; with no retries there is a single request and the
    // retried signal never fires.
    QCOMPARE(service->requests().size(), int(maxRetries) + 1);
    QList<uint> expected;
    for (uint i = 1; i <= maxRetries; ++i)
        expected << i;
    QCOMPARE(retries, expected);
    // Each retry waits its delay before the attempt that fails into the next
    // (less the 5 % a coarse timer may fire early).
    for (int i = 1; i < retriedAt.size(); ++i) {
        const qint64 gap = retriedAt[i] - retriedAt[i - 1];
        // Third gap, i = 3: (50 + 40*2) * 95 / 100 = 123 ms at least.
        QVERIFY2(gap >= (50 + 40 * (i - 1)) * 95 / 100, qPrintable(QString::number(gap)));
    }
    QVERIFY(!command.isSuccess());
    QCOMPARE(command.resultCode(), -1);
    QVERIFY(command.error() != 0);
}

void tst_HttpCommand::executeAgain_data()
{
    QTest::addColumn<bool>("whileRetryWaits");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<int>>("retries");
    QTest::addColumn<int>("completions");
    QTest::newRow("after completion: full retries again") << false << 6 << QList<int>{1, 2, 1, 2} << 2;
    // A retry left over from the first run would cut into the second run's attempt.
    QTest::newRow("while a retry waits: that retry is off") << true << 3 << QList<int>{1, 1} << 1;
}

void tst_HttpCommand::executeAgain()
{
    QFETCH(bool, whileRetryWaits);
    // When a retry is waiting, this reply holds its 500 for 600 ms, so the second run's attempt is
    // still in flight when the old retry's 300 ms delay would end.
    service->reply(StandInReply(QString(), HttpCommand::MobilePath).status(500).delay(whileRetryWaits ? 600 : 0));
    service->reply(StandInReply(QString(), HttpCommand::MobilePath).status(500).times(1));
    ProbeCommand command;
    if (whileRetryWaits)
        command.setupRetries(1, 300, 0);
    else
        command.setupRetries(2, 10, 10);
    QSignalSpy completed(&command, &HttpCommand::completed);
    QList<int> retries;
    connect(&command, &HttpCommand::retried, this, [&retries](uint number) { retries << int(number); });
    command.execute(access.get());
    // In the waiting case the test executes again right after the first retried signal, while that
    // retry's delay is still running.
    QVERIFY(whileRetryWaits ? QSignalSpy(&command, &HttpCommand::retried).wait() : completed.wait(AnswerWaitMs));
    // After completion this starts a fresh run with the full retry count; mid-wait it replaces the
    // pending retry, so only one completion follows.
    command.execute(access.get());
    QVERIFY(completed.wait(AnswerWaitMs));
    QTEST(service->requests().size(), "requests");
    QTEST(retries, "retries");
    QTEST(completed.count(), "completions");
}

void tst_HttpCommand::delaysNeitherWrapNorTurnNegative()
{
    service->reply(StandInReply(QString(), HttpCommand::MobilePath).status(500));
    ProbeCommand command;
    // The first delay is 10 ms and the next is 10 + UINT_MAX; a sum that wrapped or went negative
    // would fire the third attempt at once.
    command.setupRetries(3, 10, UINT_MAX);
    QSignalSpy retried(&command, &HttpCommand::retried);
    command.execute(access.get());
    // Two retried signals but only two requests: the second retry is already announced while its
    // delay has not run out.
    QTRY_COMPARE(retried.count(), 2);
    // 300 ms is far beyond any delay a wrapped sum could leave, so a third request would show up
    // within it.
    QTest::qWait(300);
    QCOMPARE(service->requests().size(), 2);
}

void tst_HttpCommand::attemptTimeoutLogsAndRetries()
{
    // The stall means the service never answers, so each attempt can end only by the 200 ms
    // time-out.
    service->reply(StandInReply(QString(), HttpCommand::MobilePath).stall());
    ProbeCommand command;
    command.setupRetries(1, 10, 0);
    command.setAttemptTimeout(200);
    QSignalSpy completed(&command, &HttpCommand::completed);
    QSignalSpy retried(&command, &HttpCommand::retried);
    MessageCapture log;
    command.execute(access.get());
    QVERIFY(completed.wait(AnswerWaitMs));
    QCOMPARE(completed[0][0].toBool(), false);
    QCOMPARE(retried.count(), 1);
    // Logged once for each of the two attempts, the first one and its single retry.
    QCOMPARE(log.messages().count(QStringLiteral("Command probe failed by timeout. Possible network issue.")), 2);
    // A timed-out attempt ends as a cancelled reply rather than with any error from the service.
    QCOMPARE(command.error(), int(QNetworkReply::OperationCanceledError));
}

void tst_HttpCommand::hostileReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    // A nonzero value makes the service generate that many bytes in place of body; -1 means a body
    // with no end.
    QTest::addColumn<qint64>("generated");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("attempts");

    QTest::newRow("entity expansion") << entityExpansion() << qint64(0) << false << 1;
    QTest::newRow("external DTD") << QByteArray("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>") << qint64(0)
                                  << false << 1;
    QTest::newRow("100,000 levels") << nested(100000) << qint64(0) << false << 1;
    // 64 levels of nesting pass and 65 fail, so the depth limit sits exactly between these rows.
    QTest::newRow("65 levels") << nested(65) << qint64(0) << false << 1;
    QTest::newRow("64 levels pass") << nested(64) << qint64(0) << true << 1;
    // The explicit length keeps all 9 bytes; without it the leading NUL would give an empty array.
    QTest::newRow("not XML") << QByteArray("\x00\x01garbage", 9) << qint64(0) << false << 1;
    // Too large: the service would send the same again, so not retried either;
    // the refusal is told for the user to see.
    QTest::newRow("beyond the limit") << QByteArray() << HttpAccess::DefaultReplyLimit + 1 << false << 1;
    QTest::newRow("without end") << QByteArray() << qint64(-1) << false << 1;
}

// A reply no service would send ends the command by what it holds, not by the
// attempt's time limit, which here lies beyond any wait of the test.
void tst_HttpCommand::hostileReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, generated);
    StandInReply reply(QString(), HttpCommand::MobilePath);
    service->reply(generated ? reply.generated(generated) : reply.xml(body));

    ProbeCommand command;
    command.setupRetries(1, 10, 0);
    // The time-out is pushed out of reach, so any failure here comes from the reply's content.
    command.setAttemptTimeout(INT_MAX);
    QSignalSpy completed(&command, &HttpCommand::completed);
    QSignalSpy tooLarge(access.get(), &HttpAccess::replyTooLarge);
    const MessageCapture log;
    command.execute(access.get());
    QVERIFY(completed.wait(PositiveWaitMs));
    QTEST(completed[0][0].toBool(), "completed");
    // readXml is reached only for a reply that passed the parser's limits.
    QCOMPARE(command.readXmlCalls.size(), completed[0][0].toBool() ? 1 : 0);
    QTEST(service->requests().size(), "attempts");
    const QString refusal =
        QStringLiteral("ERROR The reply to probe is larger than %1 bytes: refused").arg(HttpAccess::DefaultReplyLimit);
    // Only the generated rows exceed the size limit; the malformed XML rows fail without this
    // signal or message.
    QCOMPARE(tooLarge.count(), generated ? 1 : 0);
    QCOMPARE(log.messages(QtCriticalMsg).count(refusal), generated ? 1 : 0);
    if (generated)
        QCOMPARE(tooLarge.first(), (QVariantList{"probe", HttpAccess::DefaultReplyLimit}));
    // Checked at once, not polled: by the time completed fires, a refused response must already be
    // finished.
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

void tst_HttpCommand::secretsStayOutOfTheLog()
{
    // The first five go into the request; the rest, including the username and the token inside
    // the URL, come back in the reply.
    const QStringList secrets{"Pw-7Qz!secret", "EncPw-9e",    "SER-4242-XYZ", "Tok-abc-777", "vpn-user-5511",
                              "vpn-pass-8822", "SER-REPLY-9", "tok-reply-3",  "tok-url-4",   "enc-reply-6"};
    service->reply(
        StandInReply(QString(), HttpCommand::MobilePath)
            .xml(
                "<r><status>success</status><username>vpn-user-5511</username><password>vpn-pass-8822</password>"
                "<serial>SER-REPLY-9</serial><token>tok-reply-3</token><encrypted_password>enc-reply-6</encrypted_password>"
                "<url>https://h/c?a=1&amp;token=tok-url-4</url></r>"));
    // The second queued reply redirects once to the same path; that is why the service sees two
    // requests and the followed one is received[1].
    service->reply(
        StandInReply(QString(), HttpCommand::MobilePath).redirect(HttpCommand::MobilePath.toUtf8()).times(1));

    QTemporaryDir data;
    const QString logPath = data.filePath(QStringLiteral("log.txt"));
    // Takes the test framework's handler out while the client log is open; the same handler is put
    // back at 384.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    QVERIFY(ClientLog::open(logPath));
    ProbeCommand command(QStringLiteral("probe_secrets"), false,
                         {{"email", "a+b@x.org"},
                          {"password", secrets[0]},
                          {"encrypted_password", secrets[1]},
                          {"serial", secrets[2]},
                          {"token", secrets[3]}});
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(access.get());
    // The result is kept so the log is closed and the handler restored before any QVERIFY can
    // return early.
    const bool done = completed.wait();
    ClientLog::close();
    qInstallMessageHandler(testHandler);
    QVERIFY(done);
    QVERIFY(command.isSuccess());

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // No secret may appear anywhere in the log file, whether it came from the query, the reply
    // fields or the URL.
    for (const QString& secret : secrets)
        QVERIFY2(!log.contains(secret), qPrintable(secret));
    // These lines show that the request, the redirect and the response were logged at all, with
    // masking in both query form and XML form.
    for (const char* line :
         {"=====> Requesting", "Redirected to:", "<===== Response:", "password=***", "<token>***</token>"})
        QVERIFY2(log.contains(QLatin1String(line)), line);

    // The service still gets them as they are.
    const QList<StandInRequest> received = service->requests();
    QCOMPARE(received.size(), 2);
    // The '+' goes out percent-encoded as %2B, so the service reads it as a plus and not as a
    // space.
    QVERIFY(received[1].rawQuery().contains("email=a%2Bb@x.org"));
    QVERIFY(received[1].query.contains({QStringLiteral("password"), secrets[0]}));
    QVERIFY(received[1].query.contains({QStringLiteral("email"), QStringLiteral("a+b@x.org")}));
}

QTEST_GUILESS_MAIN(tst_HttpCommand)
#include "tst_HttpCommand.moc"
