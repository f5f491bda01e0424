/*
 * Stands in for the connectivity probes. Each probe method records a text for its call under the
 * mutex, then answers from the public fields. While held, called() blocks the calling thread on a
 * wait condition until the release count moves on; the Wi-Fi call never blocks. The constructor
 * installs the object as the current probes, and the destructor frees every waiter before it
 * uninstalls.
 */
#include "tests/client/diagnostics/ScriptedProbes.h"

#include <QMutexLocker>

ScriptedProbes::ScriptedProbes()
{
    setConnectivityProbes(this);
}

ScriptedProbes::~ScriptedProbes()
{
    // Waiters are freed first, so no probe thread is left blocked on a condition that belongs to
    // an object being destroyed.
    releaseAll();
    // A newer set may have taken the place already.
    if (&connectivityProbes() == this)
        setConnectivityProbes(nullptr);
}

QStringList ScriptedProbes::calls() const
{
    const QMutexLocker locker(&lock);
    return made;
}

QString ScriptedProbes::pingOutput(const QString& host, bool answered)
{
    return host + (answered ? QStringLiteral(" answered") : QStringLiteral(" lost"));
}

void ScriptedProbes::hold()
{
    const QMutexLocker locker(&lock);
    held = true;
}

void ScriptedProbes::releaseWaiting()
{
    const QMutexLocker locker(&lock);
    ++releases;
    released.wakeAll();
}

void ScriptedProbes::releaseAll()
{
    const QMutexLocker locker(&lock);
    held = false;
    ++releases;
    released.wakeAll();
}

int ScriptedProbes::waiting() const
{
    const QMutexLocker locker(&lock);
    return waitingCalls;
}

void ScriptedProbes::called(const QString& call, bool mayWait)
{
    QMutexLocker locker(&lock);
    made << call;
    if (!held || !mayWait)
        return;
    // The wait watches the release count, not held, so releaseWaiting frees the calls already
    // waiting while held stays true, and the loop also absorbs spurious wakeups. For example, with
    // releases at 2 when the call begins, releaseWaiting makes it 3 and the loop ends. A call that
    // arrives after that sees 3 and waits for 4.
    const int seen = releases;
    ++waitingCalls;
    while (releases == seen)
        released.wait(&lock);
    --waitingCalls;
}

QList<QHostAddress> ScriptedProbes::resolve(const QString& host)
{
    called(QStringLiteral("resolve ") + host);
    return systemNames.value(host);
}

bool ScriptedProbes::nslookup(const QString& host, const QString& nameServer)
{
    called(QStringLiteral("nslookup %1 %2").arg(host, nameServer));
    return publicNames.contains(host);
}

bool ScriptedProbes::ping(const QString& host, QString& out, unsigned int count)
{
    called(QStringLiteral("ping %1 %2").arg(host).arg(count));
    const bool answered = answeringHosts.contains(host);
    out = pingOutput(host, answered);
    return answered;
}

QString ScriptedProbes::traceroute(const QString& host)
{
    called(QStringLiteral("traceroute ") + host);
    return QStringLiteral("trace to ") + host;
}

bool ScriptedProbes::httpTest(int timeoutMs)
{
    called(QStringLiteral("http %1").arg(timeoutMs));
    return httpAnswers;
}

bool ScriptedProbes::confirm(int timeoutMs)
{
    called(QStringLiteral("confirm %1").arg(timeoutMs));
    return confirmAnswers;
}

void ScriptedProbes::wifiAdapterStatus(bool& present, bool& on)
{
    // Passes false, so this call neither counts in waiting() nor blocks.
    called(QStringLiteral("wifi"), false);
    present = wifiPresent;
    on = wifiOn;
}
