#include "tests/client/link/LinkTestKit.h"

#include "client/api/Folders.h"
#include "client/link/transport/Ozm.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/support/PrivateNamespaces.h"
#include "tests/support/ProcessSockets.h"

#include <QDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

const QString Staged = QStringLiteral(OZM_APP_DIR);

// The staged backend's pid, 0 when it does not run. This test's processes are
// alone in their pid namespace.
pid_t stagedBackend()
{
    const QString program = QFileInfo(Staged + "/ozm_launch").canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (isPid && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == program)
            return pid_t(pid);
    }
    return 0;
}

} // namespace

// The link with the real backend from the staged application folder, in a
// network with nothing but loopback.
class tst_OzmBackend : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void session();
    void everyConnectionSendsAtOnce_data();
    void everyConnectionSendsAtOnce();
    void killedBackendFailsEveryWaiter();
    void dataFolder_data();
    void dataFolder();

private:
    QTemporaryDir data;
    std::unique_ptr<MessageCapture> log;
    std::unique_ptr<LinkUser> user;
};

void tst_OzmBackend::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Folders::setAppFolder(Staged);
    Folders::setAppDataFolder(data.path());
    log = std::make_unique<MessageCapture>();
    user = std::make_unique<LinkUser>();
    const QString failure = startLink();
    QVERIFY2(failure.isEmpty(), qPrintable(failure + "\n" + log->messages().join('\n')));
    user->attach(*Ozm::inst());
    Ozm::inst()->startSocketProcessing();
}

void tst_OzmBackend::cleanup()
{
    Ozm::dropInstance();
    user.reset();
    log.reset();
}

void tst_OzmBackend::session()
{
    QVERIFY(user->waitForEntries(2));
    QVERIFY2(user->journal.at(0).startsWith("NETWORK|"), qPrintable(user->journal.join('\n')));
    QCOMPARE(user->journal.at(0).count('|'), 8);
    QCOMPARE(user->journal.at(1), QString("STATE|0"));

    QVERIFY(user->ask("OZM_INITIAL_ACTIVATION_STATE"));
    QCOMPARE(user->lastAnswer, QStringList{"0"});
    QTRY_VERIFY(log->messages(QtDebugMsg).contains("[S] BackendService: OZM client connected successfully."));

    Ozm::dropInstance();
    QVERIFY(log->messages(QtDebugMsg).contains("Ozm: backend service process ended with exit code 0"));
    QCOMPARE(stagedBackend(), 0);
}

void tst_OzmBackend::everyConnectionSendsAtOnce_data()
{
    QTest::addColumn<bool>("clientSide");
    QTest::newRow("the client's end") << true;
    QTest::newRow("the backend's end") << false;
}

// Both connections of a running link, the log connection too, at the end the row
// names: each has the kernel send every write at once.
void tst_OzmBackend::everyConnectionSendsAtOnce()
{
    QFETCH(bool, clientSide);
    QVERIFY(user->waitForEntries(2));
    const pid_t process = clientSide ? ::getpid() : stagedBackend();
    QVERIFY(process > 0);
    int connections = 0;
    for (const ProcessSockets::Socket& socket : ProcessSockets::tcp(process)) {
        const quint16 linkEnd = clientSide ? socket.peerPort : socket.localPort;
        if (linkEnd != LinkProtocol::ServicePort || socket.peerPort == 0)
            continue;
        ++connections;
        QVERIFY2(socket.sendsAtOnce, qPrintable(QStringLiteral("port %1").arg(socket.localPort)));
    }
    QCOMPARE(connections, 2);
}

void tst_OzmBackend::killedBackendFailsEveryWaiter()
{
    QVERIFY(user->waitForEntries(2));
    // The backend refuses a request it does not know, with an answer.
    user->send("OZM_NO_SUCH_REQUEST");
    QVERIFY(user->waitForEntries(3));
    QCOMPARE(user->journal.at(2), QString("ANSWER|OZM_REQUEST_REFUSED|unknown command"));
    // The backend's own line comes over the log connection, which the answer may overtake.
    QTRY_VERIFY(log->messages(QtWarningMsg)
                    .contains("[S] BackendService: unknown command OZM_NO_SUCH_REQUEST Skipping command."));
    // Stopped, the backend leaves the next request waiting when it is killed.
    const pid_t backend = stagedBackend();
    QVERIFY(backend > 0);
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    user->send("OZM_INITIAL_ACTIVATION_STATE");
    QCOMPARE(::kill(backend, SIGKILL), 0);

    QVERIFY(user->waitForEntries(7));
    const QStringList journal = user->settledJournal();
    QCOMPARE(journal.size(), 7);
    // The loss is told before the empty answers, so they can be taken in silence.
    QCOMPARE(journal.at(3), QString("FATAL"));
    QCOMPARE(QSet<QString>(journal.begin() + 4, journal.begin() + 6), (QSet<QString>{"NETWORK", "STATE"}));
    QCOMPARE(journal.at(6), QString("ANSWER"));
    QVERIFY(log->messages(QtCriticalMsg).contains("Ozm: Backend service unexpectedly disconnected."));
    QVERIFY(!Ozm::inst()->serviceIsRunning());
}

void tst_OzmBackend::dataFolder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a link to a private folder") << "link" << QString();
    QTest::newRow("open to others") << "open"
                                    << "data folder not private to the user";
}

// The backend judges the folder where it really lies, so a data folder reached
// through a link works; a folder it refuses, it says why, and the client logs it
// and keeps it for the person to read.
void tst_OzmBackend::dataFolder()
{
    QFETCH(QString, form);
    QFETCH(QString, refusal);
    Ozm::dropInstance();
    const QTemporaryDir home;
    const QString real = home.filePath("dotfiles/Ozmira");
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString folder = real;
    if (form == "link") {
        folder = home.filePath("Ozmira");
        QVERIFY(QFile::link(real, folder));
    } else {
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0777), 0);
    }
    Folders::setAppDataFolder(folder);
    const MessageCapture captured;
    Ozm::initInstance();
    QVERIFY(Ozm::inst());
    QCOMPARE(Ozm::inst()->refusal(), refusal);
    QCOMPARE(Ozm::inst()->serviceIsRunning(), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        const QStringList errors = captured.messages(QtCriticalMsg);
        QVERIFY2(errors.contains("[S] BackendService: handshake refused: " + refusal), qPrintable(errors.join('\n')));
        QVERIFY2(
            errors.contains("ERROR Ozm: backend service refused the client: " + refusal + " - data folder: " + folder),
            qPrintable(errors.join('\n')));
    }
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmBackend, PrivateNamespaces::Options().withOwnProcesses())

#include "tst_OzmBackend.moc"
