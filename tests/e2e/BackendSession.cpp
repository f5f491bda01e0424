/*
 * Runs the backend and a link session on a TestBed for end-to-end tests. begin() calls setUp(),
 * startBackend() and openLink() in that order and stops at the first error; tests may also call
 * them one at a time. The backend's stdout and stderr are merged and gather in m_backendOutput as
 * they arrive, where backendPrinted() and report() read them. On destruction the link closes
 * first, then a running backend is sent SIGTERM through the bed and given 5 seconds to end.
 */
#include "tests/e2e/BackendSession.h"

#include "tests/e2e/Poll.h"

#include "shared/wire/LinkProtocol.h"
#include "shared/wire/VpnAuthData.h"

#include <csignal>

BackendSession::BackendSession(TestBed::NameService nameService, TestBed::ProcessView processView)
    : m_bed(nameService, processView)
{
    m_backend.setProcessChannelMode(QProcess::MergedChannels);
    // Appends each chunk as it arrives, so nothing read is lost between checks.
    QObject::connect(&m_backend, &QProcess::readyRead, [this] { m_backendOutput += m_backend.readAll(); });
}

BackendSession::~BackendSession()
{
    m_link.reset();
    if (m_backend.state() != QProcess::NotRunning) {
        // Signals every ozm_launch process the bed can see, by name, instead of m_backend itself.
        m_bed.signalProcesses(QStringLiteral("ozm_launch"), SIGTERM);
        m_backend.waitForFinished(5000);
    }
}

QString BackendSession::begin()
{
    QString error = setUp();
    // The backend is started only when setUp reported no error.
    if (error.isEmpty()) {
        startBackend();
        error = openLink();
    }
    return error;
}

QString BackendSession::setUp()
{
    const QString error = m_bed.setUp();
    // Routes and the resolver file are taken after the bed is set up and before the backend
    // starts, even when setUp reported an error.
    m_routesBefore = m_bed.routes();
    m_resolvConfBefore = m_bed.resolvConf();
    return error;
}

void BackendSession::startBackend()
{
    m_bed.start(m_backend, m_bed.appDir() + QStringLiteral("/ozm_launch"));
}

bool BackendSession::backendPrinted(const QString& text, int timeoutMs)
{
    return Poll::until([&] { return m_backendOutput.contains(text.toUtf8()); }, timeoutMs);
}

QString BackendSession::openLink()
{
    m_link = std::make_unique<LinkSession>(m_bed);
    if (!m_link->open())
        return QStringLiteral("no session with the backend");
    // The first ActivationStateChanged event's first value is the idle state; no event is an
    // error, and a missing value reads as 0.
    const auto first = m_link->nextEvent(QLatin1String(LinkProtocol::Event::ActivationStateChanged));
    if (!first)
        return QStringLiteral("no idle state at the start of the session");
    m_idle = ActivationState(first->values.value(0).toInt());
    return {};
}

void BackendSession::activate(const QString& host, const QString& password)
{
    VpnAuthData credentials;
    credentials.host = host;
    credentials.user = TestBed::User;
    credentials.password = password;
    credentials.is_encrypted = true;
    m_link->request(QLatin1String(LinkProtocol::Request::VpnActivate), {credentials.toString()});
}

bool BackendSession::activateAndWait(const QString& host)
{
    const QString stateChanged = QLatin1String(LinkProtocol::Event::ActivationStateChanged);
    activate(host);
    // Activating must come before Activated; the second wait is skipped once the first fails.
    return m_link->nextEvent(stateChanged, {state(Activating)}) && m_link->nextEvent(stateChanged, {state(Activated)});
}

bool BackendSession::tunnelGone(int timeoutMs)
{
    return Poll::until([this] { return m_bed.pids(QStringLiteral("openvpn")).isEmpty(); }, timeoutMs);
}

int BackendSession::backendExitCode(int timeoutMs)
{
    // −1 both when the backend is still running after the time and when it crashed.
    if (!Poll::until([this] { return m_backend.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    return m_backend.exitStatus() == QProcess::NormalExit ? m_backend.exitCode() : -1;
}

QByteArray BackendSession::report() const
{
    QByteArray text = "\n--- link client ---\n";
    // The link part is empty when openLink was never reached.
    if (m_link)
        text += m_link->transcript().toUtf8();
    text += "\n--- backend ---\n";
    text += m_backendOutput;
    return text;
}
