#include "tests/client/app/ClientInstallation.h"

#include "tests/support/PrivateNamespaces.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>

// How the real client ends against its real backend, in a private installation,
// home and runtime folder inside namespaces of the test's own.
class tst_OzmClientEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void terminationEndsWithZeroAndLogOnDisk_data();
    void terminationEndsWithZeroAndLogOnDisk();
    void stoppedBackendStillLetsQuit_data();
    void stoppedBackendStillLetsQuit();

private:
    std::unique_ptr<ClientInstallation> installation;
};

void tst_OzmClientEnd::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    installation = std::make_unique<ClientInstallation>();
    QVERIFY(installation->makeUsersRuntimeFolder());
}

void tst_OzmClientEnd::cleanup()
{
    installation.reset();
}

void tst_OzmClientEnd::terminationEndsWithZeroAndLogOnDisk_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("clean");
    QTest::newRow("ozm quit") << "quit" << true;
    QTest::newRow("SIGTERM") << "SIGTERM" << true;
    QTest::newRow("SIGINT") << "SIGINT" << true;
    QTest::newRow("backend gone") << "backend" << false;
}

// However the client ends, every line it said on standard error is in its log
// file as well, its very last ones included, and no line is torn; a quit or a
// termination ends it through its loop with 0.
void tst_OzmClientEnd::terminationEndsWithZeroAndLogOnDisk()
{
    QFETCH(QString, way);
    QFETCH(bool, clean);
    QProcess* client = installation->start({}, installation->environment(), true);
    QVERIFY(installation->waitForLog(ClientInstallation::Linked));
    const QString pid = QString::number(client->processId());
    if (way == "quit")
        QCOMPARE(installation->run({"quit"}), 0);
    else if (way == "backend")
        QCOMPARE(QProcess::execute("pkill", {"-KILL", "-P", pid, "ozm_launch"}), 0);
    else
        QCOMPARE(::kill(pid_t(client->processId()), way == "SIGTERM" ? SIGTERM : SIGINT), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    // A sanitizer's report, or the client's own last words, say why it did not end with 0.
    const QString errors = QString::fromUtf8(client->readAllStandardError());
    if (clean)
        QVERIFY2(client->exitCode() == 0, qPrintable(QString::number(client->exitCode()) + ":\n" + errors.right(6000)));

    const QByteArray log = installation->log();
    QVERIFY(log.endsWith('\n'));
    const QStringList said = errors.split('\n').filter(QRegularExpression("^Ozm: "));
    QVERIFY(!said.isEmpty());
    for (const QString& line : said)
        QVERIFY2(log.contains(": " + line.toUtf8() + '\n'), qPrintable(line));
}

void tst_OzmClientEnd::stoppedBackendStillLetsQuit_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("ozm quit") << "quit";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

// A backend that stopped answering (stopped, its connections still open) keeps
// neither a quit nor a termination from ending the client: the teardown gives
// the backend its time to end and then leaves it.
void tst_OzmClientEnd::stoppedBackendStillLetsQuit()
{
    QFETCH(QString, way);
    QProcess* client = installation->startLinked();
    QVERIFY(client);
    QProcess find;
    find.start("/usr/bin/pgrep", {"-P", QString::number(client->processId()), "-x", "ozm_launch"});
    QVERIFY(find.waitForFinished());
    const pid_t backend = find.readAllStandardOutput().trimmed().toInt();
    QVERIFY(backend > 0);
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    const auto killBackend = qScopeGuard([backend] { ::kill(backend, SIGKILL); });

    if (way == "quit")
        QCOMPARE(installation->run({"quit"}), 0);
    else
        QCOMPARE(::kill(pid_t(client->processId()), SIGTERM), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmClientEnd, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_OzmClientEnd.moc"
