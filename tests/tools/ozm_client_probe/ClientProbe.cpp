/*
 * Probes the link from the command line: it connects to the running service, wires the
 * application's client objects to it as the application does, then takes commands from standard
 * input a line at a time. Every event and answer goes to standard output as a kind word followed
 * by its values. start fails with LINK failed when the service is not running, and otherwise wires
 * the clients before the link starts reading. Lines queue in m_input and runNext runs them in
 * order, with m_busy keeping a line from starting while another waits in a nested event loop.
 * finish drops the flow, the diagnostics and the singletons, then emits finished with the exit
 * code.
 */
#include "tests/tools/ozm_client_probe/ClientProbe.h"

#include "tests/tools/ozm_client_probe/DiagnosticsProbe.h"
#include "tests/tools/ozm_link_client/LinkScriptSyntax.h"
#include "tests/tools/ozm_link_client/StdinLines.h"

#include "client/api/ClientConfig.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/http/HttpAccessCreator.h"
#include "client/link/AutoActivationCtl.h"
#include "client/link/LocationStatusUpdater.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "client/link/transport/OzmCommunicator.h"
#include "client/link/PowerNotifier.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtl.h"
#include "client/link/WelcomeCtlWiring.h"
#include "shared/VpnServerList.h"
#include "tests/client/link/WelcomeJournal.h"

ClientProbe::ClientProbe(const Account& account, QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_out(stdout)
{
    // Written as UTF-8 whatever the locale's codec is.
    m_out.setCodec("UTF-8");
}

ClientProbe::~ClientProbe() = default;

bool ClientProbe::start()
{
    // initInstance comes before inst; a null link or a service that is not running is reported as
    // failed.
    Ozm::initInstance();
    Ozm* const link = Ozm::inst();
    if (!link || !link->serviceIsRunning()) {
        print(QStringLiteral("LINK"), {QStringLiteral("failed")});
        return false;
    }
    // A lost link runs the queue: runNext sees the service gone and prints LINK lost, either at
    // once or, while a request is in hand, after that request returns.
    connect(link, &Ozm::fatalErrorNotConnected, this, &ClientProbe::runNext);
    wireClients(*link);
    link->startSocketProcessing();
    print(QStringLiteral("LINK"), {QStringLiteral("connected")});

    auto* input = new StdinLines(this);
    connect(input, &StdinLines::lineRead, this, &ClientProbe::onLine);
    // End of input counts as a quit, so closing stdin finishes the probe.
    connect(input, &StdinLines::ended, this, [this] { onLine(QStringLiteral("quit")); });
    return true;
}

// The application creates its client objects here, once the link runs and
// before it reads events, so that every event finds its receiver.
void ClientProbe::wireClients(Ozm&)
{
    NetworkCtlClient* const network = NetworkCtlClient::initInstance(this);
    // Each change of the local connection prints a NETWORK line with the state read at that
    // moment.
    connect(network, &NetworkCtlClient::localConnectionIsChanged, this, [this, network] { printNetwork(*network); });
    PowerNotifier* const power = PowerNotifier::instance();
    connect(power, &PowerNotifier::systemSleep, this, [this] { print(QStringLiteral("POWER"), {"sleep"}); });
    connect(power, &PowerNotifier::systemWake, this, [this] { print(QStringLiteral("POWER"), {"wake"}); });
    wireSession();
}

// The VPN session with what it needs, as the application wires it, and the
// account flow when asked for; without it every request for an activation
// activates.
void ClientProbe::wireSession()
{
    ClientConfig* const config = ClientConfig::instanceClient();
    // A negative option leaves the configured one as it is.
    if (m_account.activateOption >= 0)
        config->setActivateOption(Config::validateActivateOption(m_account.activateOption));
    m_authData.reset(new ClientAuthData);
    m_authData->setEmail(m_account.email);
    m_authData->setPassword(m_account.password);
    if (!m_account.serial.isEmpty())
        m_authData->setSerial(m_account.serial);
    m_access = HttpAccessCreator::serverApi(nullptr);
    m_servers.reset(new VpnServerList);
    m_clientIp.reset(new QString);

    VpnCtlClient* const vpn = VpnCtlClient::initInstance(this);
    // The session, the flow, the location updater and the diagnostics all share this access, auth
    // data and server list.
    vpn->init(m_access, m_authData, m_servers, m_clientIp);
    VpnServerList* const servers = m_servers.data();
    // The connection is direct, so the list holds the new servers within the emit, before the
    // session code after it runs.
    connect(vpn, &VpnCtlClient::serversUpdatedFromSetupConnection, servers, &VpnServerList::set, Qt::DirectConnection);
    if (m_account.accountFlow) {
        m_welcome = new WelcomeCtl(this);
        m_welcome->init(m_access, m_authData);
        m_activation = new AutoActivationCtl(m_welcome);
        journalWelcomeCtl(*m_welcome, *m_activation, this,
                          [this](const QString& word) { print(QStringLiteral("WELCOME"), {word}); });
        wireWelcomeCtl(m_welcome, m_activation, vpn, NetworkCtlClient::inst());
        // As the application's controller: the first configuration ends the
        // first run, and the next start goes straight to the account's profile.
        connect(m_welcome, &WelcomeCtl::configured, config, &ClientConfig::clearFirstRun);
    } else {
        connect(vpn, &VpnCtlClient::activationRequestedByLogic, vpn, &VpnCtlClient::activate);
        connect(vpn, &VpnCtlClient::activationRequestedOnInternetRestored, vpn, &VpnCtlClient::activate);
    }
    connect(vpn, &VpnCtlClient::activationStateChanged, this,
            [this](ActivationState state) { print(QStringLiteral("STATE"), {QString::number(state)}); });
    connect(vpn, &VpnCtlClient::vpnStatisticsUpdated, this, [this](quint64 session, quint64 total) {
        print(QStringLiteral("STATS"), {QString::number(session), QString::number(total)});
    });
    connect(vpn, &VpnCtlClient::activatingServerChanged, this, [this](const VpnServer& server, const QString& cluster) {
        printValues(QStringLiteral("SERVER"), {server.host, cluster});
    });
    // Each FAILED line names the kind of failure first, then the host or, for an inactive
    // subscription, the command code and its text.
    const QString failed = QStringLiteral("FAILED");
    connect(vpn, &VpnCtlClient::activationFailed, this, [=](const QString& host) {
        printValues(failed, {"activation", host});
    });
    connect(vpn, &VpnCtlClient::forcedActivationFailed, this, [=](const QString& host) {
        printValues(failed, {"forced", host});
    });
    connect(vpn, &VpnCtlClient::vpnConnectionEpicFail, this, [=] { print(failed, {"epic"}); });
    connect(vpn, &VpnCtlClient::authenticationFailed, this, [=] { print(failed, {"authentication"}); });
    connect(vpn, &VpnCtlClient::cantEstablishConnection, this, [=] { print(failed, {"network"}); });
    connect(vpn, &VpnCtlClient::deviceNotFound, this, [=] { print(failed, {"device"}); });
    connect(vpn, &VpnCtlClient::connectionToVpnProcessFailed, this, [=] { print(failed, {"openvpn"}); });
    connect(vpn, &VpnCtlClient::subscriptionInactive, this,
            [=](SubscriptionPointer, HttpCommandCode::CommandCode code, const QString& text) {
                printValues(failed, {"inactive", QString::number(code), text});
            });

    m_location = new LocationStatusUpdater(this);
    m_location->init(m_access, m_authData);
    connect(m_location, &LocationStatusUpdater::serversUpdated, servers, &VpnServerList::set);
    // The location updater follows every activation state the session reports.
    connect(vpn, &VpnCtlClient::activationStateChanged, m_location, &LocationStatusUpdater::setActivationState);
    connect(m_location, &LocationStatusUpdater::locationUpdated, this, [this](const Location& location) {
        if (!location.isIdentifying())
            printValues(QStringLiteral("LOCATION"), {location.ip, location.description, location.isoCountryCode});
    });
    connect(servers, &VpnServerList::updated, this,
            [this, servers] { print(QStringLiteral("SERVERS"), {QString::number(servers->allServers().size())}); });
    // Before any request: building a dialog runs the event loop, where the
    // answer to one would arrive before the link reads its replies.
    if (m_withDiagnostics)
        m_diagnostics = new DiagnosticsProbe(
            m_access, m_authData, m_servers,
            [this](const QString& kind, const QStringList& values) { printValues(kind, values); }, this);
    // Only an account with an email fetches its location at once.
    if (!m_account.email.isEmpty())
        m_location->update();
}

void ClientProbe::printNetwork(const NetworkCtlClient& network)
{
    QString wifiName;
    WirelessSecurity wifiSecurity = SecurityUnknown;
    bool adapter = false;
    bool power = false;
    network.getWifiStatus(wifiName, wifiSecurity);
    network.getWiFiAdapterStatus(adapter, power);
    // The fields in order are physical state, secured, enabled, connection type, Wi-Fi name, its
    // security, then the adapter and power flags; each flag prints as 0 or 1.
    printValues(QStringLiteral("NETWORK"),
                {QString::number(network.currentPhysicalState()), QString::number(network.isConnectionSecured()),
                 QString::number(network.isConnectionEnabled()), network.typeOfNetworkConnection(), wifiName,
                 QString::number(wifiSecurity), QString::number(adapter), QString::number(power)});
}

void ClientProbe::onLine(const QString& line)
{
    // The line is queued first, so a line that arrives while a request waits in a nested loop
    // takes its turn after that request.
    m_input << line;
    runNext();
}

// A request waits in a nested event loop, in which more input may come: lines
// run one at a time, in order, and a lost link is told once the request in hand
// has printed its answer.
void ClientProbe::runNext()
{
    // While busy this returns at once; the call that started the request goes on with the queue
    // when the request returns.
    while (!m_busy && !m_finished) {
        const Ozm* const link = Ozm::inst();
        if (!link || !link->serviceIsRunning()) {
            print(QStringLiteral("LINK"), {QStringLiteral("lost")});
            finish(LinkLost);
            return;
        }
        if (m_input.isEmpty())
            return;
        const QString line = m_input.takeFirst();
        const std::optional<QStringList> words = LinkScriptSyntax::split(line);
        // An empty line splits to no words and is reported as unreadable too; quit with anything
        // after it is an unknown command, and request with no name falls through to the other
        // commands.
        if (!words || words->isEmpty())
            print(QStringLiteral("ERROR"), {QStringLiteral("unreadable line:"), line});
        else if (words->first() == QLatin1String("quit") && words->size() == 1)
            finish(Quit);
        else if (words->first() == QLatin1String("request") && words->size() > 1)
            runRequest(words->mid(1));
        else if (!runWelcomeCommand(*words) && !runSessionCommand(*words))
            print(QStringLiteral("ERROR"), {QStringLiteral("unknown command:"), line});
    }
}

void ClientProbe::runRequest(const QStringList& words)
{
    m_busy = true;
    const QByteArray name = words.first().toLatin1();
    OzmCommunicator communicator(name.constData());
    // invoke returns whether an answer came; the line is REPLY or NOREPLY, then the request's
    // name, then whatever answer the communicator holds.
    const bool answered = communicator.invoke(words);
    printValues(answered ? QStringLiteral("REPLY") : QStringLiteral("NOREPLY"),
                QStringList{words.first()} + communicator.answer());
    m_busy = false;
}

bool ClientProbe::runSessionCommand(const QStringList& words)
{
    VpnCtlClient* const vpn = VpnCtlClient::inst();
    const QString& name = words.first();
    bool result = false;
    m_busy = true;
    // Each command is told apart by its name and word count: "reactivate 30" passes 30, while
    // "reactivate 0" or "reactivate x" goes on to the diagnostics and, if they do not take it
    // either, is unknown.
    if (words.size() == 1 && name == QLatin1String("activate"))
        result = vpn->activate();
    else if (words.size() == 1 && name == QLatin1String("activate-manual")) {
        // The automatic activation learns of the manual click before the session activates.
        if (m_activation)
            m_activation->onActivateByManualClick();
        result = vpn->activateByUser();
    } else if (words.size() == 1 && name == QLatin1String("deactivate")) {
        // The user's own click: the automatic activation leaves the VPN off from now on.
        if (m_activation)
            m_activation->onDeactivateByManualClick();
        result = vpn->deactivate();
    } else if (words.size() == 1 && name == QLatin1String("cancel"))
        vpn->cancelActivate();
    else if (words.size() == 2 && name == QLatin1String("reactivate") && words.at(1).toInt() > 0)
        vpn->reactivate(words.at(1).toInt());
    else if (m_diagnostics && m_diagnostics->run(words)) {
        m_busy = false;
        return true;
    } else
        return m_busy = false;
    m_busy = false;
    // Only activate, activate-manual and deactivate print a RESULT; cancel and reactivate print
    // nothing.
    if (name.startsWith(QLatin1String("activate")) || name == QLatin1String("deactivate"))
        print(QStringLiteral("RESULT"), {name, result ? QStringLiteral("true") : QStringLiteral("false")});
    return true;
}

bool ClientProbe::runWelcomeCommand(const QStringList& words)
{
    // Without the account flow no welcome command exists, and every line goes on to the session
    // commands.
    if (!m_welcome)
        return false;
    const QString& name = words.first();
    m_busy = true;
    // device takes three arguments, and the third counts as true only when it is exactly 1.
    if (words.size() == 1 && name == QLatin1String("start"))
        m_welcome->start();
    else if (words.size() == 2 && name == QLatin1String("email"))
        m_welcome->onWelcomeEmail(words.at(1));
    else if (words.size() == 4 && name == QLatin1String("device"))
        m_welcome->onWelcomeDevice(words.at(1), words.at(2), words.at(3) == QLatin1String("1"));
    else
        return m_busy = false;
    m_busy = false;
    return true;
}

// A tool leaves nothing behind: the link is dropped, where the application lets
// both connections end with its process.
void ClientProbe::finish(int exitCode)
{
    // Set first, so runNext stops even with lines still queued or a request still returning.
    m_finished = true;
    // The flow goes first: the session's last states must not reach it.
    delete m_welcome;
    m_welcome = nullptr;
    // The activation controller was built on the flow, so it is only forgotten here.
    m_activation = nullptr;
    delete m_diagnostics;
    m_diagnostics = nullptr;
    // The clients are dropped before the link they talk over.
    VpnCtlClient::dropInstance();
    NetworkCtlClient::dropInstance();
    Ozm::dropInstance();
    // Carries LinkLost when the link was lost and Quit when asked to quit.
    emit finished(exitCode);
}

void ClientProbe::printValues(const QString& kind, const QStringList& values)
{
    QStringList words;
    // Values are quoted with the same syntax that input lines are split by; print writes its words
    // as given.
    for (const QString& value : values)
        words << LinkScriptSyntax::quote(value);
    print(kind, words);
}

void ClientProbe::print(const QString& kind, const QStringList& words)
{
    m_out << (QStringList{kind} + words).join(QLatin1Char(' ')) << '\n';
    // Flushed after each line, so a reader on the pipe sees each event as it happens.
    m_out.flush();
}
