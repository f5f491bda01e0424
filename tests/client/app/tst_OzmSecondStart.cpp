#include "tests/client/app/ClientInstallation.h"

#include "tests/support/PrivateNamespaces.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
const QString LockName = QStringLiteral("/{DDDF321E-F9A4-4bd8-83EC-8AFD725202DA}.lock");
const QString SocketName = QStringLiteral("/{DDDF321E-F9A4-4bd8-83EC-8AFD725202DA}.socket");
// How long "ozm quit" may take to end once the client it asked has.
constexpr int QuitAfterClientMs = 5000;
} // namespace

// Starts while a client runs or has run, in a private installation, home and
// runtime folder inside namespaces of the test's own: one client, whatever the
// environment, the lock or the log a start meets.
class tst_OzmSecondStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondStart_data();
    void secondStart();
    void secondStartWithOtherTemporaryFolderFindsTheFirst();
    void twoStartsAtOnceLeaveOne();
    void secondStartLeavesLogWhole();
    void lockOfKilledInstanceIsTakenOver();
    void startDuringQuitRunsOnceTheQuitEnds();
    void quitEndsWithTheClientItAsked();
    void oneClientWhateverTheEnvironment_data();
    void oneClientWhateverTheEnvironment();
    void oneClientWhateverTheRuntimeFolderDoes_data();
    void oneClientWhateverTheRuntimeFolderDoes();
    void leftoverLockNeverKeepsTheClientOut_data();
    void leftoverLockNeverKeepsTheClientOut();
    void messageNobodyTookIsNoSuccess_data();
    void messageNobodyTookIsNoSuccess();

private:
    std::unique_ptr<ClientInstallation> installation;
};

void tst_OzmSecondStart::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    installation = std::make_unique<ClientInstallation>();
    QVERIFY(installation->makeUsersRuntimeFolder());
}

void tst_OzmSecondStart::cleanup()
{
    installation.reset();
}

void tst_OzmSecondStart::secondStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("firstQuits");

    QTest::newRow("no argument") << QStringList() << false;
    QTest::newRow("quit") << QStringList{"quit"} << true;
    QTest::newRow("QUIT") << QStringList{"QUIT"} << true;
    QTest::newRow("Quit") << QStringList{"Quit"} << true;
    QTest::newRow("quitx") << QStringList{"quitx"} << false;
    QTest::newRow("other") << QStringList{"status"} << false;
}

// Every second start ends with 0 at once; the first client quits on "quit" in
// any letter case and goes on for anything else.
void tst_OzmSecondStart::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, firstQuits);

    QProcess* first = installation->startLinked();
    QVERIFY(first);
    QCOMPARE(installation->run(arguments), 0);
    if (firstQuits) {
        QVERIFY(ClientInstallation::ended(first));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    } else {
        QCOMPARE(first->state(), QProcess::Running);
        // Still the instance: a quit now reaches it.
        QCOMPARE(installation->run({"quit"}), 0);
        QVERIFY(ClientInstallation::ended(first));
        QCOMPARE(first->exitCode(), 0);
    }
    QVERIFY(QFile::exists(installation->logPath()));
}

void tst_OzmSecondStart::secondStartWithOtherTemporaryFolderFindsTheFirst()
{
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    QProcessEnvironment other = installation->environment();
    const QString elsewhere = installation->runtimeFolder() + "/../other-tmp";
    QVERIFY(QDir().mkpath(elsewhere));
    other.insert("TMPDIR", elsewhere);
    QCOMPARE(installation->run({"quit"}, other), 0);
    QVERIFY(ClientInstallation::ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmSecondStart::twoStartsAtOnceLeaveOne()
{
    QProcess* a = installation->start({});
    QProcess* b = installation->start({});
    QVERIFY(QTest::qWaitFor([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
                            ClientInstallation::ProcessEndMs));
    QProcess* gone = a->state() == QProcess::NotRunning ? a : b;
    QProcess* running = gone == a ? b : a;
    QCOMPARE(gone->exitCode(), 0);
    QVERIFY(installation->waitForLog(ClientInstallation::Linked));
    QCOMPARE(running->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(running));
    QCOMPARE(running->exitCode(), 0);
}

// Only the client that goes on running may halve its log; a second start finds
// it over the limit and leaves it whole. The first is stopped meanwhile, so that
// the cut it may make after any line of its own cannot come in between.
void tst_OzmSecondStart::secondStartLeavesLogWhole()
{
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);
    QFile log(installation->logPath());
    QVERIFY(log.open(QIODevice::Append));
    for (int line = 0; line < 11000; ++line)
        log.write(QByteArray(99, 'x') + '\n');
    log.close();
    const QByteArray before = installation->log();
    QVERIFY(before.size() > 1024000);

    QCOMPARE(installation->run({}), 0);
    QVERIFY(installation->log().startsWith(before));
    QCOMPARE(::kill(pid_t(first->processId()), SIGCONT), 0);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmSecondStart::lockOfKilledInstanceIsTakenOver()
{
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    first->kill();
    QVERIFY(ClientInstallation::ended(first));

    QProcess* second = installation->start({});
    QVERIFY(installation->waitForLog(ClientInstallation::Linked, 2));
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(second));
    QCOMPARE(second->exitCode(), 0);
}

// "ozm quit" and "ozm" right after, while the first client still ends: the
// start waits for it and then runs as the client.
void tst_OzmSecondStart::startDuringQuitRunsOnceTheQuitEnds()
{
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    QProcess* quit = installation->start({"quit"});
    QVERIFY(installation->waitForLog("SingleInstance: quitting"));
    QProcess* second = installation->start({});
    QVERIFY(ClientInstallation::ended(quit));
    QCOMPARE(quit->exitCode(), 0);
    QVERIFY(ClientInstallation::ended(first));
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(installation->waitForLog(ClientInstallation::Linked, 2));
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(second));
    QCOMPARE(second->exitCode(), 0);
}

// Another process takes the lock the moment the client that was asked to quit
// lets it go, as a start made meanwhile does: "ozm quit" ends with the client it
// asked, not with the lock.
void tst_OzmSecondStart::quitEndsWithTheClientItAsked()
{
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    const int successor =
        ::open(QFile::encodeName(installation->dataFolder() + LockName).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(successor >= 0);
    std::atomic<bool> taken{false};
    std::thread waiter([successor, &taken] {
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        taken = ::fcntl(successor, F_OFD_SETLKW, &whole) == 0;
    });
    // The waiter ends once the first client is gone, at the latest when the
    // installation kills it.
    const auto release = qScopeGuard([&] {
        first->kill();
        waiter.join();
        ::close(successor);
    });
    QProcess* quit = installation->start({"quit"});
    QVERIFY(installation->waitForLog("SingleInstance: quitting"));
    QVERIFY(ClientInstallation::ended(first));
    QTRY_VERIFY(taken);
    QVERIFY2(quit->waitForFinished(QuitAfterClientMs), "ozm quit still waits");
    QCOMPARE(quit->exitCode(), 0);
}

void tst_OzmSecondStart::oneClientWhateverTheEnvironment_data()
{
    QTest::addColumn<QString>("runtimeVariable");
    QTest::newRow("none") << QString();
    QTest::newRow("another folder") << "other-run";
}

// A start from a shell that lacks the desktop's runtime variable (su, ssh, cron)
// or names another folder finds the desktop's client: it hands its word over,
// and "quit" from there ends that client.
void tst_OzmSecondStart::oneClientWhateverTheEnvironment()
{
    QFETCH(QString, runtimeVariable);
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    QProcessEnvironment other = installation->environment();
    if (runtimeVariable.isEmpty()) {
        other.remove("XDG_RUNTIME_DIR");
    } else {
        const QString elsewhere = installation->runtimeFolder() + "/../" + runtimeVariable;
        QVERIFY(QDir().mkpath(elsewhere));
        other.insert("XDG_RUNTIME_DIR", elsewhere);
    }
    QCOMPARE(installation->run({}, other), 0);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(installation->log().count(ClientInstallation::Linked), 1);
    QCOMPARE(installation->run({"quit"}, other), 0);
    QVERIFY(ClientInstallation::ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmSecondStart::oneClientWhateverTheRuntimeFolderDoes_data()
{
    QTest::addColumn<bool>("atFirstStart");
    QTest::newRow("made after the first start (a graphical login)") << false;
    QTest::newRow("gone under the client (a session's logout)") << true;
}

// The system makes the user's runtime folder when a session begins and removes
// it when the last one ends, whatever clients run: a later start still finds
// the client, and "quit" ends it.
void tst_OzmSecondStart::oneClientWhateverTheRuntimeFolderDoes()
{
    QFETCH(bool, atFirstStart);
    if (!atFirstStart)
        QVERIFY(QDir().rmdir(installation->usersRuntimeFolder()));
    QProcess* first = installation->startLinked();
    QVERIFY(first);
    if (atFirstStart) {
        QVERIFY(QDir(installation->usersRuntimeFolder()).removeRecursively());
        // The client listens anew in the data folder once it gets to it; a start
        // meanwhile waits only as long as for any busy client.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(installation->dataFolder() + SocketName); },
                                ClientInstallation::ProcessEndMs));
    } else {
        QVERIFY(installation->makeUsersRuntimeFolder());
    }

    QCOMPARE(installation->run({}), 0);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(installation->log().count(ClientInstallation::Linked), 1);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmSecondStart::leftoverLockNeverKeepsTheClientOut_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unparsable") << QByteArray("\x01\x02 not a lock at all\n");
    QTest::newRow("another host's") << QByteArray::number(QCoreApplication::applicationPid())
            + "\nozm\nrenamed-machine\n";
}

// A lock left by a crash, a full disk or another machine sharing the home: the
// client starts and takes later starts' messages.
void tst_OzmSecondStart::leftoverLockNeverKeepsTheClientOut()
{
    QFETCH(QByteArray, lock);
    const QProcessEnvironment env = installation->withoutRuntimeFolder();
    QFile file(installation->dataFolder() + LockName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lock);
    file.close();

    QProcess* client = installation->startLinked(env);
    QVERIFY(client);
    QCOMPARE(installation->run({"quit"}, env), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmSecondStart::messageNobodyTookIsNoSuccess_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList();
    QTest::newRow("quit") << QStringList{"quit"};
}

// A process holds the lock but never answers (hung, stopped): the start that
// could not hand its word over says so and does not end as if it had.
void tst_OzmSecondStart::messageNobodyTookIsNoSuccess()
{
    QFETCH(QStringList, arguments);
    const QProcessEnvironment env = installation->withoutRuntimeFolder();
    const QByteArray lock = QFile::encodeName(installation->dataFolder() + LockName);
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(held, F_OFD_SETLK, &whole), 0);

    QByteArray errors;
    QCOMPARE(installation->run(arguments, env, &errors), 1);
    QVERIFY2(errors.contains("The running Ozmira client did not answer."), errors.constData());
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmSecondStart, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_OzmSecondStart.moc"
