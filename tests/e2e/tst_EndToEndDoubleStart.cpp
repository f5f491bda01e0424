/*
 * Checks that a second backend started while the first is serving exits normally with a start
 * failure, and that the first still serves a whole session. The test starts only the bed and then
 * the first backend, runs a second ozm_launch through the bed, reads its output, then opens the
 * link, activates, closes, and expects exit code 0 with no tunnel left.
 */
#include "tests/e2e/EndToEndTest.h"

#include "shared/wire/LinkProtocol.h"

#include <QtTest>

namespace Request = LinkProtocol::Request;

// A second backend started while the first waits for its client cannot take the
// port: it says so and leaves, and the first one serves the session as usual.
class tst_EndToEndDoubleStart : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndDoubleStart()
        : EndToEndTest(Start::BedOnly)
    {}

private slots:
    void secondBackendLeavesTheFirstAlone();
};

void tst_EndToEndDoubleStart::secondBackendLeavesTheFirstAlone()
{
    TestBed& bed = session->bed();
    session->startBackend();
    // Waiting for this line makes sure the first backend holds the port before the second starts.
    QVERIFY(session->backendPrinted(QStringLiteral("BackendService: Service started: 127.0.0.1:10014")));
    QProcess second;
    // Merged channels let one readAll see the failure line whichever stream carries it.
    second.setProcessChannelMode(QProcess::MergedChannels);
    bed.start(second, bed.appDir() + QStringLiteral("/ozm_launch"));
    QVERIFY(second.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(second.readAll());
    QVERIFY2(output.contains(QLatin1String("2BackendService: Service start fail:")), qPrintable(output));
    // A refused start still counts as a normal exit with code 0.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    const QString error = session->openLink();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    LinkSession& link = session->link();
    link.request(QLatin1String(Request::InitialActivationState));
    QVERIFY(link.waitForReply(QLatin1String(Request::InitialActivationState)));
    QVERIFY(session->activateAndWait());
    link.close();
    QCOMPARE(session->backendExitCode(), 0);
    QVERIFY(session->tunnelGone());
}

QTEST_GUILESS_MAIN(tst_EndToEndDoubleStart)
#include "tst_EndToEndDoubleStart.moc"
