#include "backend/service/PrivilegedEnvironment.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uid_t Nobody = 65534;

// Runs `step` in a child that starts with the ids of a set-uid, set-gid root program
// started by nobody; the child's exit code.
int asSetidProgramOfNobody(bool (*step)())
{
    const pid_t child = fork();
    if (child == 0) {
        if (setresgid(Nobody, 0, 0) != 0 || setresuid(Nobody, 0, 0) != 0)
            _exit(2);
        _exit(step() ? 0 : 3);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A descriptor the caller leaves open for whatever the program runs.
const int CallersDescriptor = 9;

// Lowers the soft limit, and the hard one too when asked.
bool lower(decltype(RLIMIT_CPU) resource, rlim_t value, bool hardToo)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = value;
    if (hardToo)
        limit.rlim_max = value;
    return setrlimit(resource, &limit) == 0;
}

// What an unprivileged caller may set for its own process before it starts the
// program: low limits, ignored and blocked signals, and, as a shell's job, a
// process group of its own.
bool takeCallersProcess(bool asJob, bool hardLimits)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    return lower(RLIMIT_CPU, 6, hardLimits) && lower(RLIMIT_NOFILE, 777, hardLimits)
        && lower(RLIMIT_FSIZE, 48, hardLimits) && signal(SIGXFSZ, SIG_IGN) != SIG_ERR
        && signal(SIGQUIT, SIG_IGN) != SIG_ERR && signal(SIGHUP, SIG_IGN) != SIG_ERR
        && sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 && dup2(2, CallersDescriptor) == CallersDescriptor
        && (!asJob || setpgid(0, 0) == 0);
}

bool limitIs(decltype(RLIMIT_CPU) resource, rlim_t soft, rlim_t hard)
{
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur == soft && limit.rlim_max == hard;
}

bool signalIsDefault(int number)
{
    struct sigaction action = {};
    return sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

// Root's limits, every signal at its default and none blocked, the caller's
// descriptor closed on exec, and a session of its own outside the test's.
bool keepsNothingOfTheCaller(pid_t callersSession)
{
    sigset_t blocked;
    return limitIs(RLIMIT_CPU, RLIM_INFINITY, RLIM_INFINITY) && limitIs(RLIMIT_FSIZE, RLIM_INFINITY, RLIM_INFINITY)
        && limitIs(RLIMIT_NOFILE, 1024, 4096) && limitIs(RLIMIT_CORE, 0, 0) && signalIsDefault(SIGXFSZ)
        && signalIsDefault(SIGQUIT) && signalIsDefault(SIGHUP) && sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0
        && sigisemptyset(&blocked) && fcntl(CallersDescriptor, F_GETFD) == FD_CLOEXEC && getsid(0) == getpid()
        && getsid(0) != callersSession;
}

// Only a job leaves a process waiting, and the link to it is no business of
// openvpn's or the scripts'.
bool linkToTheWaiterIsPrivate(bool asJob)
{
    const int link = PrivilegedEnvironment::waiterLink();
    return asJob ? link >= 0 && fcntl(link, F_GETFD) == FD_CLOEXEC : link < 0;
}

} // namespace

class tst_PrivilegedEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void dropToCallerKeepsNothingOfRoot();
    void setuidStartKeepsNothingOfTheCaller_data();
    void setuidStartKeepsNothingOfTheCaller();
};

// Neither root's group nor a saved root id stays behind to be taken up again.
void tst_PrivilegedEnvironment::dropToCallerKeepsNothingOfRoot()
{
    QCOMPARE(asSetidProgramOfNobody([] {
                 uid_t uid[3];
                 gid_t gid[3];
                 return PrivilegedEnvironment::dropToCaller() && getresuid(&uid[0], &uid[1], &uid[2]) == 0
                     && getresgid(&gid[0], &gid[1], &gid[2]) == 0 && uid[0] == Nobody && uid[1] == Nobody
                     && uid[2] == Nobody && gid[0] == Nobody && gid[1] == Nobody && gid[2] == Nobody
                     && setresuid(0, 0, 0) != 0 && setresgid(0, 0, 0) != 0;
             }),
             0);
}

void tst_PrivilegedEnvironment::setuidStartKeepsNothingOfTheCaller_data()
{
    QTest::addColumn<bool>("asJob");
    QTest::addColumn<bool>("hardLimits");
    QTest::newRow("started by a program") << false << false;
    QTest::newRow("started as a shell's job") << true << false;
    QTest::newRow("hard limits lowered") << false << true;
}

// Limits, signals and the terminal's session would otherwise pass on to openvpn and
// the scripts: a file-size limit with SIGXFSZ ignored leaves resolv.conf empty, a
// CPU limit ends openvpn, ^\ at the caller's terminal ends the backend. Root raises
// hard limits again only where it holds the right to (not in every container);
// without it the program refuses to run.
void tst_PrivilegedEnvironment::setuidStartKeepsNothingOfTheCaller()
{
    QFETCH(bool, asJob);
    QFETCH(bool, hardLimits);
    static bool job;
    static bool hard;
    static pid_t session;
    job = asJob;
    hard = hardLimits;
    session = getsid(0);
    QCOMPARE(asSetidProgramOfNobody([] {
                 if (!takeCallersProcess(job, hard))
                     _exit(4);
                 if (!PrivilegedEnvironment::resetIfSetuid())
                     return hard && prctl(PR_CAPBSET_READ, CAP_SYS_RESOURCE) == 0;
                 return keepsNothingOfTheCaller(session) && linkToTheWaiterIsPrivate(job);
             }),
             0);
}

QTEST_GUILESS_MAIN(tst_PrivilegedEnvironment)
#include "tst_PrivilegedEnvironment.moc"
