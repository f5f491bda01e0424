#include "backend/service/PrivilegedEnvironment.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Read before main(), while the real user id still names the caller.
const uid_t startingUid = ::getuid();

constexpr rlim_t Unlimited = RLIM_INFINITY;
constexpr rlim_t MiB = 1024 * 1024;

// What the kernel gives init for the numbers of processes and of pending signals,
// which it sizes from the machine.
rlim_t perUserCountOfInit()
{
    unsigned long threads = 0;
    FILE* file = std::fopen("/proc/sys/kernel/threads-max", "re");
    if (file) {
        if (std::fscanf(file, "%lu", &threads) != 1)
            threads = 0;
        std::fclose(file);
    }
    return threads > 1 ? rlim_t(threads / 2) : rlim_t(4096);
}

// The limits root's own processes start with. Open files are held to a fixed
// number, whatever the caller allowed, and no core file ever holds credentials.
// Where root may not raise a limit the caller lowered for good (a container that
// withholds that right), the program does not run.
bool setRootLimits()
{
    const rlim_t perUser = perUserCountOfInit();
    const struct
    {
        decltype(RLIMIT_CPU) resource;
        rlimit limit;
    } limits[] = {{RLIMIT_CPU, {Unlimited, Unlimited}},
                  {RLIMIT_FSIZE, {Unlimited, Unlimited}},
                  {RLIMIT_DATA, {Unlimited, Unlimited}},
                  {RLIMIT_STACK, {8 * MiB, Unlimited}},
                  {RLIMIT_CORE, {0, 0}},
                  {RLIMIT_RSS, {Unlimited, Unlimited}},
                  {RLIMIT_NPROC, {perUser, perUser}},
                  {RLIMIT_NOFILE, {1024, 4096}},
                  {RLIMIT_MEMLOCK, {8 * MiB, 8 * MiB}},
                  {RLIMIT_AS, {Unlimited, Unlimited}},
                  {RLIMIT_LOCKS, {Unlimited, Unlimited}},
                  {RLIMIT_SIGPENDING, {perUser, perUser}},
                  {RLIMIT_MSGQUEUE, {819200, 819200}},
                  {RLIMIT_NICE, {0, 0}},
                  {RLIMIT_RTPRIO, {0, 0}},
                  {RLIMIT_RTTIME, {Unlimited, Unlimited}}};
    static_assert(sizeof limits / sizeof limits[0] == RLIMIT_NLIMITS, "every resource limit is set");
    for (const auto& [resource, limit] : limits) {
        if (setrlimit(resource, &limit) != 0)
            return false;
    }
    return true;
}

// Handlers cannot survive exec, but ignored signals and the mask do, and both would
// reach openvpn and the scripts.
bool setDefaultSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// Descriptors the caller left open are no business of openvpn's or the scripts'.
bool closeCallersDescriptorsOnExec()
{
    return close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

// The read end of the link to the process left waiting in the caller's terminal.
int waiterLinkDescriptor = -1;

// The job the caller's shell knows stands for the backend until it has ended, then
// hands on how it ended; it needs no privilege for that. Every signal it can take
// is a message instead of its end: a termination signal goes on to the backend,
// which ends as it does on one, and anything else (^\, ^Z, a stray signal) passes
// it by, since a job gone while its backend serves would tell a client the backend
// is gone. SIGKILL, which nothing can take, closes the link, and the backend ends
// as it does when its client goes.
[[noreturn]] void standInFor(pid_t child, int link)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        _exit(1);
    sigset_t every;
    sigfillset(&every);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        if (ended < 0 && errno != EINTR)
            _exit(1);
        const int signal = sigwaitinfo(&every, nullptr);
        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
            const char end = 1;
            // Fails only once the backend is gone, which the next look finds.
            [[maybe_unused]] const ssize_t written = write(link, &end, 1);
        }
    }
}

// A session of its own takes the process out of the caller's terminal, so nothing
// typed there (^C, ^\ or ^Z) and no hangup of it reaches root's work. A process
// group leader (a shell's job) cannot start a session: it forks, the child goes
// on, and the parent stays behind in the terminal as its stand-in. Signals wait
// blocked until each side is ready for them: the stand-in takes them as messages,
// the child gets the mask it had.
bool leaveTerminal()
{
    if (setsid() >= 0)
        return true;
    int link[2];
    sigset_t every;
    sigset_t previous;
    sigfillset(&every);
    if (pipe2(link, O_CLOEXEC) != 0 || sigprocmask(SIG_SETMASK, &every, &previous) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(link[1]);
        waiterLinkDescriptor = link[0];
        return sigprocmask(SIG_SETMASK, &previous, nullptr) == 0 && setsid() >= 0;
    }
    close(link[0]);
    standInFor(child, link[1]);
}

} // namespace

bool PrivilegedEnvironment::resetIfSetuid()
{
    if (getuid() == geteuid() && getgid() == getegid())
        return true;
    if (!setRootLimits() || !setDefaultSignals() || !closeCallersDescriptorsOnExec() || !leaveTerminal()) {
        std::perror("ozm_launch: cannot leave the caller's limits, signals, descriptors and terminal behind");
        return false;
    }
    // HOME stays: the check modes find the user's data folder through it.
    const QByteArray home = qgetenv("HOME");
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!home.isNull())
        setenv("HOME", home.constData(), 1);
    // Files root creates (openvpn's, the scripts' copies of resolv.conf) must not
    // come out writable by others because the caller chose a lax mask.
    umask(022);
    return true;
}

bool PrivilegedEnvironment::dropToCaller()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    return uid == 0 || (setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0);
}

void PrivilegedEnvironment::becomeRoot()
{
    if (geteuid() != 0)
        return;
    setenv("HOME", "/root", 1);
    if (getuid() == 0)
        return;
    if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)
        qWarning("BackendService: cannot take the real user id of root; openvpn may refuse to start");
}

void PrivilegedEnvironment::takeHomeOfPkexecCaller()
{
    bool isUid = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&isUid);
    if (getuid() != 0 || !isUid)
        return;
    const passwd* user = getpwuid(uid_t(uid));
    if (user && user->pw_dir && *user->pw_dir)
        setenv("HOME", user->pw_dir, 1);
}

int PrivilegedEnvironment::waiterLink()
{
    return waiterLinkDescriptor;
}

uid_t PrivilegedEnvironment::callerUid()
{
    return startingUid;
}
