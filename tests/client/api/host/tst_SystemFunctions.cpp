/*
 * Tests the client's host functions: the self-check, self-repair through an elevation step, and
 * the login autostart entry kept by XdgAutostart. init gives each test a fresh temporary
 * directory. That directory holds the application folder and, through XDG_CONFIG_HOME, the
 * autostart folder, so entries are written and checked under config/autostart inside it. cleanup
 * restores PATH and XDG_CONFIG_HOME and clears any elevation a test installed. Self-repair is
 * checked twice: once against FakeElevation, which records each request and answers with a preset
 * outcome, and once against a script named pkexec found through PATH.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/Folders.h"
#include "client/api/host/SystemFunctions.h"
#include "client/api/host/platform/fake/FakeElevation.h"
#include "client/api/host/platform/linux/XdgAutostart.h"
#include "tests/support/PrivateNamespaces.h"
#include "tests/support/SmallDisk.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// Registers Elevation::Outcome with the meta-type system so it can be a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(Elevation::Outcome)

class tst_SystemFunctions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selfCheck_data();
    void selfCheck();
    void selfRepair_data();
    void selfRepair();
    void selfRepairThroughPkexec_data();
    void selfRepairThroughPkexec();
    void autostartEntryRoundTrips_data();
    void autostartEntryRoundTrips();
    void autostartEntryOthersMayOnlyRead_data();
    void autostartEntryOthersMayOnlyRead();
    void autostartEntriesOfOthers();
    void autostartEntryOnFullDisk();
    void autostartTakesTheMenuEntry();

private:
    // Replaced in each init; replacing it destroys the previous temporary directory and its
    // contents, so no files carry over between tests or data rows.
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray savedPath;
    QByteArray savedConfigHome;
};

void tst_SystemFunctions::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // Scripts such as ozm_launch are written into this Resources folder, and self-repair asks to
    // run ozm_launch from here.
    Folders::setAppFolder(dir->filePath("Resources"));
    QDir().mkpath(Folders::app_folder);
    savedPath = qgetenv("PATH");
    savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Redirects the user's config home, so every autostart entry lands in dir/config/autostart and
    // not in the real session's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath("config")));
}

void tst_SystemFunctions::cleanup()
{
    // selfRepair installs a FakeElevation that lives on its own stack; clearing it here keeps
    // later tests from reaching a destroyed object.
    ozm::setElevation(nullptr);
    qputenv("PATH", savedPath);
    qputenv("XDG_CONFIG_HOME", savedConfigHome);
}

void tst_SystemFunctions::selfCheck_data()
{
    // The script body for ozm_launch (a null array writes no script), whether the check must pass,
    // and the last message it must log.
    QTest::addColumn<QByteArray>("launcher");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("logged");

    QTest::newRow("sound") << QByteArray("echo 'Self-check completed successfully.'; exit 0") << true
                           << "Self-check result: Self-check completed successfully.\n";
    QTest::newRow("faulty") << QByteArray("echo 'self-check failed because x'; exit 1") << false
                            << "Self-check result: self-check failed because x\n";
    // Without ozm_launch the check fails with its own message instead of relaying script output.
    QTest::newRow("missing") << QByteArray() << false << "Failed to perform self-check operation";
}

void tst_SystemFunctions::selfCheck()
{
    QFETCH(QByteArray, launcher);
    QFETCH(bool, sound);
    QFETCH(QString, logged);
    // QByteArray() is null, so the missing row leaves the folder without a launcher.
    if (!launcher.isNull())
        writeScript(Folders::app_folder + "/ozm_launch", launcher);
    MessageCapture log;
    QCOMPARE(ozm::self_check(), sound);
    QCOMPARE(log.messages().last(), logged);
}

void tst_SystemFunctions::selfRepair_data()
{
    // Each row pairs an elevation outcome with the expected result and the single message
    // self_repair must log.
    QTest::addColumn<Elevation::Outcome>("outcome");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<QString>("logged");

    QTest::newRow("repaired") << Elevation::Outcome{true, 0, "Self-repair completed successfully.\n", ""} << true
                              << "Self repair success: Self-repair completed successfully.\n";
    // Exit code 126 logs a fixed password message in place of the error text.
    QTest::newRow("dialog dismissed")
        << Elevation::Outcome{true, 126, "", "Error executing command as another user: Request dismissed\n"} << false
        << "Self repair failed: The administrator password is required to do this.";
    // Exit code 127 relays the error text, trimmed of its final line break.
    QTest::newRow("not authorised") << Elevation::Outcome{true, 127, "",
                                                          "Error executing command as another user: Not authorized\n"}
                                    << false
                                    << "Self repair failed: Error executing command as another user: Not authorized";
    // A failing code of 1 relays the output text as it is, line break included.
    QTest::newRow("repair failed") << Elevation::Outcome{true, 1, "Critical: Failed to create app data dir: /x\n", ""}
                                   << false << "Self repair failed: Critical: Failed to create app data dir: /x\n";
    // With a false first field the error text is logged unchanged.
    QTest::newRow("no answer") << Elevation::Outcome{false, -1, "", "pkexec got no answer in time"} << false
                               << "Self repair failed: pkexec got no answer in time";
}

void tst_SystemFunctions::selfRepair()
{
    QFETCH(Elevation::Outcome, outcome);
    QFETCH(bool, repaired);
    QFETCH(QString, logged);
    FakeElevation elevation;
    elevation.outcome = outcome;
    // Routes self_repair through the fake; cleanup clears it before the fake goes out of scope.
    ozm::setElevation(&elevation);
    MessageCapture log;

    QCOMPARE(ozm::self_repair(), repaired);
    QCOMPARE(log.messages(), QStringList{logged});
    const QStringList request = {Folders::app_folder + "/ozm_launch", "self-repair"};
    // Every row, failures included, must make exactly one request: ozm_launch from the application
    // folder with the single argument self-repair.
    QCOMPARE(elevation.requests, QList<QStringList>{request});
}

void tst_SystemFunctions::selfRepairThroughPkexec_data()
{
    QTest::addColumn<QByteArray>("pkexec");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<QString>("logged");

    // The stand-in shows what it was asked to run; %1 is the application folder.
    QTest::newRow("repaired") << QByteArray("echo \"$# $1 $2\"; exit 0") << true
                              << "Self repair success: 2 %1/ozm_launch self-repair\n";
    // Exit 126 from the tool gives the same password message as through FakeElevation.
    QTest::newRow("dismissed") << QByteArray("exit 126") << false
                               << "Self repair failed: The administrator password is required to do this.";
    // What the tool writes to standard error is what gets logged, without its line break.
    QTest::newRow("not authorised") << QByteArray("echo 'Not authorized' >&2; exit 127") << false
                                    << "Self repair failed: Not authorized";
    QTest::newRow("no pkexec") << QByteArray() << false << "Self repair failed: pkexec is not installed";
}

void tst_SystemFunctions::selfRepairThroughPkexec()
{
    QFETCH(QByteArray, pkexec);
    QFETCH(bool, repaired);
    QFETCH(QString, logged);
    const QString bin = dir->filePath("bin");
    QDir().mkpath(bin);
    if (!pkexec.isNull())
        writeScript(bin + "/pkexec", pkexec);
    // PATH holds only the bin folder, so the script is the only pkexec that can be found, and the
    // no-pkexec row truly has none.
    qputenv("PATH", QFile::encodeName(bin));
    MessageCapture log;

    QCOMPARE(ozm::self_repair(), repaired);
    // replace() edits logged in place, putting the application folder where the repaired row has
    // %1.
    QCOMPARE(log.messages(), QStringList{logged.replace("%1", Folders::app_folder)});
}

void tst_SystemFunctions::autostartEntryRoundTrips_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("execLine");
    QTest::addColumn<QString>("tryExecLine");

    QTest::newRow("plain") << "/opt/Ozmira/ozm"
                           << R"(Exec="/opt/Ozmira/ozm")"
                           << "TryExec=/opt/Ozmira/ozm";
    // In Exec the path is quoted and each % doubled, since % starts a field code there; TryExec
    // keeps it single.
    QTest::newRow("blank and percent") << "/home/a b/100%/ozm"
                                       << R"(Exec="/home/a b/100%%/ozm")"
                                       << "TryExec=/home/a b/100%/ozm";
    QTest::newRow("quote, backslash, dollar, backtick") << R"(/home/"q"/a\b/$HOME/`x`/ozm)"
                                                        << R"(Exec="/home/\\"q\\"/a\\\\b/\\$HOME/\\`x\\`/ozm")"
                                                        << R"(TryExec=/home/"q"/a\\b/$HOME/`x`/ozm)";
}

void tst_SystemFunctions::autostartEntryRoundTrips()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    QFETCH(QString, tryExecLine);
    const QString entry = dir->filePath("config/autostart/Ozmira.desktop");
    XdgAutostart autostart(executable);
    // A fresh folder holds no entry, so nothing launches at login yet.
    QVERIFY(!autostart.launchesAtLogin());

    autostart.setLaunchAtLogin(true);
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so any extra key or reordered line fails the row.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             "[Desktop Entry]\nType=Application\nName=Ozmira\n" + execLine + "\n" + tryExecLine + "\n");
    // Sessions skip an entry their parser rejects.
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    // Needs desktop-file-validate installed; any output, even a warning, or a non-zero exit fails
    // the row.
    QVERIFY(validate.waitForFinished(30000));
    QCOMPARE(validate.readAll(), QByteArray());
    QCOMPARE(validate.exitCode(), 0);
    QVERIFY(autostart.launchesAtLogin());
    // The match is on the exact program path: the same path with x appended finds no entry.
    QVERIFY(!XdgAutostart(executable + "x").launchesAtLogin());

    autostart.setLaunchAtLogin(false);
    // Switching off deletes the file itself.
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!autostart.launchesAtLogin());
}

void tst_SystemFunctions::autostartEntryOthersMayOnlyRead_data()
{
    // Octal umask values; 0 removes no permission bits, so the mode checked below cannot come from
    // the mask.
    QTest::addColumn<int>("mask");
    QTest::newRow("mask 000") << 0;
    QTest::newRow("mask 002") << 02;
    QTest::newRow("mask 022") << 022;
}

// What runs at the user's login is the user's to change alone, whatever mask
// the client was started with.
void tst_SystemFunctions::autostartEntryOthersMayOnlyRead()
{
    QFETCH(int, mask);
    // umask is process-wide; it is set only around the write and restored before any check, since
    // a failing QCOMPARE returns at once and would leave it changed.
    const mode_t previous = ::umask(mode_t(mask));
    XdgAutostart("/opt/Ozmira/ozm").setLaunchAtLogin(true);
    ::umask(previous);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(dir->filePath("config/autostart/Ozmira.desktop")).constData(), &status), 0);
    // Only the permission bits are kept by 07777; every row must give owner read-write and
    // read-only for group and others.
    QCOMPARE(int(status.st_mode & 07777), 0644);
}

void tst_SystemFunctions::autostartEntriesOfOthers()
{
    const QString folder = dir->filePath("config/autostart/");
    // Names the client but sets Hidden=true, so it must not count as launching.
    writeFile(folder + "hidden.desktop", "[Desktop Entry]\nExec=/opt/Ozmira/ozm\nHidden=true\n");
    writeFile(folder + "other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    // The client's path appears only under a Desktop Action group, which does not count; the main
    // Exec runs another program.
    writeFile(folder + "action.desktop",
              "[Desktop Entry]\nExec=/usr/bin/other\n[Desktop Action x]\nExec=/opt/Ozmira/ozm\n");
    XdgAutostart autostart("/opt/Ozmira/ozm");
    QVERIFY(!autostart.launchesAtLogin());

    // Blanks around = and an extra argument on the Exec line of [Desktop Entry] still count as
    // starting the client.
    writeFile(folder + "copy.desktop", "[Desktop Entry]\nName=Mine\nExec = /opt/Ozmira/ozm --hidden\n");
    QVERIFY(autostart.launchesAtLogin());

    // Off means off: every entry that would start it goes, the hidden one too.
    autostart.setLaunchAtLogin(false);
    // copy.desktop and hidden.desktop are removed, while the entries that start other programs
    // stay; the list comes in name order.
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"action.desktop", "other.desktop"}));
}

// A full disk is a warning, not an empty entry taken for one that starts us.
void tst_SystemFunctions::autostartEntryOnFullDisk()
{
    const QString folder = dir->filePath("config/autostart");
    QVERIFY(QDir().mkpath(folder));
    // A small file system is mounted on the autostart folder and then filled, so writing the entry
    // runs out of space.
    const SmallDisk disk(folder, 16);
    QVERIFY(disk.isMounted());
    QVERIFY(disk.fill());

    // The write must fail with exactly this warning; QtTest also fails the test if the warning
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write .*/Ozmira.desktop$"));
    XdgAutostart("/opt/Ozmira/ozm").setLaunchAtLogin(true);
    // Only the filler is left: no empty or partial Ozmira.desktop remains.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"filler"});
}

// The package's menu entry, copied into autostart as a session's settings copy
// entries there, starts the installed client: the client takes it for its own
// entry, writes over it rather than beside it, and removes it when switched off.
void tst_SystemFunctions::autostartTakesTheMenuEntry()
{
    // Template of the package's menu entry; its @OZM_CLIENT_PROGRAM@ placeholder is replaced below
    // with the installed path.
    QFile menuEntry(OZM_MENU_ENTRY_TEMPLATE);
    QVERIFY(menuEntry.open(QIODevice::ReadOnly));
    const QString installed = OZM_INSTALLED_CLIENT;
    const QString folder = dir->filePath("config/autostart/");
    // completeBaseName drops only the last suffix, so a template named x.desktop.in is copied as
    // x.desktop.
    const QString name = QFileInfo(menuEntry.fileName()).completeBaseName();
    writeFile(folder + name,
              QString::fromUtf8(menuEntry.readAll()).replace("@OZM_CLIENT_PROGRAM@", installed).toUtf8());
    XdgAutostart autostart(installed);
    QVERIFY(autostart.launchesAtLogin());

    autostart.setLaunchAtLogin(true);
    // Switching on writes over the copied entry: the folder still holds that one file, with no
    // Ozmira.desktop beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name});
    autostart.setLaunchAtLogin(false);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

OZM_NAMESPACE_TEST_MAIN(tst_SystemFunctions, PrivateNamespaces::Options())
#include "tst_SystemFunctions.moc"
