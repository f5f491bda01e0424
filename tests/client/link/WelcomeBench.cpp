#include "tests/client/link/WelcomeBench.h"

#include "client/api/ClientConfig.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/http/HttpAccess.h"
#include "client/link/AutoActivationCtl.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/PowerNotifier.h"
#include "client/link/VpnCtlClient.h"
#include "client/link/WelcomeCtl.h"
#include "client/link/WelcomeCtlWiring.h"
#include "client/link/platform/fake/FakePowerPlatform.h"
#include "shared/SharedMetaTypes.h"
#include "shared/VpnServerList.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/client/link/WelcomeJournal.h"

#include <QElapsedTimer>
#include <QTest>

// Values ordered as in heldNetworkReport: physical state, secured, enabled, connection type,
// network name, security, adapter, power.
const QStringList WelcomeBench::Wired{"0", "1", "1", "Wired connection", "", "0", "1", "0"};
const QStringList WelcomeBench::OpenWifi{"0", "0", "1", "Unencrypted wireless", "Cafe", "1", "1", "1"};
const QStringList WelcomeBench::Down{"1", "1", "0", "Wired connection", "", "0", "1", "0"};
const QString WelcomeBench::Email = QStringLiteral("ann@example.org");

// commands is declared before access, so its service already exists when its URL is read here.
WelcomeBench::WelcomeBench()
    : access(new HttpAccess(commands.service->url()))
{
    registerSharedMetaTypes();
    PowerNotifier::usePlatform(std::make_unique<FakePowerPlatform>());
}

WelcomeBench::~WelcomeBench() = default;

QString WelcomeBench::start(int activateOption, const QStringList& report)
{
    // A fresh capture per run, so replies() and logged() count only this run's lines.
    log = std::make_unique<MessageCapture>();
    commands.service->reset();
    journal.clear();
    held.clear();
    network = std::make_unique<ScriptedNetwork>();
    // Held handlers take precedence over the defaults; held is cleared above, so each run starts
    // with none.
    network->backend.onRequest([this](const LinkMessage& request) {
        if (held.contains(request.name))
            held.value(request.name)(request);
        else if (request.name == LinkProtocol::Request::InitialActivationState)
            network->backend.reply(request, {"2"});
        else
            network->backend.reply(request, {});
    });
    // The client's settings first, as the application has them; they live in
    // the data folder the link's folders name.
    const QString failure = network->start([] {
        ClientConfig::instanceClient();
        VpnCtlClient::initInstance(nullptr);
    });
    if (!failure.isEmpty())
        return failure;
    if (!network->report(report))
        return QStringLiteral("the network report did not arrive");
    // Set only once the report has arrived, so the option change sees the client's network state.
    ClientConfig::instanceClient()->setActivateOption(Config::ActivateOption(activateOption));

    account.reset(new ClientAuthData);
    servers.reset(new VpnServerList);
    clientIp.reset(new QString);
    VpnCtlClient::inst()->init(access, account, servers, clientIp);
    // makeWelcome lets a test substitute its own flow; otherwise a plain WelcomeCtl is used.
    welcome = makeWelcome ? makeWelcome() : new WelcomeCtl;
    welcome->init(access, account);
    activation = new AutoActivationCtl(welcome);

    // Qt calls slots in connection order, which is why this comes before wireWelcomeCtl.
    journalWelcomeCtl(*welcome, *activation, this, [this](const QString& word) { journal << word; });
    // After the journal: each signal is written down before the session acts on it.
    wireWelcomeCtl(welcome, activation, VpnCtlClient::inst(), NetworkCtlClient::inst());
    return QString();
}

QStringList WelcomeBench::stop()
{
    // The backend confirms a deactivation at quit, so that the wait for it ends.
    held[LinkProtocol::Request::VpnDeactivate] = [this](const LinkMessage& request) {
        network->backend.reply(request, {});
        network->backend.sendEvent(LinkProtocol::Event::ActivationStateChanged, {"2"});
    };
    // Deleting the flow deletes the activation as its child, so that pointer is only cleared,
    // never deleted.
    delete welcome;
    welcome = nullptr;
    activation = nullptr;
    VpnCtlClient::dropInstance();
    // Resetting the network drops the network client and the link through ScriptedNetwork's
    // destructor.
    network.reset();
    account.reset();
    servers.reset();
    Config::drop();
    log.reset();
    return commands.service->violations();
}

QStringList WelcomeBench::acts() const
{
    QStringList found;
    // Only account-family requests count; their acts come back in arrival order.
    for (const StandInRequest& request : commands.service->requests())
        if (request.path == QLatin1String("/mobile/licMobile"))
            found << request.act;
    return found;
}

QStringList WelcomeBench::backendRequests() const
{
    QStringList names;
    for (const LinkMessage& request : network->backend.requests())
        names << request.name;
    return names;
}

void WelcomeBench::reply(const QString& act, const QByteArray& result, int count)
{
    StandInReply reply("GET", QStringLiteral("/mobile/licMobile"));
    // A full "<response>" document is used as is; anything else is wrapped through
    // CommandBench::resultOf.
    reply.act(act).xml(result.startsWith("<response>") ? result : CommandBench::resultOf(result));
    // With count 0 no limit is set, so the reply answers every request.
    if (count > 0)
        reply.times(count);
    commands.service->reply(reply);
}

QByteArray WelcomeBench::profile(bool listed, int deviceCount, const QByteArray& more) const
{
    // Reads the account, so it can only be called after start() has created it.
    const QByteArray me = account->deviceId().toUtf8();
    // Another device and its serial are always listed, whether or not this device is.
    QByteArray devices = "<device><devid>OTHER-DEVICE</devid><device_name>Other</device_name></device>";
    QByteArray serials = "<item><serial>" + Email.toUtf8() + "-OTHER-DEVICE</serial></item>";
    if (listed) {
        devices += "<device><devid>" + me + "</devid><device_name>Desk</device_name></device>";
        serials += "<item><serial>" + Email.toUtf8() + "-" + me + "</serial></item>";
    }
    // existing_device_count comes from deviceCount alone, independent of how many devices are
    // listed.
    return "<code>701</code><lictype>Premium</lictype><tariff_name>Premium year</tariff_name>"
           "<account_type>1</account_type><not_before>2024-01-01 00:00:00</not_before>"
           "<not_after>2099-12-31 23:59:59</not_after><total_days>365</total_days><left_days>200</left_days>"
           "<days_before_start>0</days_before_start><has_password>1</has_password><existing_device_count>"
        + QByteArray::number(deviceCount)
        + "</existing_device_count><user_device_limit>5</user_device_limit>"
          "<devlist>"
        + devices + "</devlist><seriallist>" + serials + "</seriallist>" + more;
}

QByteArray WelcomeBench::error(int code, const QByteArray& text)
{
    return "<response><result><status>error</status><code>" + QByteArray::number(code) + "</code><statusmsg>" + text
        + "</statusmsg></result></response>";
}

void WelcomeBench::knownAccount(bool registered)
{
    // Clears the first-run mark so the flow treats the account as already set up on this device.
    ClientConfig::instanceClient()->clearFirstRun();
    account->setEmail(Email);
    account->setPassword(QStringLiteral("ENC-PW"));
    account->setDevName(QStringLiteral("Desk"));
    if (registered)
        account->setMyDeviceRegistered(true);
}

void WelcomeBench::configure()
{
    knownAccount();
    reply("profile", profile(true, 2));
    welcome->start();
    QTRY_VERIFY(journal.contains("CONFIGURED"));
    journal.clear();
    commands.service->reset();
    // Installed again because the reset above also removed the earlier profile reply.
    reply("profile", profile(true, 2));
}

QStringList WelcomeBench::settled(int settleMs) const
{
    QStringList last;
    // do-while, so at least one settleMs wait happens even when nothing is pending.
    do {
        last = journal;
        QTest::qWait(settleMs);
    } while (last != journal);
    return journal;
}

int WelcomeBench::replies() const
{
    // Counts lines containing the response marker, not exact matches.
    return log->messages().filter(QStringLiteral("<===== Response:")).size();
}

int WelcomeBench::logged(const QString& text) const
{
    // Counts exact matches only.
    return log->messages().count(text);
}
