/*
 * Runs a program against a system bus of its own that the bed starts, and reads the program's
 * output line by line. The constructor starts the bus, and starts the program only when the bus
 * listens. isReady and heard gather every line into m_said. ends closes the program's input and
 * waits for it to exit cleanly, and the destructor tries that before it kills.
 */
#include "tests/e2e/BedNetworkManager.h"

#include "tests/e2e/Poll.h"
#include "tests/e2e/TestBed.h"

BedNetworkManager::BedNetworkManager(const TestBed& bed)
{
    // The program inherits this process's environment: an address of another
    // system bus there would take it away from the bed's.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_busListens = bed.startSystemBus(m_bus);
    // When the bus does not listen, the program is never started and isReady stays false.
    if (!m_busListens)
        return;
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bed.start(m_program, QStringLiteral(OZM_SCRIPTED_NM));
}

BedNetworkManager::~BedNetworkManager()
{
    // Only a program still running is asked to end, and when it fails to end cleanly it is killed.
    if (m_program.state() != QProcess::NotRunning && !ends()) {
        m_program.kill();
        m_program.waitForFinished();
    }
    m_bus.kill();
    m_bus.waitForFinished();
}

bool BedNetworkManager::isReady()
{
    return m_busListens && heard(QStringLiteral("READY"));
}

bool BedNetworkManager::heard(const QString& line, int timeoutMs)
{
    return Poll::until(
        [&] {
            // Lines stay in m_said once read, so a line heard before still counts in later calls.
            while (m_program.canReadLine())
                m_said << QString::fromUtf8(m_program.readLine()).trimmed();
            return m_said.contains(line);
        },
        timeoutMs);
}

bool BedNetworkManager::ends()
{
    // The program sees end of input and gets 20 seconds to exit with code 0.
    m_program.closeWriteChannel();
    return m_program.waitForFinished(20000) && m_program.exitStatus() == QProcess::NormalExit
        && m_program.exitCode() == 0;
}
