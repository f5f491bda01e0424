/*
 * Checks that a session folder claimed with make() by this process is refused to a forked child
 * until removeIfDone() lets it go, and that any leftover, such as a saved resolver, a server route
 * or a tunnel mark, keeps it held. The child reports its outcome only through its exit status.
 * Each test uses a fresh temporary base set through setBaseForTests() and cleared in cleanup().
 */
#include "backend/vpn/SessionFolder.h"
#include "tests/backend/vpn/TestFiles.h"

#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit codes; takenByAnotherProcess() returns -1, distinct from all three, when fork,
// wait or a normal exit fails.
enum Taken { Own = 0, Refused = 1, Failed = 2 };

// What make() finds in another process, as another backend of this network would:
// the lock this one opened is closed there first.
int takenByAnotherProcess(const QString& base)
{
    const pid_t child = ::fork();
    if (child == 0) {
        SessionFolder::setBaseForTests(base);
        // A true outcome counts as Own; otherwise lasting selects Refused over Failed; _exit skips
        // the exit handlers of the copied parent state.
        const SessionFolder::Outcome outcome = SessionFolder::make();
        ::_exit(outcome ? Own : outcome.lasting ? Refused : Failed);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// One backend a network holds its session, and another takes it once it is let go.
class tst_SessionFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sessionIsAnotherProcessesOnlyOnceLetGo_data();
    void sessionIsAnotherProcessesOnlyOnceLetGo();

private:
    std::unique_ptr<QTemporaryDir> folders;
};

void tst_SessionFolder::init()
{
    folders = std::make_unique<QTemporaryDir>();
    QVERIFY(folders->isValid());
    SessionFolder::setBaseForTests(folders->filePath("ozm"));
}

void tst_SessionFolder::cleanup()
{
    SessionFolder::setBaseForTests(QString());
    folders.reset();
}

void tst_SessionFolder::sessionIsAnotherProcessesOnlyOnceLetGo_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("letGo");
    QTest::newRow("nothing left, not let go") << "" << false;
    QTest::newRow("nothing left, let go") << "" << true;
    QTest::newRow("a saved resolver left") << "resolver" << true;
    QTest::newRow("a server route left") << "route" << true;
    QTest::newRow("a tunnel's mark left") << "tunnel" << true;
}

void tst_SessionFolder::sessionIsAnotherProcessesOnlyOnceLetGo()
{
    QFETCH(QString, left);
    QFETCH(bool, letGo);
    const SessionFolder::Outcome taken = SessionFolder::make();
    QVERIFY2(taken, qPrintable(taken.cause));
    QVERIFY(SessionFolder::holdsSession());
    if (left == "resolver")
        QVERIFY(TestFiles::write(SessionFolder::savedResolvConf(), "nameserver 192.0.2.53\n"));
    if (left == "route")
        QVERIFY(TestFiles::write(SessionFolder::serverRoute(), "198.51.100.7 10.9.0.1\n"));
    if (left == "tunnel")
        QVERIFY(SessionFolder::markTunnel());
    if (letGo)
        SessionFolder::removeIfDone();

    // Example: the row "a saved resolver left" has letGo true but left non-empty, so free is
    // false; the folder stays, holdsSession() stays true and the child gets Refused (1).
    const bool free = letGo && left.isEmpty();
    QCOMPARE(SessionFolder::holdsSession(), !free);
    QCOMPARE(QFileInfo::exists(SessionFolder::path()), !free);
    QCOMPARE(takenByAnotherProcess(folders->filePath("ozm")), free ? Own : Refused);
    // Asked again, the refusal stands as long as this process holds the session.
    QCOMPARE(takenByAnotherProcess(folders->filePath("ozm")), free ? Own : Refused);
    // Whether or not the folder was let go, this process can claim it again.
    QVERIFY(SessionFolder::make());
}

QTEST_GUILESS_MAIN(tst_SessionFolder)
#include "tst_SessionFolder.moc"
