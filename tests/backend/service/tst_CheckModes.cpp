/*
 * Tests a set-uid launcher's self-check and self-repair commands on a throwaway installation in a
 * temporary tree. InstallTree lays out the app folder, a home with its data folder, a folder of
 * root's and a decoy folder, and repair() sets a sound installation's owners and modes; init()
 * builds a fresh tree before each test function and data row. launch() runs the launcher as the
 * test's own user, which must be root for the chown calls, or through setpriv as uid 65534, and
 * gathers a Run. Cases break one property and expect a report, a repair and a clean check; others
 * plant links, mimic pkexec or pass hostile variables.
 */
#include "tests/support/PrivateNamespaces.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The uid and gid that the user side of every case runs as; it matches the setpriv arguments and
// the 65534 literals below.
const uid_t Nobody = 65534;
// Sentinel for set(): a uid, gid or mode of -1 is left unchanged. When only one id is Keep, chown
// still receives (uid_t)-1 or (gid_t)-1, which chown also treats as no change.
const int Keep = -1;

// True only on exit code 0; QProcess::execute returns -2 when the program cannot start and -1 when
// it crashes, so both count as failure.
bool runTool(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// An installed application folder, a user's home and data folder, in a temporary
// tree that the user nobody can walk through.
class InstallTree
{
public:
    // The root folder is opened to 0755 so uid 65534 can walk into home and app; the copied
    // launcher and the empty scripts start out owned by the test's user and get their real owners
    // and modes from repair().
    InstallTree()
    {
        chmod(QFile::encodeName(root.path()).constData(), 0755);
        QDir(root.path()).mkpath("app");
        QDir(root.path()).mkpath("evil");
        QDir(root.path()).mkpath("root");
        // Copies the launcher under test next to the helper scripts it is checked with.
        QFile::copy(QStringLiteral(OZM_LAUNCH), launcher());
        writeScript(app("openvpn"));
        writeScript(app("vpn-up-mac"));
        writeScript(app("vpn-down-mac.sh"));
        // Found on the caller's PATH, it would leave a mark if the backend ever ran
        // a tool by its bare name.
        writeScript(evil("chown"), "touch " + evil("chown-was-run") + "\n");
        repair();
    }

    QString app(const QString& name) const { return root.filePath("app/" + name); }
    QString launcher() const { return app("ozm_launch"); }
    QString evil(const QString& name) const { return root.filePath("evil/" + name); }
    QString home() const { return root.filePath("home"); }
    QString rootHome() const { return root.filePath("root"); }
    // launch() removes XDG_DATA_HOME and sets HOME to home(), so this is where the launcher is
    // expected to keep its data folder.
    QString dataFolder() const { return home() + "/.local/share/Ozmira"; }

    // Maps a data row's file name: "data" is the data folder, "app" the app folder itself,
    // anything else a file inside it, e.g. "openvpn" becomes <root>/app/openvpn.
    QString path(const QString& name) const
    {
        if (name == "data")
            return dataFolder();
        return name == "app" ? root.filePath("app") : app(name);
    }

    // Brings every file back to what a sound installation has.
    void repair()
    {
        // The data folder is made first so that the recursive chown after it hands it, and .local
        // and .local/share on the way, to 65534:65534.
        QDir().mkpath(dataFolder());
        runTool("/usr/bin/chown", {"-R", "65534:65534", home()});
        chmod(QFile::encodeName(home()).constData(), 0755);
        chmod(QFile::encodeName(dataFolder()).constData(), 0700);
        // The app folder and helpers go to root:root 0755; the launcher gets 04755 last so that it
        // runs set-uid root.
        for (const QString& name : {path("app"), app("openvpn"), app("vpn-up-mac"), app("vpn-down-mac.sh")})
            set(name, 0, 0, 0755);
        set(launcher(), 0, 0, 04755);
    }

    // Applies one fault: set(launcher, Keep, Keep, 0755) only clears the set-uid bit, set(app,
    // 65534, 0, Keep) only changes the owner. A failed QVERIFY returns from set() alone, so the
    // calling test goes on after recording it.
    static void set(const QString& path, int uid, int gid, int mode)
    {
        const QByteArray file = QFile::encodeName(path);
        if (uid != Keep || gid != Keep)
            QVERIFY(chown(file.constData(), uid_t(uid), gid_t(gid)) == 0);
        // chown drops the set-id bits, so the mode comes last.
        if (mode != Keep)
            QVERIFY(chmod(file.constData(), mode_t(mode)) == 0);
    }

    // With stat failing, the zero-initialised struct yields uid 0.
    static uid_t ownerOf(const QString& path)
    {
        struct stat st = {};
        stat(QFile::encodeName(path).constData(), &st);
        return st.st_uid;
    }

private:
    // Writes a #!/bin/sh header followed by body; the file is closed when QFile goes out of scope,
    // and its mode comes from repair().
    static void writeScript(const QString& path, const QString& body = QString())
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8());
    }

    QTemporaryDir root;
};

// Outcome of one launch: exitCode stays -2 when the launcher does not finish within 30 s and
// becomes -3 on a crash, values apart from the launcher's own 0, 1 and 255.
struct Run
{
    int exitCode = -2;
    QString out;
    QString err;
};

} // namespace

class tst_CheckModes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void soundInstallationPasses();
    void faultIsReportedAndRepaired_data();
    void faultIsReportedAndRepaired();
    void checkByRootRepairsItself();
    void repairCreatesDataFolderForTheUser();
    void repairThroughPkexecServesTheCaller();
    void repairHandsOverNothingBehindALink_data();
    void repairHandsOverNothingBehindALink();
    void refusedCommand_data();
    void refusedCommand();
    void setuidRunIgnoresCallersEnvironment();
    void checkLendsNoGroupOfRoot();

private:
    Run launch(const QString& command, bool asNobody, const QProcessEnvironment& extra = {}) const;

    // Rebuilt by init() before every test function and every data row, so no fault carries over
    // from one case to the next.
    std::unique_ptr<InstallTree> tree;
};

void tst_CheckModes::init()
{
    tree = std::make_unique<InstallTree>();
}

// Values in extra are inserted last and override the rest; with PKEXEC_UID among them the base
// environment is dropped, leaving only extra plus, for a nobody run, ASAN_OPTIONS.
Run tst_CheckModes::launch(const QString& command, bool asNobody, const QProcessEnvironment& extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", tree->home());
    env.insert("PATH", tree->evil("") + ":/usr/bin:/bin");
    // pkexec hands over nothing of the caller's but what it names itself.
    if (extra.contains("PKEXEC_UID"))
        env = QProcessEnvironment();
    // A set-uid process cannot be traced, and the leak checker needs to trace it.
    if (asNobody)
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tree->home());
    // setpriv switches real and effective ids to 65534 and drops supplementary groups before exec,
    // so only the launcher's set-uid bit gives it root, as when a user starts it.
    if (asNobody)
        process.start("/usr/bin/setpriv",
                      {"--reuid=65534", "--regid=65534", "--clear-groups", "--", tree->launcher(), command});
    else
        process.start(tree->launcher(), {command});
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    // A crash maps to -3, since Qt gives the exit code a meaning only on a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void tst_CheckModes::soundInstallationPasses()
{
    const Run run = launch("self-check", true);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.endsWith("Self-check completed successfully.\n"), qPrintable(run.out));
    QVERIFY(!run.out.contains("self-check failed because"));
}

// Each row breaks one property of one file, with Keep for what stays as repair() left it, and
// gives the tail of the line self-check prints. Reported modes include the file-type bits: 04775
// on the launcher reads 0104775, 0775 on the app folder reads 040775.
void tst_CheckModes::faultIsReportedAndRepaired_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("uid");
    QTest::addColumn<int>("gid");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");

    QTest::newRow("launcher not root's") << "ozm_launch" << 65534 << 0 << Keep
                                         << "is not owned by root. Expected uid 0, got uid 65534";
    // The chown to gid 65534 clears the set-uid bit, so the row puts 04755 back to leave the group
    // as the only fault.
    QTest::newRow("launcher not in root's group")
        << "ozm_launch" << 0 << 65534 << 04755 << "is not group wheel. Expected gid 0, got gid 65534";
    QTest::newRow("launcher group-writable")
        << "ozm_launch" << Keep << Keep << 04775 << "is group-writable. Got file permissions 0104775";
    QTest::newRow("launcher world-writable")
        << "ozm_launch" << Keep << Keep << 04757 << "is world-writable. Got file permissions 0104757";
    QTest::newRow("launcher not set-id") << "ozm_launch" << Keep << Keep << 0755
                                         << "is not suid. Got file mode 0100755";
    // Both set-gid rows are reported as not executable, whether set-uid is present too (06755) or
    // not (02755).
    QTest::newRow("launcher set-gid too")
        << "ozm_launch" << Keep << Keep << 06755 << "is not executable. Got file mode 0106755";
    QTest::newRow("launcher set-gid only")
        << "ozm_launch" << Keep << Keep << 02755 << "is not executable. Got file mode 0102755";
    QTest::newRow("openvpn mode") << "openvpn" << Keep << Keep << 0775
                                  << "has wrong permissions. Got file mode 0100775";
    QTest::newRow("openvpn not root's") << "openvpn" << 65534 << 65534 << 0755
                                        << "is not owned by root. Expected uid 0, got uid 65534";
    QTest::newRow("up script not root's")
        << "vpn-up-mac" << 65534 << 0 << 0755 << "is not owned by root. Expected uid 0, got uid 65534";
    QTest::newRow("down script group-writable")
        << "vpn-down-mac.sh" << Keep << Keep << 0775 << "is group-writable. Got file permissions 0100775";
    QTest::newRow("up script world-writable")
        << "vpn-up-mac" << Keep << Keep << 0757 << "is world-writable. Got file permissions 0100757";
    QTest::newRow("app folder not root's")
        << "app" << 65534 << 0 << Keep << "is not owned by root. Expected uid 0, got uid 65534";
    QTest::newRow("app folder group-writable")
        << "app" << Keep << Keep << 0775 << "is group-writable. Got file permissions 040775";
    QTest::newRow("data folder not the user's")
        << "data" << 0 << 0 << Keep << "App data dir has wrong ownership, expected 65534:65534, got 0:0,";
}

// Checks the fault in three steps: as the user the check fails with the expected line and attempts
// no repair; as root the repair succeeds without running the decoy chown; afterwards a user-run
// check passes again.
void tst_CheckModes::faultIsReportedAndRepaired()
{
    QFETCH(QString, file);
    QFETCH(int, uid);
    QFETCH(int, gid);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    InstallTree::set(tree->path(file), uid, gid, mode);

    const Run check = launch("self-check", true);
    QCOMPARE(check.exitCode, 1);
    // The data folder's line stands on its own; every other one names the file.
    const QString line =
        reason.startsWith("App data dir") ? reason : "self-check failed because " + tree->path(file) + " " + reason;
    // The appended newline makes the reason the end of a line, not just the start of a longer one.
    QVERIFY2(check.out.contains(line + "\n"), qPrintable(check.out));
    QVERIFY(!check.out.contains("self-repair"));

    const Run repair = launch("self-repair", false);
    QCOMPARE(repair.exitCode, 0);
    QVERIFY2(repair.out.endsWith("Self-repair completed successfully.\n"), qPrintable(repair.out));
    // The decoy chown leaves this marker only if the launcher ran chown by its bare name.
    QVERIFY(!QFile::exists(tree->evil("chown-was-run")));

    QCOMPARE(launch("self-check", true).exitCode, 0);
}

// Run as root, a check that finds the launcher without set-uid reports it, repairs, checks again
// and exits 0; the last user-run check shows the repair held.
void tst_CheckModes::checkByRootRepairsItself()
{
    InstallTree::set(tree->launcher(), Keep, Keep, 0755);
    const Run run = launch("self-check", false);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("is not suid. Got file mode 0100755\nAttempt auto self-repair.\n"), qPrintable(run.out));
    QVERIFY(run.out.endsWith("Self-repair completed successfully.\nSelf-check completed successfully.\n"));
    QCOMPARE(launch("self-check", true).exitCode, 0);
}

// With .local gone the user's check fails at the stat of the data folder; the root repair must
// rebuild every missing level and give each one to 65534.
void tst_CheckModes::repairCreatesDataFolderForTheUser()
{
    QVERIFY(QDir(tree->home() + "/.local").removeRecursively());
    const Run check = launch("self-check", true);
    QCOMPARE(check.exitCode, 1);
    QVERIFY(check.out.contains("stat call for " + tree->dataFolder() + " failed with code -1\n"));

    QCOMPARE(launch("self-repair", false).exitCode, 0);
    // Folders root creates in a home would otherwise lock the user out of them.
    for (const char* folder : {"/.local", "/.local/share", "/.local/share/Ozmira"})
        QCOMPARE(InstallTree::ownerOf(tree->home() + QLatin1String(folder)), Nobody);
    QCOMPARE(launch("self-check", true).exitCode, 0);
}

// pkexec starts the repair as root with root's HOME; the data folder mended is
// the one of the user pkexec names.
void tst_CheckModes::repairThroughPkexecServesTheCaller()
{
    QVERIFY(QDir(tree->home() + "/.local").removeRecursively());
    QFile machineUsers("/etc/passwd");
    QVERIFY(machineUsers.open(QIODevice::ReadOnly));
    // A passwd entry named caller with uid 65534 and the tree's home, placed ahead of the
    // machine's own entries and handed to the backend as its user list.
    const QByteArray caller = "caller:x:65534:65534::" + QFile::encodeName(tree->home()) + ":/bin/sh\n";
    QVERIFY(PrivateNamespaces::privateFile("/etc/passwd", caller + machineUsers.readAll()));

    // Mimics what pkexec passes: root's names and root's HOME, with the caller only in PKEXEC_UID;
    // launch() drops everything else. The repaired folders must land in uid 65534's passwd home,
    // and nothing may appear under root's.
    QProcessEnvironment pkexec;
    pkexec.insert("SHELL", "/bin/sh");
    pkexec.insert("LOGNAME", "root");
    pkexec.insert("USER", "root");
    pkexec.insert("HOME", tree->rootHome());
    pkexec.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    pkexec.insert("PKEXEC_UID", "65534");
    const Run repair = launch("self-repair", false, pkexec);
    QCOMPARE(repair.exitCode, 0);
    for (const char* folder : {"/.local", "/.local/share", "/.local/share/Ozmira"})
        QCOMPARE(InstallTree::ownerOf(tree->home() + QLatin1String(folder)), Nobody);
    QVERIFY(!QFile::exists(tree->rootHome() + "/.local"));
    QCOMPARE(launch("self-check", true).exitCode, 0);
}

// Each row swaps one level of the data folder's path for a link; link is relative to home, target
// to the victim folder. Every row makes the data folder resolve to victim/share/Ozmira: with an
// empty target, ~/.local points at victim itself, so .local/share/Ozmira ends up there too.
void tst_CheckModes::repairHandsOverNothingBehindALink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    // A folder of root's with a set-uid program inside stands for /usr/share.
    QTest::newRow("~/.local") << ".local"
                              << "";
    QTest::newRow("~/.local/share") << ".local/share"
                                    << "/share";
    QTest::newRow("the data folder itself") << ".local/share/Ozmira"
                                            << "/share/Ozmira";
}

// Builds a root-owned victim tree holding a set-uid root file, lets uid 65534 plant a link in its
// own home, and expects the repair to fail without handing any victim entry away or changing the
// file's 04755.
void tst_CheckModes::repairHandsOverNothingBehindALink()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    const QString victim = tree->rootHome() + "/victim";
    QVERIFY(QDir().mkpath(victim + "/share/Ozmira/inner"));
    const QString tool = victim + "/share/Ozmira/tool";
    QVERIFY(QFile(tool).open(QIODevice::WriteOnly));
    InstallTree::set(tool, 0, 0, 04755);
    // The user's own steps, with the user's own rights.
    const QString plant = QStringLiteral("rm -rf '%1/.local' && mkdir -p \"$(dirname '%1/%2')\" && ln -s '%3' '%1/%2'");
    // For the ~/.local/share row this runs mkdir -p home/.local and then ln -s victim/share
    // home/.local/share.
    QCOMPARE(QProcess::execute("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/sh", "-c",
                                plant.arg(tree->home(), link, victim + target)}),
             0);
    QVERIFY(QFileInfo(tree->home() + "/" + link).isSymLink());

    const Run repair = launch("self-repair", false);
    // Exit code 1 and no success line: the repair must refuse instead of following the link.
    QCOMPARE(repair.exitCode, 1);
    QVERIFY2(!repair.out.contains("Self-repair completed successfully."), qPrintable(repair.out));

    // QDir::System also takes in links and special files, so every entry below victim is checked.
    QDirIterator files(victim, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    QStringList handedOver;
    // Starts with the victim folder itself, then each iterator entry; an empty path ends the loop.
    for (QString path = victim; !path.isEmpty(); path = files.hasNext() ? files.next() : QString()) {
        if (InstallTree::ownerOf(path) != 0)
            handedOver << path;
    }
    QCOMPARE(handedOver, QStringList());
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(tool).constData(), &st) == 0);
    // 07777 keeps the permission and set-id bits only; 04755 intact means no chown, which would
    // clear set-uid, and no chmod reached the file.
    QCOMPARE(st.st_mode & 07777, mode_t(04755));
}

// Each row gives a command, who runs it, its exit code and the whole standard output expected.
void tst_CheckModes::refusedCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("unknown command") << "bogus" << false << 255 << "Critical: Unknown command: bogus\n";
    // Set-uid lends root's rights, not the user's consent to change the installation.
    QTest::newRow("repair by a user") << "self-repair" << true << 1 << "Critical: Need root to perform self repair\n";
}

void tst_CheckModes::refusedCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, asNobody);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Run run = launch(command, asNobody);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, output);
}

// Qt obeys its variables while it starts: were they kept, these would silence the
// log, move the data folder and load plugins chosen by whoever ran the backend.
void tst_CheckModes::setuidRunIgnoresCallersEnvironment()
{
    // Each variable points Qt, the loader or the data location at the decoy folder; the check must
    // still pass, and stderr must name the data folder under the tree's HOME.
    QProcessEnvironment hostile;
    hostile.insert("QT_LOGGING_RULES", "*.debug=false");
    hostile.insert("QT_PLUGIN_PATH", tree->evil(""));
    hostile.insert("XDG_DATA_HOME", tree->evil(""));
    hostile.insert("LD_LIBRARY_PATH", tree->evil(""));
    const Run run = launch("self-check", true, hostile);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.endsWith("Self-check completed successfully.\n"), qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains("Using data location: \"" + tree->dataFolder() + "\""), qPrintable(run.err));
}

// A folder only root's group may enter: whether a path exists in it is none of the
// caller's business, however the launcher was installed (older installations have
// the set-gid bit as well).
void tst_CheckModes::checkLendsNoGroupOfRoot()
{
    // 06755 also makes the launcher set-gid root, the layout of older installations.
    InstallTree::set(tree->launcher(), Keep, Keep, 06755);
    // closed becomes root:root 0750, so uid 65534 cannot enter it, while a process holding group
    // root could search it; closed/home exists, closed/nothing does not.
    const QString closed = tree->rootHome() + "/closed";
    QVERIFY(QDir().mkpath(closed + "/home/.local/share/Ozmira"));
    QVERIFY(runTool("/usr/bin/chown", {"-R", "65534:65534", closed + "/home"}));
    InstallTree::set(closed, 0, 0, 0750);

    QStringList outputs;
    // Both runs fail; with the chosen home replaced by HOME their outputs must match exactly, so
    // the report cannot tell an existing path from a missing one.
    for (const QString& home : {closed + "/home", closed + "/nothing"}) {
        QProcessEnvironment chosen;
        chosen.insert("HOME", home);
        const Run run = launch("self-check", true, chosen);
        QCOMPARE(run.exitCode, 1);
        outputs << QString(run.out).replace(home, "HOME");
    }
    QCOMPARE(outputs.first(), outputs.last());
}

// Private mounts, so that a test can give the backend a user list of its own.
OZM_NAMESPACE_TEST_MAIN(tst_CheckModes, PrivateNamespaces::Options())
#include "tst_CheckModes.moc"
