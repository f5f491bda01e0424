/*
 * Runs a program through pkexec and waits for the authentication dialog and the program within
 * TimeLimitMs. A nested event loop does the waiting, so the GUI thread keeps handling events
 * meanwhile. The loop ends on the program's end, a failure to start, or the timer. The outcome
 * counts as finished only on a normal exit.
 */
#include "client/api/host/platform/linux/PkexecElevation.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

Elevation::Outcome PkexecElevation::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    Outcome outcome;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // With no pkexec on the search path nothing runs, and the outcome stays unfinished with this
    // explanation.
    if (pkexec.isEmpty()) {
        outcome.errorOutput = QStringLiteral("pkexec is not installed");
        return outcome;
    }

    QProcess process;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    // Only a failure to start ends the loop here; a crash or other error ends it through finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    // The window stays drawn while the dialog is up.
    process.start(pkexec, QStringList{program} + arguments);
    limit.start(TimeLimitMs);
    // A start that has already failed leaves nothing to wait for, so the loop is skipped rather
    // than left to run until the timer.
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    outcome.output = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errorOutput = QString::fromUtf8(process.readAllStandardError());
    // Still running after the loop means the timer fired first.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        outcome.errorOutput = QStringLiteral("pkexec got no answer in time");
        return outcome;
    }
    if (process.error() == QProcess::FailedToStart) {
        outcome.errorOutput = process.errorString();
        return outcome;
    }
    // A crash leaves finished false while its exit code is still copied; callers read exitCode
    // only when finished.
    outcome.finished = process.exitStatus() == QProcess::NormalExit;
    outcome.exitCode = process.exitCode();
    return outcome;
}
