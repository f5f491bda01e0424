#include "tests/client/app/ClientInstallation.h"

#include "tests/support/PrivateNamespaces.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray Linked = "Ozm: Successfully connected to backend service.";
constexpr int ProcessEndMs = 120000;

bool ended(QProcess* process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(ProcessEndMs);
}

// The folder itself and every entry below it that others may read or enter,
// with its mode.
QStringList openToOthers(const QString& folder)
{
    QStringList paths{folder};
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths << entries.next();
    QStringList open;
    for (const QString& path : paths) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & 077) != 0)
            open << path + QStringLiteral(" %1").arg(status.st_mode & 07777, 0, 8);
    }
    return open;
}

// A string as the account store holds it: its byte length, then UTF-16 big-endian.
QByteArray qtString(const QString& text)
{
    QByteArray units;
    for (const QChar c : text)
        units.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    QByteArray length(4, '\0');
    length[3] = char(units.size());
    return length + units;
}

const QString LockName = QStringLiteral("/{DDDF321E-F9A4-4bd8-83EC-8AFD725202DA}.lock");
} // namespace

// The real client against its real backend, each run in a private installation,
// home and runtime folder, inside namespaces of the test's own.
class tst_OzmProcess : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void quitWithoutClientSaysSoAndTouchesNothing();
    void firstStart_data();
    void firstStart();
    void firstStartOnAFreshAccountLogs();
    void secondStart_data();
    void secondStart();
    void secondStartWithOtherTemporaryFolderFindsTheFirst();
    void twoStartsAtOnceLeaveOne();
    void secondStartLeavesLogWhole();
    void lockOfKilledInstanceIsTakenOver();
    void oneClientWhateverTheEnvironment_data();
    void oneClientWhateverTheEnvironment();
    void leftoverLockNeverKeepsTheClientOut_data();
    void leftoverLockNeverKeepsTheClientOut();
    void messageNobodyTookIsNoSuccess_data();
    void messageNobodyTookIsNoSuccess();
    void damagedAccountStoreKeepsWhatItCan_data();
    void damagedAccountStoreKeepsWhatItCan();
    void dataFolder_data();
    void dataFolder();
    void terminationEndsWithZeroAndLogOnDisk_data();
    void terminationEndsWithZeroAndLogOnDisk();
    void stoppedBackendStillLetsQuit_data();
    void stoppedBackendStillLetsQuit();

private:
    QProcess* startLinkedClient(const QProcessEnvironment& env);
    QProcess* startLinkedClient() { return startLinkedClient(installation->environment()); }
    // Without a runtime folder of the user's and without the variable, as a
    // machine without a login manager starts the client: the lock lies in the
    // data folder, where every start looks for it.
    QProcessEnvironment withoutRuntimeFolder();

    std::unique_ptr<ClientInstallation> installation;
};

// As on a desktop, the user has a runtime folder of the system's, besides the one
// the environment names.
void tst_OzmProcess::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    installation = std::make_unique<ClientInstallation>();
    const QString runtime = installation->usersRuntimeFolder();
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void tst_OzmProcess::cleanup()
{
    installation.reset();
}

QProcess* tst_OzmProcess::startLinkedClient(const QProcessEnvironment& env)
{
    QProcess* client = installation->start({}, env);
    if (!installation->waitForLog(Linked))
        return nullptr;
    return client;
}

QProcessEnvironment tst_OzmProcess::withoutRuntimeFolder()
{
    QDir().rmdir(installation->usersRuntimeFolder());
    QProcessEnvironment env = installation->environment();
    env.remove("XDG_RUNTIME_DIR");
    return env;
}

void tst_OzmProcess::quitWithoutClientSaysSoAndTouchesNothing()
{
    QProcessEnvironment noDisplay = installation->environment();
    noDisplay.remove("QT_QPA_PLATFORM");
    QByteArray errors;
    QCOMPARE(installation->run({"quit"}, noDisplay, &errors), 0);
    QVERIFY2(errors.contains("No Ozmira client is running."), errors.constData());
    QVERIFY(!QFile::exists(installation->logPath()));
}

void tst_OzmProcess::firstStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList();
    QTest::newRow("QUIT") << QStringList{"QUIT"};
    QTest::newRow("Quit") << QStringList{"Quit"};
    QTest::newRow("other") << QStringList{"status"};
}

// Only "quit" exactly asks a client to quit; with none running, any other first
// argument starts one. On a fresh account the client makes the data folder: it
// and everything the start and the quit write into it are the user's alone.
void tst_OzmProcess::firstStart()
{
    QFETCH(QStringList, arguments);
    QVERIFY(QDir(installation->dataFolder()).removeRecursively());
    QProcess* client = installation->start(arguments);
    QVERIFY(installation->waitForLog(Linked));
    QCOMPARE(client->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(QFile::exists(installation->logPath()));
    QCOMPARE(openToOthers(installation->dataFolder()), QStringList());
}

// A home with nothing in it yet: the client makes its data folder, the user's
// alone, and its log has the start from the first line on.
void tst_OzmProcess::firstStartOnAFreshAccountLogs()
{
    QVERIFY(QDir(installation->home()).removeRecursively());
    QVERIFY(QDir().mkpath(installation->home()));
    QProcess* client = installation->start({});
    QVERIFY(installation->waitForLog(Linked));
    QVERIFY(installation->log().contains("Ozm: starting backend process:"));
    QCOMPARE(QFile::permissions(installation->dataFolder()) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmProcess::secondStart_data()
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
void tst_OzmProcess::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, firstQuits);

    QProcess* first = startLinkedClient();
    QVERIFY(first);
    QCOMPARE(installation->run(arguments), 0);
    if (firstQuits) {
        QVERIFY(ended(first));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    } else {
        QCOMPARE(first->state(), QProcess::Running);
        // Still the instance: a quit now reaches it.
        QCOMPARE(installation->run({"quit"}), 0);
        QVERIFY(ended(first));
        QCOMPARE(first->exitCode(), 0);
    }
    QVERIFY(QFile::exists(installation->logPath()));
}

void tst_OzmProcess::secondStartWithOtherTemporaryFolderFindsTheFirst()
{
    QProcess* first = startLinkedClient();
    QVERIFY(first);
    QProcessEnvironment other = installation->environment();
    const QString elsewhere = installation->runtimeFolder() + "/../other-tmp";
    QVERIFY(QDir().mkpath(elsewhere));
    other.insert("TMPDIR", elsewhere);
    QCOMPARE(installation->run({"quit"}, other), 0);
    QVERIFY(ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmProcess::twoStartsAtOnceLeaveOne()
{
    QProcess* a = installation->start({});
    QProcess* b = installation->start({});
    QVERIFY(QTest::qWaitFor([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
                            ProcessEndMs));
    QProcess* gone = a->state() == QProcess::NotRunning ? a : b;
    QProcess* running = gone == a ? b : a;
    QCOMPARE(gone->exitCode(), 0);
    QVERIFY(installation->waitForLog(Linked));
    QCOMPARE(running->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(running));
    QCOMPARE(running->exitCode(), 0);
}

// Only the client that goes on running may halve its log; a second start finds
// it over the limit and leaves it whole. The first is stopped meanwhile, so that
// the cut it may make after any line of its own cannot come in between.
void tst_OzmProcess::secondStartLeavesLogWhole()
{
    QProcess* first = startLinkedClient();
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
    QVERIFY(ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmProcess::lockOfKilledInstanceIsTakenOver()
{
    QProcess* first = startLinkedClient();
    QVERIFY(first);
    first->kill();
    QVERIFY(ended(first));

    QProcess* second = installation->start({});
    QVERIFY(installation->waitForLog(Linked, 2));
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(second));
    QCOMPARE(second->exitCode(), 0);
}

void tst_OzmProcess::oneClientWhateverTheEnvironment_data()
{
    QTest::addColumn<QString>("runtimeVariable");
    QTest::newRow("none") << QString();
    QTest::newRow("another folder") << "other-run";
}

// A start from a shell that lacks the desktop's runtime variable (su, ssh, cron)
// or names another folder finds the desktop's client: it hands its word over,
// and "quit" from there ends that client.
void tst_OzmProcess::oneClientWhateverTheEnvironment()
{
    QFETCH(QString, runtimeVariable);
    QProcess* first = startLinkedClient();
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
    QCOMPARE(installation->log().count(Linked), 1);
    QCOMPARE(installation->run({"quit"}, other), 0);
    QVERIFY(ended(first));
    QCOMPARE(first->exitCode(), 0);
}

void tst_OzmProcess::leftoverLockNeverKeepsTheClientOut_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unparsable") << QByteArray("\x01\x02 not a lock at all\n");
    QTest::newRow("another host's") << QByteArray::number(QCoreApplication::applicationPid()) + "\nozm\nrenamed-machine\n";
}

// A lock left by a crash, a full disk or another machine sharing the home: the
// client starts and takes later starts' messages.
void tst_OzmProcess::leftoverLockNeverKeepsTheClientOut()
{
    QFETCH(QByteArray, lock);
    const QProcessEnvironment env = withoutRuntimeFolder();
    QFile file(installation->dataFolder() + LockName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lock);
    file.close();

    QProcess* client = startLinkedClient(env);
    QVERIFY(client);
    QCOMPARE(installation->run({"quit"}, env), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmProcess::messageNobodyTookIsNoSuccess_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList();
    QTest::newRow("quit") << QStringList{"quit"};
}

// A process holds the lock but never answers (hung, stopped): the start that
// could not hand its word over says so and does not end as if it had.
void tst_OzmProcess::messageNobodyTookIsNoSuccess()
{
    QFETCH(QStringList, arguments);
    const QProcessEnvironment env = withoutRuntimeFolder();
    const QByteArray lock = QFile::encodeName(installation->dataFolder() + LockName);
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(held, F_OFD_SETLK, &whole), 0);

    QByteArray errors;
    QCOMPARE(installation->run(arguments, env, &errors), 1);
    QVERIFY2(errors.contains("The running Ozmira client did not answer."), errors.constData());
}

void tst_OzmProcess::damagedAccountStoreKeepsWhatItCan_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QStringList>("kept");

    const QByteArray header = QByteArray::fromHex("27921fd4 00000001 00000001");
    const QByteArray own = qtString("MAC-OZM");
    QTest::newRow("password length damaged")
        << header + own + qtString("a@b.example") + QByteArray::fromHex("7ffffffe") + qtString("secret")
        << QStringList{"a@b.example"};
    QTest::newRow("cut inside the serial")
        << header + own + qtString("a@b.example") + qtString("Pw0rd") + qtString("serial").chopped(3)
        << QStringList{"a@b.example", "Pw0rd"};
    QTest::newRow("not a store") << QByteArray("not a store at all") << QStringList();
}

// The client starts on a damaged account store: the file goes aside whole, and
// the new one keeps what was read before the damage.
void tst_OzmProcess::damagedAccountStoreKeepsWhatItCan()
{
    QFETCH(QByteArray, store);
    QFETCH(QStringList, kept);
    const QString path = installation->dataFolder() + "/configuration.data";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(store);
    file.close();

    QProcess* client = startLinkedClient();
    QVERIFY(client);
    QVERIFY(installation->waitForLog("Storage file moved aside to"));
    QFile aside(path + ".unreadable");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), store);
    // The new store follows the move.
    QVERIFY(QTest::qWaitFor([&] { return file.exists(); }, ProcessEndMs));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    for (const QString& field : kept)
        QVERIFY2(now.contains(qtString(field).mid(4)), qPrintable(field));
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmProcess::dataFolder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("a link to a private folder") << "link" << QByteArray();
    // The client closes up a folder of its own that others may enter, but never
    // a link's target: the backend has the last word on that one.
    QTest::newRow("a link to a folder open to others") << "open" << QByteArray("data folder not private to the user");
}

// A data folder behind a link (a dotfile manager's layout) works; one the
// backend refuses, the client's log says why.
void tst_OzmProcess::dataFolder()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, refusal);
    const QString folder = installation->dataFolder();
    const QString real = installation->home() + "/dotfiles/Ozmira";
    QVERIFY(QDir().mkpath(installation->home() + "/dotfiles"));
    QVERIFY(QDir().rename(folder, real));
    QVERIFY(QFile::link(real, folder));
    if (form == "open")
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0777), 0);
    QProcess* client = installation->start({});
    if (refusal.isEmpty()) {
        QVERIFY(installation->waitForLog(Linked));
    } else {
        QVERIFY(installation->waitForLog("Ozm: Error connection - backend service reject connection."));
        const QByteArray log = installation->log();
        QVERIFY(log.contains("[S] BackendService: handshake refused: " + refusal));
        QVERIFY(log.contains("ERROR Ozm: backend service refused the client: " + refusal + " - data folder: "
                             + QFile::encodeName(folder)));
    }
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmProcess::terminationEndsWithZeroAndLogOnDisk_data()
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
void tst_OzmProcess::terminationEndsWithZeroAndLogOnDisk()
{
    QFETCH(QString, way);
    QFETCH(bool, clean);
    QProcess* client = installation->start({}, installation->environment(), true);
    QVERIFY(installation->waitForLog(Linked));
    const QString pid = QString::number(client->processId());
    if (way == "quit")
        QCOMPARE(installation->run({"quit"}), 0);
    else if (way == "backend")
        QCOMPARE(QProcess::execute("pkill", {"-KILL", "-P", pid, "ozm_launch"}), 0);
    else
        QCOMPARE(::kill(pid_t(client->processId()), way == "SIGTERM" ? SIGTERM : SIGINT), 0);
    QVERIFY(ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    if (clean)
        QCOMPARE(client->exitCode(), 0);

    const QByteArray log = installation->log();
    QVERIFY(log.endsWith('\n'));
    const QStringList said = QString::fromUtf8(client->readAllStandardError()).split('\n').filter(QRegularExpression("^Ozm: "));
    QVERIFY(!said.isEmpty());
    for (const QString& line : said)
        QVERIFY2(log.contains(": " + line.toUtf8() + '\n'), qPrintable(line));
}

void tst_OzmProcess::stoppedBackendStillLetsQuit_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("ozm quit") << "quit";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

// A backend that stopped answering (stopped, its connections still open) keeps
// neither a quit nor a termination from ending the client: the teardown gives
// the backend its time to end and then leaves it.
void tst_OzmProcess::stoppedBackendStillLetsQuit()
{
    QFETCH(QString, way);
    QProcess* client = startLinkedClient();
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
    QVERIFY(ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmProcess, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_OzmProcess.moc"
