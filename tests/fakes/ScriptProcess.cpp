/*
 * Starts a python3 script as a child process and waits until it has printed a first whole line. It
 * later ends the script by closing its input, then kills it if it has not exited within a grace
 * period. A Launcher, when given, replaces QProcess::start.
 */
#include "tests/fakes/ScriptProcess.h"

namespace {

// Time allowed for the start and for each wait for the first line, and the grace period at the
// end.
constexpr int StartTimeoutMs = 60000;
constexpr int EndTimeoutMs = 10000;

} // namespace

namespace ScriptProcess {

bool start(QProcess& process, const QStringList& scriptAndArguments, const Launcher& launch)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (launch)
        launch(process, QStringLiteral("python3"), scriptAndArguments);
    else
        process.start(QStringLiteral("python3"), scriptAndArguments);
    bool started = process.waitForStarted(StartTimeoutMs);
    // The script counts as ready only once a whole line is available. That line is left unread for
    // the caller.
    while (started && !process.canReadLine())
        started = process.waitForReadyRead(StartTimeoutMs);
    return started;
}

void end(QProcess& process)
{
    // Stdin is closed first. If the process has not finished after 10 s, it is killed, and the
    // wait that follows uses QProcess's default timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(EndTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace ScriptProcess
