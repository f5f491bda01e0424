/*
 * Runs the client as the bed's user with its output and errors merged into one stream, and turns
 * its lines into checks. showed and turned wait for the next line that matches a screen or a
 * state. exitCode waits for the end.
 */
#include "tests/e2e/ClientSession.h"

#include "tests/e2e/Poll.h"

#include <QRegularExpression>

#include <csignal>

ClientSession::ClientSession(const TestBed& bed, const QString& home, const QStringList& arguments)
    : m_bed(bed)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    bed.startAsUser(process, home, bed.clientProgram(), arguments);
}

ClientSession::~ClientSession()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The bed's wrapper stands between the process object and the client.
    m_bed.signalProcesses(QStringLiteral("ozm"), SIGTERM);
    // SIGTERM gets 30 seconds to work; after that the bed sends SIGKILL to the processes it finds
    // under "ozm".
    if (!process.waitForFinished(30000)) {
        m_bed.signalProcesses(QStringLiteral("ozm"), SIGKILL);
        process.waitForFinished();
    }
}

bool ClientSession::showed(const QString& screen, int timeoutMs)
{
    // The screen name is escaped so it matches literally. turned puts its state in unescaped, so
    // alternatives such as "(A|B)" work there.
    return !next(QStringLiteral(".*showScreen\\(\\) screen type is ") + QRegularExpression::escape(screen), timeoutMs)
                .isEmpty();
}

bool ClientSession::turned(const QString& state, int timeoutMs)
{
    return !next(QStringLiteral(".*Activation state change: %1 from .*").arg(state), timeoutMs).isEmpty();
}

int ClientSession::exitCode(int timeoutMs)
{
    // A timeout gives -1 and leaves the process running for the destructor.
    if (!Poll::until([this] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    // Output still pending once the client has ended is taken in too.
    readLines();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
