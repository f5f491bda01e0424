/*
 * Starts the probe through the bed with its app and data folders plus the caller's arguments, and
 * has it quit on destruction.
 */
#include "tests/e2e/ProbeSession.h"

ProbeSession::ProbeSession(const TestBed& bed, const QStringList& arguments)
{
    // Only error output is forwarded; standard output stays readable line by line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bed.start(process, QStringLiteral(OZM_CLIENT_PROBE),
              QStringList{"--app-dir", bed.appDir(), "--data-dir", bed.dataDir()} + arguments);
}

ProbeSession::~ProbeSession()
{
    process.write("quit\n");
    process.closeWriteChannel();
    // After twenty seconds to quit comes a kill, then a last wait with Qt's default timeout.
    if (!process.waitForFinished(20000))
        process.kill();
    process.waitForFinished();
}

void ProbeSession::send(const QByteArray& line)
{
    process.write(line + '\n');
}
