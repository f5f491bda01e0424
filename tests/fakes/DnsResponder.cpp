/*
 * Runs a name-server script as a child process, listening on the given address and answering the
 * given name records, and counts it as started only if the first line it prints is ready.
 */
#include "tests/fakes/DnsResponder.h"

#include "tests/fakes/ScriptProcess.h"

#include <QDebug>

DnsResponder::DnsResponder(const QString& address, const Records& records, Mode mode)
{
    QStringList arguments{QStringLiteral(OZM_DNS_RESPONDER_SCRIPT), QStringLiteral("--listen"), address};
    for (const auto& record : records)
        arguments << QStringLiteral("--record") << record.first + QLatin1Char('=') + record.second.toString();
    if (mode == Silent)
        arguments << QStringLiteral("--silent");
    // A failed start or any other first line leaves the responder not ready for good; isRunning
    // also turns false once the process has exited.
    ready = ScriptProcess::start(process, arguments) && process.readLine().trimmed() == "ready";
    if (!ready)
        qWarning() << "name server on" << address << "did not start";
}

DnsResponder::~DnsResponder()
{
    ScriptProcess::end(process);
}

bool DnsResponder::isRunning() const
{
    return ready && process.state() == QProcess::Running;
}
