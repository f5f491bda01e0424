/*
 * Exercises SingleInstance. The first claim for an Id becomes the instance, later claims see
 * Running, and sendMessage hands text to the instance's messageReceived signal. init gives each
 * case a fresh temporary folder and a small private disk mounted at SingleInstance::RuntimeRoot
 * holding a 0700 per-user folder. It also points XDG_RUNTIME_DIR, XDG_DATA_HOME and TMPDIR into
 * that temporary folder. cleanup unmounts the disk and restores those variables. Messages go
 * through sendAside, which sends from a worker thread while this thread, where the instance
 * listens, keeps processing events.
 */
#include "client/api/host/SingleInstance.h"
#include "shared/AppConstants.h"
#include "tests/support/PrivateNamespaces.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString Id = QStringLiteral("{test-instance}");

int modeOf(const QString& path)
{
    struct stat st = {};
    // Returns the permission and special bits (the low twelve bits of st_mode), or -1 when stat
    // fails, so a missing folder never matches 0700.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString usersRuntimeFolder()
{
    // The user's folder under the private runtime root, named by the numeric uid.
    return SingleInstance::RuntimeRoot + "/" + QString::number(::getuid());
}

QString lockPath()
{
    // The lock lives in lockFolder, which is separate from the socket folder.
    return SingleInstance::lockFolder() + "/" + Id + ".lock";
}

qint64 deadPid()
{
    // Gives a pid to write into a lock as a dead owner: the pid of /bin/true after it ended, or
    // 999999 when QProcess reports none.
    QProcess dead;
    dead.start("/bin/true", QStringList());
    dead.waitForFinished();
    return dead.processId() > 0 ? dead.processId() : 999999;
}

// What the variables hold now; an unset one holds nothing.
QList<std::optional<QByteArray>> valuesOf(const QByteArrayList& names)
{
    QList<std::optional<QByteArray>> values;
    for (const QByteArray& name : names)
        values << (qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    return values;
}

} // namespace

// One instance per user, found in one private folder whatever the environment
// says, and the messages a later start hands it.
class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void folderIsTheUsersRuntimeFolderWhateverTheEnvironment_data();
    void folderIsTheUsersRuntimeFolderWhateverTheEnvironment();
    void folderFallsBackToDataFolder_data();
    void folderFallsBackToDataFolder();
    void runtimeFolderComingOrGoingKeepsOneInstance_data();
    void runtimeFolderComingOrGoingKeepsOneInstance();
    void secondIsTold();
    void message_data();
    void message();
    void oversizedMessageIsRefused();
    void noInstanceNoAcknowledgement();
    void heldLockWithoutListenerIsNoDelivery();
    void leftoverLockNeverKeepsTheStartOut_data();
    void leftoverLockNeverKeepsTheStartOut();
    void lookingNeverKeepsAStartOut();
    void lockThatCannotBeHadIsNoInstance();
    void quittingInstanceTakesNoMessage();
    void waitForEndIsForTheInstanceAsked_data();
    void waitForEndIsForTheInstanceAsked();

private:
    // Sends from another thread while this one serves, as a second process would.
    SingleInstance::Delivery sendAside(const QString& message);
    // An empty name unsets XDG_RUNTIME_DIR. Any other name points it at that subfolder of the
    // case's folder, which this method does not create.
    void setRuntime(const QByteArray& name);

    // The run's own temporary folder and variables, given back after each case:
    // a case points them into its folder, which goes with the case.
    const QString runTemporaryFolder = QDir::tempPath();
    const QByteArrayList pointedVariables{"TMPDIR", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    // This is read once, when the test object is built and before any init, so cleanup restores
    // the run's own values, not a previous case's. It must stay declared after pointedVariables,
    // which it reads during construction.
    const QList<std::optional<QByteArray>> runVariables = valuesOf(pointedVariables);

    // Replaced in each init, which removes the previous case's folder at that point.
    std::unique_ptr<QTemporaryDir> dir;
    // The system's folder of runtime folders, private to this test.
    std::unique_ptr<SmallDisk> runtimeRoot;
};

void tst_SingleInstance::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // The case's folder must sit directly in the run's temp folder. This holds only if cleanup
    // restored TMPDIR after the previous case, which pointed it into a folder that is now removed.
    QCOMPARE(QFileInfo(dir->path()).path(), runTemporaryFolder);
    runtimeRoot = std::make_unique<SmallDisk>(SingleInstance::RuntimeRoot, 1024);
    QVERIFY(runtimeRoot->isMounted());
    // A folder owned by the user with mode 0700 is the layout that claim accepts as the runtime
    // folder; folderFallsBackToDataFolder spoils it in a different way for each row.
    QVERIFY(QDir().mkdir(usersRuntimeFolder()));
    QVERIFY(QFile::setPermissions(usersRuntimeFolder(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(QDir(dir->path()).mkpath("run"));
    setRuntime("run");
    // Neither data nor tmp is created here; claim makes the lock folder under data itself.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->filePath("data")));
    qputenv("TMPDIR", QFile::encodeName(dir->filePath("tmp")));
}

void tst_SingleInstance::cleanup()
{
    // Unmounting first drops whatever a case left in the runtime root. Variables that were unset
    // at the start are unset again instead of being set empty.
    runtimeRoot.reset();
    for (int i = 0; i < runVariables.size(); ++i) {
        if (runVariables.at(i))
            qputenv(pointedVariables.at(i), *runVariables.at(i));
        else
            qunsetenv(pointedVariables.at(i));
    }
}

void tst_SingleInstance::setRuntime(const QByteArray& name)
{
    if (name.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->filePath(QString::fromLatin1(name))));
}

SingleInstance::Delivery tst_SingleInstance::sendAside(const QString& message)
{
    SingleInstance sender(Id);
    // sendMessage blocks on the worker thread. The polling loop lets the instance on this thread
    // accept and read the connection; without it, the send could only time out.
    QFuture<SingleInstance::Delivery> sent = QtConcurrent::run([&] { return sender.sendMessage(message, 5000); });
    while (!sent.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return sent.result();
}

void tst_SingleInstance::folderIsTheUsersRuntimeFolderWhateverTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("firstRuntime");
    QTest::addColumn<QByteArray>("secondRuntime");
    QTest::addColumn<QByteArray>("secondTemporary");

    // Each row gives the two starts different runtime variables or temp folders, and the second
    // must still find the first.
    QTest::newRow("same environment") << QByteArray("run") << QByteArray("run") << QByteArray("tmp");
    QTest::newRow("second without a runtime variable") << QByteArray("run") << QByteArray() << QByteArray("tmp");
    QTest::newRow("first without a runtime variable") << QByteArray() << QByteArray("run") << QByteArray("tmp");
    QTest::newRow("another runtime variable") << QByteArray("run") << QByteArray("other") << QByteArray("tmp");
    QTest::newRow("another temporary folder") << QByteArray("run") << QByteArray("run") << QByteArray("elsewhere");
}

void tst_SingleInstance::folderIsTheUsersRuntimeFolderWhateverTheEnvironment()
{
    QFETCH(QByteArray, firstRuntime);
    QFETCH(QByteArray, secondRuntime);
    QFETCH(QByteArray, secondTemporary);

    setRuntime(firstRuntime);
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    // The socket folder ignores XDG_RUNTIME_DIR: it is the uid folder under RuntimeRoot plus the
    // application name, made 0700. The lock goes under XDG_DATA_HOME.
    const QString folder = usersRuntimeFolder() + "/" + gApplicationName;
    QCOMPARE(SingleInstance::socketFolder(), folder);
    QCOMPARE(modeOf(folder), 0700);
    QVERIFY(QFile::exists(folder + "/" + Id + ".socket"));
    QCOMPARE(SingleInstance::lockFolder(), dir->filePath("data/") + gApplicationName);
    QVERIFY(QFile::exists(lockPath()));

    setRuntime(secondRuntime);
    // TMPDIR changes too, so neither the socket nor the lock may depend on it.
    qputenv("TMPDIR", QFile::encodeName(dir->filePath(QString::fromLatin1(secondTemporary))));
    SingleInstance second(Id);
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QCOMPARE(sendAside("quit"), SingleInstance::Delivery::Taken);
    QTRY_COMPARE(received.count(), 1);
}

void tst_SingleInstance::folderFallsBackToDataFolder_data()
{
    QTest::addColumn<QString>("runtimeFolder");
    QTest::newRow("none") << "none";
    QTest::newRow("another user's") << "foreign";
    QTest::newRow("writable by others") << "open";
    QTest::newRow("a link") << "link";
}

// Only a folder the user alone controls holds the socket; anything else there
// and the data folder is the place, for every start alike.
void tst_SingleInstance::folderFallsBackToDataFolder()
{
    QFETCH(QString, runtimeFolder);
    const QByteArray path = QFile::encodeName(usersRuntimeFolder());
    if (runtimeFolder == "none") {
        QVERIFY(QDir().rmdir(usersRuntimeFolder()));
    } else if (runtimeFolder == "foreign") {
        // Gives the folder an owner other than the current user.
        QCOMPARE(::chown(path.constData(), ::getuid() + 1, ::getgid()), 0);
    } else if (runtimeFolder == "open") {
        QCOMPARE(::chmod(path.constData(), 0777), 0);
    } else {
        QVERIFY(QDir().rmdir(usersRuntimeFolder()));
        // A symbolic link to a folder the user does own still does not count.
        QVERIFY(QFile::link(dir->filePath("run"), usersRuntimeFolder()));
    }
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    QCOMPARE(SingleInstance::socketFolder(), dir->filePath("data/") + gApplicationName);
    QCOMPARE(modeOf(SingleInstance::socketFolder()), 0700);

    // The second start has no runtime variable and must arrive at the same data folder, so both
    // starts meet on one socket.
    setRuntime(QByteArray());
    SingleInstance second(Id);
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
}

void tst_SingleInstance::runtimeFolderComingOrGoingKeepsOneInstance_data()
{
    QTest::addColumn<bool>("atFirstStart");
    QTest::newRow("made after the first start (a graphical login)") << false;
    QTest::newRow("gone under the instance (a session's logout)") << true;
}

// The system makes and removes the user's runtime folder as sessions come and
// go; a later start still finds the instance and hands it its message.
void tst_SingleInstance::runtimeFolderComingOrGoingKeepsOneInstance()
{
    QFETCH(bool, atFirstStart);
    // Without the folder at the first start, the instance serves from the data folder; the folder
    // appears afterwards, yet the second start must still reach the first.
    if (!atFirstStart)
        QVERIFY(QDir().rmdir(usersRuntimeFolder()));
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    // With atFirstStart, the folder and the socket inside it are removed while the instance still
    // runs.
    if (atFirstStart)
        QVERIFY(QDir(usersRuntimeFolder()).removeRecursively());
    else
        QVERIFY(QDir().mkdir(usersRuntimeFolder()));

    SingleInstance second(Id);
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QCOMPARE(sendAside("quit"), SingleInstance::Delivery::Taken);
    QTRY_COMPARE(received.count(), 1);
}

void tst_SingleInstance::secondIsTold()
{
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    // Claiming twice on the same object stays Instance; another object with the same Id sees
    // Running.
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    SingleInstance second(Id);
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
}

void tst_SingleInstance::message_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString();
    QTest::newRow("quit") << "quit";
    QTest::newRow("not Latin-1") << QString::fromUtf8("Grüße ✓");
    // Exactly MaxMessageBytes one-byte characters, the largest message accepted;
    // oversizedMessageIsRefused sends one more.
    QTest::newRow("largest") << QString(int(SingleInstance::MaxMessageBytes), QLatin1Char('x'));
}

void tst_SingleInstance::message()
{
    QFETCH(QString, message);
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QCOMPARE(sendAside(message), SingleInstance::Delivery::Taken);
    QTRY_COMPARE(received.count(), 1);
    // The signal's argument carries the text unchanged, including the empty and non-Latin-1 rows.
    QCOMPARE(received.first().first().toString(), message);
}

void tst_SingleInstance::oversizedMessageIsRefused()
{
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    QCOMPARE(sendAside(QString(int(SingleInstance::MaxMessageBytes) + 1, QLatin1Char('x'))),
             SingleInstance::Delivery::NotTaken);
    QCOMPARE(received.count(), 0);
    // The instance still serves the next start.
    QCOMPARE(sendAside("after"), SingleInstance::Delivery::Taken);
    QTRY_COMPARE(received.count(), 1);
}

void tst_SingleInstance::noInstanceNoAcknowledgement()
{
    SingleInstance lone(Id);
    // With no instance claimed anywhere, the send reports Gone.
    QCOMPARE(lone.sendMessage("quit", 5000), SingleInstance::Delivery::Gone);
}

// A holder that never listens (hung, or stopped) takes no message: the sender
// says so once its time is up.
void tst_SingleInstance::heldLockWithoutListenerIsNoDelivery()
{
    QVERIFY(QDir().mkpath(SingleInstance::lockFolder()));
    const int held = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Holds the lock as an instance would, with an open file description lock on the whole file
    // (l_start and l_len zero), but with no socket listening.
    QCOMPARE(::fcntl(held, F_OFD_SETLK, &whole), 0);
    SingleInstance second(Id);
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
    // The held lock makes claim report Running, yet nothing accepts the connection, so the send
    // gives NotTaken once its 300 ms are up.
    QCOMPARE(second.sendMessage("quit", 300), SingleInstance::Delivery::NotTaken);
    ::close(held);
    // Closing the descriptor releases the lock, so the same object now becomes the instance.
    QCOMPARE(second.claim(), SingleInstance::Claim::Instance);
}

void tst_SingleInstance::leftoverLockNeverKeepsTheStartOut_data()
{
    QTest::addColumn<QByteArray>("lock");
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());

    // The rows give the lock pid, application name and host lines, or content that is spoiled; in
    // every case claim must still win.
    QTest::newRow("a killed instance's") << QByteArray::number(deadPid()) + "\n" + app + "\n" + host + "\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unparsable") << QByteArray("\x01\x02 not a lock at all\n");
    QTest::newRow("cut short") << QByteArray::number(deadPid()).left(2);
    // Rows with a live pid under another host name, or pid 1 under another program's name on this
    // host, show that a live pid alone does not keep the start out.
    QTest::newRow("another host's, a live process") << ownPid + "\n" + app + "\nrenamed-machine\n";
    QTest::newRow("this host's, a live process of another program") << QByteArray("1\ninit\n") + host + "\n";
    // Marks that an empty folder, not a file, is made at the lock path.
    QTest::newRow("a folder in its place") << QByteArray("<folder>");
}

// Whatever a dead instance, a crash, a full disk or another machine left in the
// lock, the next start becomes the instance and takes messages.
void tst_SingleInstance::leftoverLockNeverKeepsTheStartOut()
{
    QFETCH(QByteArray, lock);
    QVERIFY(QDir().mkpath(SingleInstance::lockFolder()));
    if (lock == "<folder>") {
        QVERIFY(QDir().mkdir(lockPath()));
    } else {
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lock);
    }
    // A plain file sits where the socket goes, so claim has to replace it before it can listen.
    QVERIFY(QDir().mkpath(SingleInstance::socketFolder()));
    QFile staleSocket(SingleInstance::socketFolder() + "/" + Id + ".socket");
    QVERIFY(staleSocket.open(QIODevice::WriteOnly));
    staleSocket.close();

    SingleInstance next(Id);
    QCOMPARE(next.claim(), SingleInstance::Claim::Instance);
    QSignalSpy received(&next, &SingleInstance::messageReceived);
    QCOMPARE(sendAside("QUIT"), SingleInstance::Delivery::Taken);
    QTRY_COMPARE(received.count(), 1);
    // A later start sees Running, so the lock the new instance took really holds.
    SingleInstance later(Id);
    QCOMPARE(later.claim(), SingleInstance::Claim::Running);
}

// "ozm quit" and a sender waiting for a listener look at the lock over and over;
// a start in the same instant must still become the instance.
void tst_SingleInstance::lookingNeverKeepsAStartOut()
{
    QVERIFY(QDir().mkpath(SingleInstance::lockFolder()));
    std::atomic<bool> done{false};
    // A worker calls instanceExists in a tight loop while the main thread claims over and over.
    QFuture<int> looks = QtConcurrent::run([&] {
        const SingleInstance onlooker(Id);
        int seen = 0;
        while (!done)
            seen += onlooker.instanceExists();
        return seen;
    });
    // The guard stops and joins the worker on every way out, including a failed QVERIFY that
    // returns early.
    const auto stopLooking = qScopeGuard([&] {
        done = true;
        looks.waitForFinished();
    });
    // There are 2000 rounds, and each instance is destroyed at the end of its round, freeing the
    // lock for the next. No claim may lose to a look made in the same instant.
    for (int start = 0; start < 2000; ++start) {
        SingleInstance instance(Id);
        QVERIFY2(instance.claim() == SingleInstance::Claim::Instance,
                 qPrintable(QStringLiteral("start %1 was kept out").arg(start)));
    }
    SingleInstance instance(Id);
    // Before the claim, instanceExists is false, so neither looking nor the destroyed instances
    // left the lock held.
    QVERIFY(!SingleInstance(Id).instanceExists());
    QCOMPARE(instance.claim(), SingleInstance::Claim::Instance);
    // Once the claim is made, the same question answers true.
    QVERIFY(SingleInstance(Id).instanceExists());
}

// A folder with something in it where the lock belongs: no start can tell
// whether another runs, so none becomes the instance, and each says why.
void tst_SingleInstance::lockThatCannotBeHadIsNoInstance()
{
    // A folder with contents, unlike the empty one in leftoverLockNeverKeepsTheStartOut, is kept.
    // Claim gives NoLock with the open error text and makes no socket.
    QVERIFY(QDir().mkpath(lockPath() + "/kept"));
    // Two rounds show that a failed claim leaves nothing behind that changes the next one.
    for (int start = 0; start < 2; ++start) {
        SingleInstance instance(Id);
        QCOMPARE(instance.claim(), SingleInstance::Claim::NoLock);
        QCOMPARE(instance.problem(), "cannot open the lock " + lockPath() + ": Is a directory");
        QVERIFY(!QFile::exists(SingleInstance::socketFolder() + "/" + Id + ".socket"));
    }
}

// Once the instance quits, every start learns that it is going, and nothing
// it sends is handed on.
void tst_SingleInstance::quittingInstanceTakesNoMessage()
{
    SingleInstance first(Id);
    QCOMPARE(first.claim(), SingleInstance::Claim::Instance);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    connect(&first, &SingleInstance::messageReceived, &first, [&first](const QString& message) {
        if (message == "quit")
            first.setQuitting();
    });
    QCOMPARE(sendAside("quit"), SingleInstance::Delivery::Taken);
    // After that, even an empty message gets Gone and no signal, so the count stays at the single
    // quit.
    QCOMPARE(sendAside(QString()), SingleInstance::Delivery::Gone);
    QCOMPARE(sendAside("status"), SingleInstance::Delivery::Gone);
    QCOMPARE(received.count(), 1);
}

void tst_SingleInstance::waitForEndIsForTheInstanceAsked_data()
{
    QTest::addColumn<bool>("ends");
    QTest::newRow("ends, and a successor takes the lock at once") << true;
    QTest::newRow("runs on") << false;
}

// The instance asked ends and another takes the lock the moment it is free, as
// a start made meanwhile does: the wait ends with the instance asked. One that
// runs on is waited for up to the limit.
void tst_SingleInstance::waitForEndIsForTheInstanceAsked()
{
    QFETCH(bool, ends);
    auto first = std::make_unique<SingleInstance>(Id);
    QCOMPARE(first->claim(), SingleInstance::Claim::Instance);
    QSignalSpy received(first.get(), &SingleInstance::messageReceived);
    // With 60000 ms when the instance ends, finishing in under half the limit shows the wait
    // stopped because the instance ended, not because of the limit. With 500 ms, a running
    // instance is waited for the whole limit.
    const int limitMs = ends ? 60000 : 500;
    SingleInstance sender(Id);
    QElapsedTimer clock;
    clock.start();
    QFuture<SingleInstance::Delivery> sent =
        QtConcurrent::run([&] { return sender.sendMessageAndWaitForEnd(QStringLiteral("quit"), 5000, limitMs); });
    QTRY_COMPARE(received.count(), 1);
    // successor exists before first is destroyed and claims right after, taking the lock the
    // moment it is free.
    SingleInstance successor(Id);
    if (ends) {
        first.reset();
        QCOMPARE(successor.claim(), SingleInstance::Claim::Instance);
    }
    while (!sent.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Gone when the instance asked has ended, even though a successor now holds the lock; Taken
    // when it still ran at the limit.
    QCOMPARE(sent.result(), ends ? SingleInstance::Delivery::Gone : SingleInstance::Delivery::Taken);
    QVERIFY2(ends ? clock.elapsed() < limitMs / 2 : clock.elapsed() >= limitMs,
             qPrintable(QString::number(clock.elapsed())));
}

OZM_NAMESPACE_TEST_MAIN(tst_SingleInstance, PrivateNamespaces::Options())
#include "tst_SingleInstance.moc"
