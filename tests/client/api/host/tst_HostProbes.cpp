/*
 * Checks the host probe functions on a built machine. Each probe is looked up by key in Probes and
 * called after setHostFacts points the probes at the machine the case made. factsFromFiles writes
 * a file tree into a temporary folder and reads it through LinuxHostFacts rooted there. programs
 * and machineIdIsNeverLogged use a FakeHostFacts with set programs or id.
 * programsComeFromTheSearchPath uses LinuxHostFacts on the real root with PATH swapped. cleanup
 * clears the installed facts after every case, since each case's machine is a local that is gone
 * once the case returns.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/host/HostProbes.h"
#include "client/api/host/SystemFunctions.h"
#include "client/api/host/platform/fake/FakeHostFacts.h"
#include "client/api/host/platform/linux/LinuxHostFacts.h"

#include <QtTest>

#include <functional>

namespace {

using Files = QMap<QString, QByteArray>;

// The trailing newline is part of the file as written, and the uuid rows expect the id to be read
// the same way with it. A 31-character cut of it gives no uuid at all.
const QByteArray MachineId = "0123456789abcdef0123456789abcdef\n";
// HMAC-SHA256 keyed with MachineId's bytes over the product key, as computed
// apart from the client.
const QString MachineUuid = "EB4AB077-09BB-4EE0-9284-0E4EC2B9F500";
// This id has no trailing newline, so rows that use it also show that an id without one is
// accepted.
const QByteArray OtherMachineId = "5f1c2e3d4b5a69788796a5b4c3d2e1f0";
const QString OtherMachineUuid = "84BB3294-25E9-46AA-AB31-7EBC58E64478";

// Maps each row's probe column to the function under test. Probes.value on an unknown key returns
// an empty std::function, so a misspelt probe in a data row throws std::bad_function_call instead
// of failing a comparison. GetPlatformUUID is wrapped in a lambda because it takes a parameter (it
// is called with true below), and a default argument does not carry over to a function pointer.
const QMap<QString, std::function<QString()>> Probes = {
    {"uuid", [] { return GetPlatformUUID(); }},
    {"serial", GetSystemSerialNumber},
    {"model", GetModelIdentifier},
    {"board", GetBoardSerial},
    {"os line", GetOSVersion},
    {"os name", ozm::getOSVersion},
    {"domain", GetSystemDomain},
    {"safari", GetSafaryVersion},
    {"firefox", GetFirefoxVersion},
    {"chrome", GetChromeVersion},
    {"antivirus", GetAntivirusVersion},
};

} // namespace

// QTest::addColumn and QFETCH need Files registered as a metatype before it can be a data column.
Q_DECLARE_METATYPE(Files)

class tst_HostProbes : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void factsFromFiles_data();
    void factsFromFiles();
    void machineIdIsNeverLogged();
    void cleaners_data();
    void cleaners();
    void programs_data();
    void programs();
    void programsComeFromTheSearchPath();
};

void tst_HostProbes::cleanup()
{
    // The probes must not reach the machine a case installed after that case returns, because the
    // machine was a local of that case.
    setHostFacts(nullptr);
}

void tst_HostProbes::factsFromFiles_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    // This text holds both PRETTY_NAME and NAME/VERSION_ID. The os name row takes PRETTY_NAME,
    // while the os line rows build from NAME, VERSION_ID and the kernel release.
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                              "VERSION_ID=\"12\"\nID=debian\n";
    const Files kernel = {{"proc/sys/kernel/osrelease", "6.1.0-18-amd64\n"}};
    // QMap::insert of a whole map overwrites equal keys, so the kernel entry wins if a row already
    // had that path.
    const auto withKernel = [&kernel](Files files) {
        files.insert(kernel);
        return files;
    };

    // Either id file alone gives the same uuid: the result depends on the id's content, not on
    // which file it came from.
    QTest::newRow("uuid from the machine id") << Files{{"etc/machine-id", MachineId}} << "uuid" << MachineUuid;
    QTest::newRow("uuid from the D-Bus id") << Files{{"var/lib/dbus/machine-id", MachineId}} << "uuid" << MachineUuid;
    // With both files present, /etc/machine-id wins; the different D-Bus id shows which one was
    // read.
    QTest::newRow("uuid, machine id first")
        << Files{{"etc/machine-id", MachineId}, {"var/lib/dbus/machine-id", OtherMachineId}} << "uuid" << MachineUuid;
    QTest::newRow("uuid, uninitialized") << Files{{"etc/machine-id", "uninitialized\n"}} << "uuid"
                                         << "";
    // An "uninitialized" machine id counts as no id, and the D-Bus id is used instead.
    QTest::newRow("uuid, uninitialized, D-Bus id")
        << Files{{"etc/machine-id", "uninitialized\n"}, {"var/lib/dbus/machine-id", OtherMachineId}} << "uuid"
        << OtherMachineUuid;
    // An empty id, a 31-character id and an id with a non-hex character all give an empty uuid.
    // None of them falls back to anything.
    QTest::newRow("uuid, empty") << Files{{"etc/machine-id", ""}} << "uuid"
                                 << "";
    QTest::newRow("uuid, too short") << Files{{"etc/machine-id", MachineId.left(31)}} << "uuid"
                                     << "";
    QTest::newRow("uuid, not hex") << Files{{"etc/machine-id", "0123456789abcdef0123456789abcdeg"}} << "uuid"
                                   << "";
    QTest::newRow("uuid, no id") << Files{} << "uuid"
                                 << "";

    // Blanks, double quotes and angle brackets are removed even inside the value: " "PF2<AB>7" "
    // becomes "PF2AB7".
    QTest::newRow("serial") << Files{{"sys/class/dmi/id/product_serial", " \"PF2<AB>7\" \n"}} << "serial"
                            << "PF2AB7";
    QTest::newRow("model") << Files{{"sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n"}} << "model"
                           << "ThinkPad X1 Carbon";
    QTest::newRow("board") << Files{{"sys/class/dmi/id/board_serial", "L1HF\n"}} << "board"
                           << "L1HF";
    // Without DMI files, each hardware probe returns empty text instead of failing.
    QTest::newRow("no DMI, serial") << Files{} << "serial"
                                    << "";
    QTest::newRow("no DMI, model") << Files{} << "model"
                                   << "";
    QTest::newRow("no DMI, board") << Files{} << "board"
                                   << "";

    QTest::newRow("os line") << withKernel(Files{{"etc/os-release", debian}}) << "os line"
                             << "Debian GNU/Linux 12 6.1.0-18-amd64";
    // A single-quoted NAME with a tab in it reads as two words joined by one space. The
    // commented-out VERSION_ID is skipped, so nothing sits between the name and the kernel
    // release.
    QTest::newRow("os line from /usr/lib")
        << withKernel(Files{{"usr/lib/os-release", "NAME='Arch\tLinux'\n# VERSION_ID=1\n"}}) << "os line"
        << "Arch Linux 6.1.0-18-amd64";
    // /etc/os-release shadows /usr/lib/os-release entirely: the name and version come from /etc,
    // even though the other file has both.
    QTest::newRow("os line, /etc first") << withKernel(
        Files{{"etc/os-release", "NAME=Fedora\nVERSION_ID=40\n"}, {"usr/lib/os-release", debian}})
                                         << "os line"
                                         << "Fedora 40 6.1.0-18-amd64";
    // With no os-release file, the line is the kernel release alone, with no leading space.
    QTest::newRow("os line, kernel only") << kernel << "os line"
                                          << "6.1.0-18-amd64";

    QTest::newRow("os name") << Files{{"etc/os-release", debian}} << "os name"
                             << "Debian GNU/Linux 12 (bookworm)";
    // Backslash escapes for the double quote, the dollar sign and the backslash are undone inside
    // a double-quoted value.
    QTest::newRow("os name, escapes") << Files{{"etc/os-release", R"(PRETTY_NAME="Our \"Linux\" \$5 \\ edition")"}}
                                      << "os name"
                                      << R"(Our "Linux" $5 \ edition)";
    // Without PRETTY_NAME, the name is NAME and VERSION_ID joined by a space.
    QTest::newRow("os name without pretty name")
        << Files{{"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"}} << "os name"
        << "Debian GNU/Linux 12";
    // With nothing to read, the os name probe returns a fixed text, not empty text.
    QTest::newRow("os name unknown") << Files{} << "os name"
                                     << "An unknown and currently unsupported platform";

    // The whole kernel hostname is returned, without its trailing newline.
    QTest::newRow("domain") << Files{{"proc/sys/kernel/hostname", "laptop.example.net\n"}} << "domain"
                            << "laptop.example.net";
}

void tst_HostProbes::factsFromFiles()
{
    QFETCH(Files, files);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    QTemporaryDir root;
    // Keys are paths relative to the temporary root, so each case sees only its own files under
    // that root.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        writeFile(root.filePath(file.key()), file.value());
    LinuxHostFacts machine(root.path());
    setHostFacts(&machine);
    QCOMPARE(Probes.value(probe)(), expected);
}

void tst_HostProbes::machineIdIsNeverLogged()
{
    FakeHostFacts machine;
    // QByteArray::fromHex skips characters that are not hex, such as the trailing newline, so the
    // fake holds the id's raw bytes. The uuid must still equal the one LinuxHostFacts derives from
    // the same id read as text.
    machine.id = QByteArray::fromHex(MachineId);
    setHostFacts(&machine);
    MessageCapture log;
    QCOMPARE(GetPlatformUUID(true), MachineUuid);
    // The whole log must be this single message: the result is logged, and the machine id never
    // appears in the log.
    QCOMPARE(log.messages(), QStringList{"GetPlatformUUID cmd output:\n" + MachineUuid});
}

void tst_HostProbes::cleaners_data()
{
    QTest::addColumn<QString>("cleaner");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // dequote strips wrapping angle brackets and double quotes, so "<"x">" becomes x, but it
    // leaves single quotes in plain text alone. despace folds each run of blanks and tabs to one
    // space without trimming the ends. denewline drops \n only and keeps \r.
    QTest::newRow("dequote") << "dequote"
                             << "<\"MacBookPro14,1\">"
                             << "MacBookPro14,1";
    QTest::newRow("dequote, nothing to do") << "dequote"
                                            << "plain 'text'"
                                            << "plain 'text'";
    QTest::newRow("despace") << "despace"
                             << "a\t\tb   c"
                             << "a b c";
    QTest::newRow("despace, ends stay") << "despace"
                                        << "  a  "
                                        << " a ";
    QTest::newRow("denewline") << "denewline"
                               << "\nGoogle Chrome 120\n\n"
                               << "Google Chrome 120";
    QTest::newRow("denewline keeps returns") << "denewline"
                                             << "a\r\nb"
                                             << "a\rb";
}

void tst_HostProbes::cleaners()
{
    QFETCH(QString, cleaner);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The three free functions are keyed by name, so one data table covers all of them.
    const QMap<QString, std::function<QString(QString)>> cleaners = {
        {"dequote", dequote}, {"despace", despace}, {"denewline", denewline}};
    QCOMPARE(cleaners.value(cleaner)(text), expected);
}

void tst_HostProbes::programs_data()
{
    // installed maps a program name to what it prints for --version in FakeHostFacts. started is
    // the list of command lines the fake recorded, in order, so the rows also check which programs
    // were run.
    QTest::addColumn<QVariantMap>("installed");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("started");

    const QVariantMap none;
    QTest::newRow("no firefox") << none << "firefox"
                                << "" << QStringList();
    // When both names are installed, only the first is started; the second name is never asked.
    QTest::newRow("firefox") << QVariantMap{{"firefox", "Mozilla Firefox 126.0\n"}, {"firefox-esr", "ESR"}} << "firefox"
                             << "Mozilla Firefox 126.0" << QStringList{"firefox --version"};
    QTest::newRow("firefox-esr") << QVariantMap{{"firefox-esr", "Mozilla Firefox 115.9.1esr\n"}} << "firefox"
                                 << "Mozilla Firefox 115.9.1esr" << QStringList{"firefox-esr --version"};
    // This probe gives "none" when nothing is installed, while the other browser probe gives empty
    // text, so the missing values differ between probes.
    QTest::newRow("no chrome") << none << "chrome"
                               << "none" << QStringList();
    // Newlines are dropped, not turned into spaces, so output split over two lines is joined with
    // nothing between the parts. The second program is never started.
    QTest::newRow("chrome") << QVariantMap{{"google-chrome", "Google Chrome\n124.0\n"}, {"chromium", "Chromium"}}
                            << "chrome"
                            << "Google Chrome124.0" << QStringList{"google-chrome --version"};
    QTest::newRow("chromium") << QVariantMap{{"chromium", "Chromium 120.0.6099.224 built on Debian 12.4\n"}} << "chrome"
                              << "Chromium 120.0.6099.224 built on Debian 12.4" << QStringList{"chromium --version"};
    // Output that is only a newline counts as no version and gives "none", even though the program
    // was started.
    QTest::newRow("chrome says nothing") << QVariantMap{{"google-chrome", "\n"}} << "chrome"
                                         << "none" << QStringList{"google-chrome --version"};
    // This probe starts nothing on this host and returns empty text even when a program of that
    // name is listed.
    QTest::newRow("safari") << QVariantMap{{"safari", "17.0"}} << "safari"
                            << "" << QStringList();
    QTest::newRow("no antivirus") << none << "antivirus"
                                  << "none" << QStringList();
    // The version line is kept as printed, newline included, behind a label and followed by "; ".
    QTest::newRow("clamav") << QVariantMap{{"clamscan", "ClamAV 1.0.5/27237/Mon Apr 15 10:27:40 2024\n"}} << "antivirus"
                            << "Clam:ClamAV 1.0.5/27237/Mon Apr 15 10:27:40 2024\n; "
                            << QStringList{"clamscan --version"};
    // Empty output gives "none".
    QTest::newRow("clamav says nothing") << QVariantMap{{"clamscan", ""}} << "antivirus"
                                         << "none" << QStringList{"clamscan --version"};
}

void tst_HostProbes::programs()
{
    QFETCH(QVariantMap, installed);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    QFETCH(QStringList, started);
    FakeHostFacts machine;
    for (auto program = installed.cbegin(); program != installed.cend(); ++program)
        machine.programs.insert(program.key(), program.value().toString());
    setHostFacts(&machine);

    QCOMPARE(Probes.value(probe)(), expected);
    QCOMPARE(machine.started, started);
}

// A program that is not there is looked for, not started: starting it would only
// fail and log.
void tst_HostProbes::programsComeFromTheSearchPath()
{
    QTemporaryDir bin;
    // The script echoes its argument, so the result ends in "--version". That shows the program
    // was found on PATH and run with that argument.
    writeScript(bin.filePath("firefox-esr"), "echo \"Mozilla Firefox $1\"");
    // A file with mode 0644 is not executable, so it must count as absent: the probe returns
    // "none" and does not start it.
    writeFile(bin.filePath("google-chrome"), "not a program", 0644);
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the temporary folder, so no program installed on the host can be found.
    qputenv("PATH", QFile::encodeName(bin.path()));
    LinuxHostFacts machine;
    setHostFacts(&machine);
    MessageCapture log;

    QCOMPARE(GetFirefoxVersion(), QString("Mozilla Firefox --version"));
    QCOMPARE(GetChromeVersion(), QString("none"));
    QCOMPARE(GetAntivirusVersion(), QString("none"));
    qputenv("PATH", path);
    QCOMPARE(log.messages(), QStringList());
}

QTEST_GUILESS_MAIN(tst_HostProbes)
#include "tst_HostProbes.moc"
