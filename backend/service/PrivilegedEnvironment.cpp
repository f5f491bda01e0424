#include "backend/service/PrivilegedEnvironment.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// A session of its own takes the process out of the caller's terminal, so nothing
// typed there (^C, ^\ or ^Z) and no hangup of it reaches root's work. A process
// group leader (a shell's job) cannot start a session: it forks, the child goes
// on, and the parent stays behind in the terminal only to hand on its exit status.
bool leaveTerminal()
{
    if (setsid() >= 0)
        return true;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        return setsid() >= 0;
    // Waiting needs no privilege.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        _exit(1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            _exit(1);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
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

uid_t PrivilegedEnvironment::callerUid()
{
    return startingUid;
}
