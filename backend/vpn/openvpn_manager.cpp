#include "backend/vpn/openvpn_manager.h"

#include "backend/vpn/DataFile.h"
#include "backend/vpn/LocalWait.h"
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/paths.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace openvpn_manager {

namespace {

constexpr int RotatedLogCount = 10;
constexpr int StartChecks = 5;
constexpr int StartCheckIntervalMs = 1000;
constexpr int TerminateGraceMs = 2000;
constexpr int KillGraceMs = 1000;

QString quoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The host lands on openvpn's command line: it must not read as an option or
// split into several words there.
bool isAcceptableHost(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// openvpn runs as root and opens its pid and log files by name: it gets
// descriptors of files made here instead, never a path in the user's folder.
QString childPath(int fd)
{
    return QStringLiteral("/dev/fd/%1").arg(fd);
}

QStringList arguments(const QString& host, bool isEncrypted, int pidFd, int logFd)
{
    // An option and its values share a line.
    // clang-format off
    QStringList args{
        QStringLiteral("--client"),
        QStringLiteral("--dev"), QStringLiteral("tun"),
        QStringLiteral("--remote"), host, isEncrypted ? QStringLiteral("1195") : QStringLiteral("1196"),
        QStringLiteral("--resolv-retry"), QStringLiteral("3"),
        QStringLiteral("--proto"), QStringLiteral("tcp-client"),
        QStringLiteral("--persist-tun"),
        QStringLiteral("--comp-lzo"),
        QStringLiteral("--verb"), QStringLiteral("3"),
        QStringLiteral("--auth-user-pass"),
        QStringLiteral("--ns-cert-type"), QStringLiteral("server"),
        QStringLiteral("--redirect-gateway"),
        QStringLiteral("--management-up-down"),
        QStringLiteral("--route-delay"), QStringLiteral("5"),
        QStringLiteral("--script-security"), QStringLiteral("2"),
        QStringLiteral("--setenv"), QStringLiteral("ozm_session"), SessionFolder::path(),
        QStringLiteral("--up"), quoted(paths::OPENVPN_UPSCRIPT_FILE),
        QStringLiteral("--down"), quoted(paths::OPENVPN_DOWNSCRIPT_FILE),
        // The resolver goes back while the tunnel's routes still carry its lookups:
        // once they are gone, a lookup to the tunnel's name server would cross the
        // network in clear. The down script then finds nothing left to do.
        QStringLiteral("--route-pre-down"), quoted(paths::OPENVPN_DOWNSCRIPT_FILE),
        QStringLiteral("--ca"), paths::OPENVPN_CERT_FILE,
        QStringLiteral("--writepid"), childPath(pidFd),
        QStringLiteral("--log"), childPath(logFd),
        // Only root reaches the socket, in the session's root-only folder, and
        // openvpn itself takes no peer but root.
        QStringLiteral("--management"), SessionFolder::managementSocket(), QStringLiteral("unix"),
        QStringLiteral("--management-client-user"), QStringLiteral("root"),
        QStringLiteral("--management-query-passwords"),
        QStringLiteral("--auth-nocache"),
        QStringLiteral("--connect-retry"), QStringLiteral("3"),
        QStringLiteral("--connect-retry-max"), QStringLiteral("1"),
        QStringLiteral("--remap-usr1"), QStringLiteral("SIGTERM"),
    };
    // clang-format on
    if (!isEncrypted)
        args << QStringLiteral("--cipher") << QStringLiteral("none") << QStringLiteral("--auth")
             << QStringLiteral("none");
    return args;
}

void rotateLogs()
{
    if (!DataFile::exists(QLatin1String(paths::OpenvpnLogName)))
        return;
    // A planted link is moved as a link, never followed to its target's folder.
    auto rotated = [](int number) { return QStringLiteral("openvpn_%1.log").arg(number, 2, 10, QLatin1Char('0')); };
    DataFile::remove(rotated(RotatedLogCount));
    for (int number = RotatedLogCount - 1; number >= 1; --number)
        DataFile::rename(rotated(number), rotated(number + 1));
    DataFile::rename(QLatin1String(paths::OpenvpnLogName), rotated(1));
}

// The program every openvpn of ours runs, with links resolved; empty when unknown.
QByteArray programPath()
{
    return QFile::encodeName(QFileInfo(paths::OPENVPN_FILE).canonicalFilePath());
}

bool runsProgram(const QByteArray& procEntry, const QByteArray& program)
{
    char target[PATH_MAX];
    const QByteArray exe = procEntry + "/exe";
    const ssize_t length = ::readlink(exe.constData(), target, sizeof target);
    return length > 0 && QByteArray(target, int(length)) == program;
}

bool sameNamespace(const QByteArray& procEntry, const char* kind)
{
    struct stat theirs = {};
    struct stat own = {};
    return ::stat((procEntry + "/ns/" + kind).constData(), &theirs) == 0
        && ::stat((QByteArray("/proc/self/ns/") + kind).constData(), &own) == 0 && theirs.st_dev == own.st_dev
        && theirs.st_ino == own.st_ino;
}

bool carriesOurManagement(const QByteArray& procEntry)
{
    QFile file(QFile::decodeName(procEntry + "/cmdline"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QList<QByteArray> args = file.read(64 * 1024).split('\0');
    const QByteArray socket = QFile::encodeName(SessionFolder::managementSocket());
    for (int i = 0; i + 2 < args.size(); ++i) {
        if (args.at(i) == "--management" && args.at(i + 1) == socket && args.at(i + 2) == "unix")
            return true;
    }
    return false;
}

// Every user may run the program with our command line; only root can have
// started it for us.
bool runsAsRoot(const QByteArray& procEntry)
{
    QFile file(QFile::decodeName(procEntry + "/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    for (const QByteArray& line : file.read(16 * 1024).split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified() == "0 0 0 0";
    }
    return false;
}

// An openvpn left running by an earlier backend is ours when it is a root
// process of our program that listens for us on the management endpoint we
// reach: another openvpn on this machine (a system service, the network
// manager's, one in another network namespace, any user's) runs the same
// program, and a pid in the user's data folder can name any process at all.
bool isOurs(pid_t pid, const QByteArray& program)
{
    if (pid <= 0 || program.isEmpty())
        return false;
    const QByteArray procEntry = "/proc/" + QByteArray::number(pid);
    return runsProgram(procEntry, program) && sameNamespace(procEntry, "net") && carriesOurManagement(procEntry)
        && runsAsRoot(procEntry);
}

// Every openvpn of ours, whatever the pid file says. While another backend holds
// the namespace's session, its openvpn is that session's and never ours.
QList<pid_t> ourProcesses()
{
    if (!SessionFolder::holdsSession())
        return {};
    const QByteArray program = programPath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<pid_t> found;
    for (const QString& entry : entries) {
        bool isPid = false;
        const uint pid = entry.toUInt(&isPid, 10);
        if (isPid && pid <= INT_MAX && isOurs(pid_t(pid), program))
            found << pid_t(pid);
    }
    return found;
}

// A process descriptor reads as ready once its process has ended.
bool hasEnded(int process)
{
    pollfd ended{process, POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0;
}

// A descriptor of the process behind pid when it is ours, else -1. The last look
// goes through the descriptor: a process that ended during the check may have
// left its pid to another, whom the check then read.
int openIfOurs(pid_t pid)
{
    // The C library's own wrappers are not declared for C++ here.
    const int process = int(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return -1;
    if (isOurs(pid, programPath()) && !hasEnded(process))
        return process;
    ::close(process);
    return -1;
}

// The openvpn this backend knows as its own: the one it started, or one an
// earlier backend left running. It is held by its process descriptor, so that
// it stays that process whoever takes its pid once it has ended. The monitor's
// thread asks as well as the main thread.
QMutex knownLock;
int known = -1;

// Forgets the known openvpn once it has ended, collecting it when it was a child
// of ours: by its descriptor, since the pid of one that was not may already be
// another child's. Called with knownLock held.
void forgetIfEnded()
{
    if (known < 0 || !hasEnded(known))
        return;
    siginfo_t ended = {};
    ::waitid(idtype_t(P_PIDFD), id_t(known), &ended, WEXITED | WNOHANG);
    ::close(known);
    known = -1;
}

bool openvpnIsRunning()
{
    QMutexLocker lock(&knownLock);
    forgetIfEnded();
    if (known >= 0)
        return true;
    for (const pid_t pid : ourProcesses()) {
        known = openIfOurs(pid);
        if (known >= 0)
            return true;
    }
    return false;
}

// Starts openvpn as a child of this process in a session of its own, where it
// outlives the backend. A child's pid stays its own until its parent collects
// it, so the descriptor taken here names the process started here and no other.
void startOpenvpn(const QStringList& arguments)
{
    const QByteArray program = QFile::encodeName(paths::OPENVPN_FILE);
    QList<QByteArray> encoded{program};
    for (const QString& argument : arguments)
        encoded << QFile::encodeName(argument);
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, program.constData(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        qWarning() << "EM: Failed to start" << paths::OPENVPN_FILE;
        return;
    }
    const int process = int(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        qWarning() << "openvpn_manager: openvpn started but cannot be held, stopping it";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    QMutexLocker lock(&knownLock);
    known = process;
}

// A process descriptor for each openvpn of ours: the check and every later signal
// meet the same process, even when its pid is freed and taken again in between.
QList<int> openOurProcesses()
{
    QList<int> descriptors;
    {
        QMutexLocker lock(&knownLock);
        forgetIfEnded();
        if (known >= 0)
            descriptors << ::fcntl(known, F_DUPFD_CLOEXEC, 0);
    }
    for (const pid_t pid : ourProcesses()) {
        const int process = openIfOurs(pid);
        if (process >= 0)
            descriptors << process;
    }
    descriptors.removeAll(-1);
    return descriptors;
}

void signalAll(const QList<int>& processes, int signal)
{
    for (const int process : processes)
        ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0);
}

bool allEndWithin(const QList<int>& processes, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (const int process : processes) {
        pollfd ended{process, POLLIN, 0};
        while (::poll(&ended, 1, int(qMax<qint64>(0, ms - clock.elapsed()))) < 0 && errno == EINTR) {}
        if (!(ended.revents & POLLIN))
            return false;
    }
    return true;
}

} // namespace

int start(const QString& host, bool isEncrypted)
{
    qDebug() << "openvpn_manager::start(" << host << ", isEncrypted:" << isEncrypted << ")";
    if (!isAcceptableHost(host)) {
        qWarning() << "openvpn_manager: host refused, it cannot go on the command line:" << host;
        return 1;
    }
    if (openvpnIsRunning()) {
        qDebug() << "openvpn_manager: openvpn.exe already running";
        return 2;
    }

    // Who may run openvpn in this network is the session's to decide: it was
    // taken, and what an earlier one left undone, before this start.
    if (!SessionFolder::holdsSession()) {
        qWarning() << "openvpn_manager: the VPN session is not this backend's, openvpn not started";
        return 1;
    }
    // Whatever ends this openvpn, the next holder of the session knows a tunnel
    // may have changed the network.
    if (!SessionFolder::markTunnel()) {
        qWarning() << "openvpn_manager: the session folder cannot mark a tunnel, openvpn not started";
        return 1;
    }
    rotateLogs();
    const int pidFd = DataFile::createForChild(QLatin1String(paths::OpenvpnPidName));
    const int logFd = DataFile::createForChild(QLatin1String(paths::OpenvpnLogName));
    if (pidFd >= 0 && logFd >= 0) {
        const QStringList args = arguments(host, isEncrypted, pidFd, logFd);
        qDebug() << "Running openvpn:" << args;
        startOpenvpn(args);
    } else {
        qWarning() << "openvpn_manager: cannot create the pid and log files in" << paths::DATA_DIR.path();
    }
    for (const int fd : {pidFd, logFd}) {
        if (fd >= 0)
            ::close(fd);
    }

    for (int check = 0; check < StartChecks; ++check) {
        localWait(StartCheckIntervalMs, QEventLoop::ExcludeSocketNotifiers);
        if (openvpnIsRunning()) {
            qDebug() << "openvpn_manager: openvpn.exe started successfully.";
            return 0;
        }
    }
    localWait(StartCheckIntervalMs, QEventLoop::ExcludeSocketNotifiers);
    qDebug() << "openvpn_manager: openvpn.exe startup error.";
    return 1;
}

bool isRunning()
{
    return openvpnIsRunning();
}

bool terminate()
{
    const QList<int> processes = openOurProcesses();
    if (processes.isEmpty())
        return true;
    qDebug() << "openvpn_manager: stopping OpenVPN process by PID";
    // A frozen openvpn acts on SIGTERM only once it runs again, and then still takes
    // its own routes and resolver configuration back on the way out.
    signalAll(processes, SIGTERM);
    signalAll(processes, SIGCONT);
    bool ended = allEndWithin(processes, TerminateGraceMs);
    if (!ended) {
        qWarning() << "openvpn_manager: OpenVPN process ignores SIGTERM, sending SIGKILL";
        signalAll(processes, SIGKILL);
        ended = allEndWithin(processes, KillGraceMs);
    }
    for (const int process : processes)
        ::close(process);
    QMutexLocker lock(&knownLock);
    forgetIfEnded();
    return ended;
}

void letSessionGo()
{
    // Under the lock the scans for our openvpn take: none that began while the
    // session was ours adopts the next holder's openvpn once it is gone.
    QMutexLocker lock(&knownLock);
    forgetIfEnded();
    if (known < 0)
        SessionFolder::removeIfDone();
}

} // namespace openvpn_manager
