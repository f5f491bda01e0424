#include "tests/client/app/ClientInstallation.h"

#include "tests/support/PrivateNamespaces.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {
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
} // namespace

// The client's first start on an account, in a private installation, home and
// runtime folder inside namespaces of the test's own: the data folder it makes or
// finds, and the account store it reads.
class tst_OzmFirstStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void quitWithoutClientSaysSoAndTouchesNothing();
    void firstStart_data();
    void firstStart();
    void firstStartOnAFreshAccountLogs();
    void damagedAccountStoreKeepsWhatItCan_data();
    void damagedAccountStoreKeepsWhatItCan();
    void accountStoreOutOfReachIsToldAndKept();
    void dataFolder_data();
    void dataFolder();

private:
    std::unique_ptr<ClientInstallation> installation;
};

void tst_OzmFirstStart::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    installation = std::make_unique<ClientInstallation>();
    QVERIFY(installation->makeUsersRuntimeFolder());
}

void tst_OzmFirstStart::cleanup()
{
    installation.reset();
}

void tst_OzmFirstStart::quitWithoutClientSaysSoAndTouchesNothing()
{
    QProcessEnvironment noDisplay = installation->environment();
    noDisplay.remove("QT_QPA_PLATFORM");
    QByteArray errors;
    QCOMPARE(installation->run({"quit"}, noDisplay, &errors), 0);
    QVERIFY2(errors.contains("No Ozmira client is running."), errors.constData());
    QVERIFY(!QFile::exists(installation->logPath()));
}

void tst_OzmFirstStart::firstStart_data()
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
void tst_OzmFirstStart::firstStart()
{
    QFETCH(QStringList, arguments);
    QVERIFY(QDir(installation->dataFolder()).removeRecursively());
    QProcess* client = installation->start(arguments);
    QVERIFY(installation->waitForLog(ClientInstallation::Linked));
    QCOMPARE(client->state(), QProcess::Running);
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(QFile::exists(installation->logPath()));
    QCOMPARE(openToOthers(installation->dataFolder()), QStringList());
}

// A home with nothing in it yet: the client makes its data folder, the user's
// alone, and its log has the start from the first line on.
void tst_OzmFirstStart::firstStartOnAFreshAccountLogs()
{
    QVERIFY(QDir(installation->home()).removeRecursively());
    QVERIFY(QDir().mkpath(installation->home()));
    QProcess* client = installation->start({});
    QVERIFY(installation->waitForLog(ClientInstallation::Linked));
    QVERIFY(installation->log().contains("Ozm: starting backend process:"));
    QCOMPARE(QFile::permissions(installation->dataFolder()) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmFirstStart::damagedAccountStoreKeepsWhatItCan_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QStringList>("kept");

    const QByteArray header = QByteArray::fromHex("27921fd4 00000001 00000001");
    const QByteArray own = qtString("MAC-OZM");
    QTest::newRow("password length damaged") << header + own + qtString("a@b.example") + QByteArray::fromHex("7ffffffe")
            + qtString("secret") << QStringList{"a@b.example"};
    QTest::newRow("cut inside the serial") << header + own + qtString("a@b.example") + qtString("Pw0rd")
            + qtString("serial").chopped(3) << QStringList{"a@b.example", "Pw0rd"};
    QTest::newRow("not a store") << QByteArray("not a store at all") << QStringList();
}

// The client starts on a damaged account store: the file goes aside whole, and
// the new one keeps what was read before the damage.
void tst_OzmFirstStart::damagedAccountStoreKeepsWhatItCan()
{
    QFETCH(QByteArray, store);
    QFETCH(QStringList, kept);
    const QString path = installation->dataFolder() + "/configuration.data";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(store);
    file.close();

    QProcess* client = installation->startLinked();
    QVERIFY(client);
    QVERIFY(installation->waitForLog("Storage file moved aside to"));
    QFile aside(path + ".unreadable");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), store);
    // The new store follows the move.
    QVERIFY(QTest::qWaitFor([&] { return file.exists(); }, ClientInstallation::ProcessEndMs));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    for (const QString& field : kept)
        QVERIFY2(now.contains(qtString(field).mid(4)), qPrintable(field));
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitCode(), 0);
}

// A folder in the account store's place: the client says it cannot read the
// store, keeps it aside and starts signed out with a new one.
void tst_OzmFirstStart::accountStoreOutOfReachIsToldAndKept()
{
    const QString path = installation->dataFolder() + "/configuration.data";
    QVERIFY(QDir().mkpath(path + "/kept"));
    QProcess* client = installation->startLinked();
    QVERIFY(client);
    QVERIFY(installation->waitForLog("ERROR Storage file cannot be read: " + QFile::encodeName(path)));
    // The store is told unreadable before it is moved aside.
    QVERIFY(installation->waitForLog("Storage file moved aside to"));
    QVERIFY(QFileInfo::exists(path + ".unreadable/kept"));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).isFile(); }, ClientInstallation::ProcessEndMs));
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitCode(), 0);
}

void tst_OzmFirstStart::dataFolder_data()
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
void tst_OzmFirstStart::dataFolder()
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
        QVERIFY(installation->waitForLog(ClientInstallation::Linked));
    } else {
        QVERIFY(installation->waitForLog("Ozm: Error connection - backend service reject connection."));
        const QByteArray log = installation->log();
        QVERIFY(log.contains("[S] BackendService: handshake refused: " + refusal));
        QVERIFY(log.contains("ERROR Ozm: backend service refused the client: " + refusal
                             + " - data folder: " + QFile::encodeName(folder)));
    }
    QCOMPARE(installation->run({"quit"}), 0);
    QVERIFY(ClientInstallation::ended(client));
    QCOMPARE(client->exitCode(), 0);
}

OZM_NAMESPACE_TEST_MAIN(tst_OzmFirstStart, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_OzmFirstStart.moc"
