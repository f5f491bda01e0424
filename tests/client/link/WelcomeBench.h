#pragma once

#include "tests/client/link/ScriptedNetwork.h"

#include "shared/wire/LinkMessage.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/CommandBench.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AutoActivationCtl;
class ClientAuthData;
class HttpAccess;
class VpnServerList;
class WelcomeCtl;

// The account flow and its automatic activation as the application has them: on
// a scripted backend with the network state client and the VPN session, wired to
// both, running the flow's commands against the service stand-in. Their signals
// are journaled in order, as the words of journalWelcomeCtl(). Make it in
// initTestCase: the stand-in comes first.
class WelcomeBench : public QObject
{
    Q_OBJECT
public:
    // A wired, secured network, an open Wi-Fi network and the wired one
    // unplugged, as the backend reports them.
    static const QStringList Wired;
    static const QStringList OpenWifi;
    static const QStringList Down;
    static const QString Email;

    WelcomeBench();
    ~WelcomeBench() override;

    // The link, the network on `network`, the session, the flow and its
    // activation, with the activate option; empty when all runs, else what failed.
    QString start(int activateOption, const QStringList& network = Wired);
    // Drops the flow, the session and the link; the stand-in's violations.
    QStringList stop();

    // The acts of the account commands the stand-in received, in order.
    QStringList acts() const;
    // The names of the requests the backend received, in order.
    QStringList backendRequests() const;
    // A service reply of the account family, for the act, answering count
    // requests (0: every one) before older replies answer again.
    void reply(const QString& act, const QByteArray& result, int count = 0);
    // A profile reply of an account with deviceCount devices, this device among
    // them (with its serial) when listed.
    QByteArray profile(bool listed, int deviceCount, const QByteArray& more = {}) const;
    static QByteArray error(int code, const QByteArray& text = {});
    // The account known on this device, registered unless said otherwise.
    void knownAccount(bool registered = true);
    // Configured on the known account, with the journal and the service's
    // requests emptied and its profile reply in place again.
    void configure();
    // The journal once it has held still for settleMs: what comes after an
    // awaited end, never a wait for the end itself.
    QStringList settled(int settleMs = 300) const;
    // How many service replies the client has read; each one's handling is over
    // by the time it counts.
    int replies() const;
    // How many log lines are exactly text.
    int logged(const QString& text) const;

    CommandBench commands;
    QSharedPointer<HttpAccess> access;
    std::unique_ptr<MessageCapture> log;
    std::unique_ptr<ScriptedNetwork> network;
    QSharedPointer<ClientAuthData> account;
    QSharedPointer<VpnServerList> servers;
    QSharedPointer<QString> clientIp;
    WelcomeCtl* welcome = nullptr;
    // A child of welcome, gone with it.
    AutoActivationCtl* activation = nullptr;
    // Makes the flow start() wires: the common one unless a test sets another.
    std::function<WelcomeCtl*()> makeWelcome;
    QStringList journal;
    // Requests the test answers itself, by name.
    QHash<QString, std::function<void(const LinkMessage&)>> held;
};
