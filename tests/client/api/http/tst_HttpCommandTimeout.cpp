/*
 * Runs the real attempt time-out once: a command with no retries against a stalled service must
 * fail no earlier than 95 % of HttpCommand::AttemptTimeoutMs and log the time-out message.
 */
#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/HttpTestKit.h"

#include "client/api/http/HttpAccess.h"
#include "tests/fakes/StandInService.h"

#include <QtTest>

// The real attempt time-out, which the other command tests shorten.
class tst_HttpCommandTimeout : public QObject
{
    Q_OBJECT
private slots:
    void attemptEndsAfterFifteenSeconds();
};

void tst_HttpCommandTimeout::attemptEndsAfterFifteenSeconds()
{
    StandInService service;
    QVERIFY(service.isRunning());
    service.addCommand(QStringLiteral("GET"), HttpCommand::MobilePath, QStringLiteral("probe"), {"act", "fmt"});
    service.reply(StandInReply(QString(), HttpCommand::MobilePath).stall());
    HttpAccess access(service.url());
    ProbeCommand command;
    // With no retries, the time measured is exactly one attempt.
    command.setupRetries(0, 0, 0);
    QSignalSpy completed(&command, &HttpCommand::completed);
    MessageCapture log;
    QElapsedTimer clock;
    clock.start();
    command.execute(&access);
    // The wait allows ten seconds beyond the limit, for a loaded machine.
    QVERIFY(completed.wait(HttpCommand::AttemptTimeoutMs + 10000));
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= HttpCommand::AttemptTimeoutMs * 95 / 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(completed[0][0].toBool(), false);
    QVERIFY(log.messages().contains(QStringLiteral("Command probe failed by timeout. Possible network issue.")));
    // This test has no cleanup slot, so it checks the service's violations here.
    QCOMPARE(service.violations(), QStringList());
}

QTEST_GUILESS_MAIN(tst_HttpCommandTimeout)
#include "tst_HttpCommandTimeout.moc"
