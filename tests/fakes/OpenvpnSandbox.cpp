/*
 * Builds a throwaway openvpn installation for one test. The constructor copies the program into a
 * temporary application folder, links it as "openvpn", points the backend's path lookups and
 * session folder there, and opens the data folder. Tests start the copy in one of three ways: with
 * the session's management socket, with their arguments alone, or under setpriv as uid 65534. They
 * steer the stub through a mode file and read back its arguments from a file. processes() finds
 * running copies by their /proc exe link, so killAll, which the destructor also runs, only touches
 * processes started from this sandbox's copy.
 */
#include "tests/fakes/OpenvpnSandbox.h"

#include "backend/vpn/DataFile.h"
#include "backend/vpn/LocalWait.h"
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/vpn/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <unistd.h>

QString OpenvpnSandbox::stubProgram()
{
    return QStringLiteral(OZM_OPENVPN_STUB_PATH);
}

OpenvpnSandbox::OpenvpnSandbox(const QString& program)
{
    // The copy and the link in the next statement both use this path, so it is set first.
    realProgram = app.filePath(QStringLiteral("real/openvpn"));
    // The && chain stops at the first failing step, so later steps are not tried. For example, a
    // failed mkdir skips both the copy and the link.
    valid = app.isValid() && data.isValid() && QDir(app.path()).mkdir(QStringLiteral("real"))
        && QFile::copy(program, realProgram) && QFile::link(realProgram, appFile(QStringLiteral("openvpn")));
    // Runs whatever valid turned out to be. Read and execute for others let the program run under
    // uid 65534, as startForgery does.
    QFile::setPermissions(realProgram,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    paths::set_app_directory(QDir(app.path()));
    paths::set_app_data_directory(QDir(data.path()));
    // The session base must be set before SessionFolder::make() below. Because valid is tested
    // last in that line, make() and openFolder() run even when an earlier step failed.
    SessionFolder::setBaseForTests(app.filePath(QStringLiteral("session")));
    // The test process runs the namespace's session, as the backend would.
    valid = SessionFolder::make() && DataFile::openFolder(data.path()) && valid;
}

OpenvpnSandbox::~OpenvpnSandbox()
{
    // Runs before the temporary folders are removed, which happens when the members are destroyed
    // after this body. canonicalFilePath() in processes() returns an empty string once the copy is
    // gone, and then no process would match.
    killAll();
    // Keeps later tests from using the session folder inside this removed application folder.
    SessionFolder::setBaseForTests(QString());
}

QString OpenvpnSandbox::appFile(const QString& name) const
{
    return app.filePath(name);
}

QString OpenvpnSandbox::dataFile(const QString& name) const
{
    return data.filePath(name);
}

void OpenvpnSandbox::setStubMode(const QByteArray& mode)
{
    // Truncate replaces any earlier mode. If the file cannot be opened, the mode is silently left
    // as it was.
    QFile file(appFile(QStringLiteral("openvpn.mode")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(mode + '\n');
}

QStringList OpenvpnSandbox::recordedArguments() const
{
    QFile file(appFile(QStringLiteral("openvpn.args")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file ends with a line feed, so split() leaves an empty last element. For example
    // "a\nb\n" gives ["a","b",""], and then ["a","b"]. An empty file gives [""], and then an empty
    // list.
    lines.removeLast();
    return lines;
}

pid_t OpenvpnSandbox::startOurs(const QStringList& arguments) const
{
    // The caller's arguments follow "--management <socket> unix", matching the order described for
    // the backend.
    return startForeign(
        QStringList{QStringLiteral("--management"), SessionFolder::managementSocket(), QStringLiteral("unix")}
        + arguments);
}

pid_t OpenvpnSandbox::startForeign(const QStringList& arguments) const
{
    qint64 pid = 0;
    // Starts through the "openvpn" link rather than the real file. 0 means startDetached failed.
    return QProcess::startDetached(appFile(QStringLiteral("openvpn")), arguments, QString(), &pid) ? pid_t(pid) : 0;
}

// Only the run as uid 65534 needs other users to be able to enter both folders. The permissions
// are not restored afterwards.
pid_t OpenvpnSandbox::startForgery(const QStringList& arguments) const
{
    // An installed program lies in folders everyone may walk through.
    for (const QString& folder : {app.path(), appFile(QStringLiteral("real"))})
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadOther | QFileDevice::ExeOther);
    qint64 pid = 0;
    // setpriv switches the user and group to 65534 and drops supplementary groups. "--" ends its
    // own options, so everything after it is the program and its arguments.
    const QStringList command = QStringList{QStringLiteral("--reuid=65534"),    QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"),   QStringLiteral("--"),
                                            appFile(QStringLiteral("openvpn")), QStringLiteral("--management"),
                                            SessionFolder::managementSocket(),  QStringLiteral("unix")}
        + arguments;
    return QProcess::startDetached(QStringLiteral("/usr/bin/setpriv"), command, QString(), &pid) ? pid_t(pid) : 0;
}

QList<pid_t> OpenvpnSandbox::processes() const
{
    QList<pid_t> found;
    // canonicalFilePath() resolves the "openvpn" link, and /proc/<pid>/exe names the file actually
    // executed. A process started through the link therefore matches the real copy's path.
    const QString program = QFileInfo(realProgram).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Entries of /proc that are not numbers, such as "self", fail toInt() and are skipped.
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (isPid && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == program)
            found << pid;
    }
    return found;
}

namespace {

// Reaped, or a zombie. A killed process leaves the list of processes (its
// program link goes with its memory) a moment before it has ended, and a
// process descriptor of it reads as running until then.
bool hasEnded(pid_t pid)
{
    // With no stat file left, the process has been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The process name is in parentheses and may itself contain ')'. The last ')' marks its end,
    // and the state letter sits two characters later. For "1234 (openvpn) S 1 ...", nameEnd is 13
    // and the state is 'S' at 15.
    const int nameEnd = line.lastIndexOf(')');
    // A line too short to hold a state counts as 'X', that is, ended.
    const char state = nameEnd >= 0 && nameEnd + 2 < line.size() ? line.at(nameEnd + 2) : 'X';
    return state == 'Z' || state == 'X';
}

} // namespace

void OpenvpnSandbox::killAll()
{
    // The list is taken before killing, so that each pid can still be checked with hasEnded after
    // it drops out of processes().
    const QList<pid_t> killed = processes();
    for (pid_t pid : killed)
        ::kill(pid, SIGKILL);
    // Done only when no copy is listed any more and every killed pid is reaped or a zombie.
    const auto gone = [&] { return processes().isEmpty() && std::all_of(killed.cbegin(), killed.cend(), hasEnded); };
    // Checks every 20 ms for up to 3 s. When the time runs out, it returns without reporting
    // anything.
    QDeadlineTimer deadline(3000);
    while (!gone() && !deadline.hasExpired())
        localWait(20, QEventLoop::AllEvents);
}
