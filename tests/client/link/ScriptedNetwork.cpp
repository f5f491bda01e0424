/*
 * Runs the link against a FakeBackendPeer inside private namespaces, whose hosts file maps the
 * operator web host to WebHostAddress. start keeps the application's order: backend listening,
 * link started, network client created, extra receivers registered, and only then socket
 * processing, so no event is read before its receivers exist. report sends one network event and
 * waits for the client's change signal. The destructor drops the network client before the link.
 */
#include "tests/client/link/ScriptedNetwork.h"

#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"
#include "shared/OperatorWebHost.h"
#include "shared/wire/LinkProtocol.h"
#include "tests/fakes/PositiveWait.h"

#include <QSignalSpy>

const QByteArray ScriptedNetwork::WebHostAddress = "192.0.2.1";

PrivateNamespaces::Options ScriptedNetwork::namespaces()
{
    return PrivateNamespaces::Options()
        .withOwnProcesses()
        .withFile("/etc/hosts", "127.0.0.1 localhost\n" + WebHostAddress + ' ' + OperatorWebHost + '\n')
        .withFile("/etc/nsswitch.conf", "hosts: files\n");
}

ScriptedNetwork::ScriptedNetwork() = default;

ScriptedNetwork::~ScriptedNetwork()
{
    NetworkCtlClient::dropInstance();
    Ozm::dropInstance();
}

QString ScriptedNetwork::start(const std::function<void()>& moreReceivers)
{
    if (!backend.listen())
        return QStringLiteral("the scripted backend cannot listen");
    const QString failure = startLink();
    if (!failure.isEmpty())
        return failure;
    NetworkCtlClient::initInstance(nullptr);
    if (moreReceivers)
        moreReceivers();
    Ozm::inst()->startSocketProcessing();
    return QString();
}

bool ScriptedNetwork::report(const QStringList& values)
{
    // The spy exists before the event is sent, so a fast signal cannot be missed.
    QSignalSpy taken(NetworkCtlClient::inst(), &NetworkCtlClient::localConnectionIsChanged);
    backend.sendEvent(QLatin1String(LinkProtocol::Event::LocalConnectionIsChanged), values);
    // False when the client has not taken the report within PositiveWaitMs.
    return taken.wait(PositiveWaitMs);
}
