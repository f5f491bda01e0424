#include "tests/fakes/WebHostStandIn.h"

#include "tests/fakes/ScriptProcess.h"

#include "shared/OperatorWebHost.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString certificateFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

} // namespace

WebHostStandIn::WebHostStandIn(const QString& address, const QString& appFolder, const std::optional<QByteArray>& page,
                               const ScriptProcess::Launcher& launch)
{
    // Options with their values.
    // clang-format off
    QStringList arguments{QStringLiteral(OZM_WEB_HOST_SCRIPT), QStringLiteral("--cert-dir"), certificateFolder(),
                          QStringLiteral("--listen"), address, QStringLiteral("--name"),
                          QLatin1String(OperatorWebHost)};
    // clang-format on
    if (page)
        arguments << QStringLiteral("--page") << QString::fromUtf8(*page);
    else
        arguments << QStringLiteral("--stall");
    // The first line must read exactly "ready" once whitespace is trimmed.
    m_ready = ScriptProcess::start(m_process, arguments, launch) && m_process.readLine().trimmed() == "ready";
    const QString installed = appFolder + QStringLiteral("/certs/web-host-ca.pem");
    // An empty appFolder skips the installation. An existing CA file is kept, because
    // QFile::copy() does not overwrite.
    m_ready = m_ready
        && (appFolder.isEmpty()
            || (QDir(appFolder).mkpath(QStringLiteral("certs"))
                && (QFile::exists(installed) || QFile::copy(caFile(), installed))));
    if (!m_ready)
        qWarning() << "web host stand-in on" << address << "did not start";
}

WebHostStandIn::~WebHostStandIn()
{
    ScriptProcess::end(m_process);
}

QString WebHostStandIn::caFile()
{
    return certificateFolder() + QStringLiteral("/ca.pem");
}

bool WebHostStandIn::isRunning() const
{
    return m_ready && m_process.state() == QProcess::Running;
}

QStringList WebHostStandIn::requests()
{
    // A zero timeout only gathers output that is already pending, without blocking. The lines add
    // up across calls, so each result also contains the earlier requests.
    m_process.waitForReadyRead(0);
    while (m_process.canReadLine())
        m_requests << QString::fromUtf8(m_process.readLine()).trimmed();
    return m_requests;
}
