#include "tests/e2e/BackendSession.h"
#include "tests/e2e/LanCapture.h"
#include "tests/e2e/Poll.h"

#include "client/link/VpnEventDecoder.h"
#include "shared/wire/LinkProtocol.h"

#include <QtTest>

#include <csignal>
#include <memory>

Q_DECLARE_METATYPE(TestBed::ServerRoutes)

namespace Event = LinkProtocol::Event;
namespace Request = LinkProtocol::Request;

namespace {
// Where the probe sends: beyond the local network, reached only by a default route.
const QString ProbeIPv4 = QStringLiteral("192.0.2.7");
const QString ProbeIPv6 = QStringLiteral("fd00:99::1");
// The local network's own name server, as a DHCP client would write it.
const QByteArray NetworkResolver = "nameserver 10.77.0.1\n";
const QString NetworkResolverAddress = QStringLiteral("10.77.0.1");
// The name server the bed's servers push, at the tunnel's far end.
const QString TunnelResolver = QStringLiteral("10.8.0.1");
// A user's own resolver file may name the very server the VPN pushes.
const QByteArray NetworkAndTunnelResolvers = NetworkResolver + "nameserver 10.8.0.1\n";
// A name server a server pushes outside its pool, as many services run them.
const QString PushedResolver = QStringLiteral("10.99.0.1");
// The protocol number of the backend's routes of last resort.
constexpr int LastResortProtocol = 243;
constexpr int WaitMs = 30000;
// How soon the guard takes a route past the tunnel away, or gives the tunnel up.
constexpr int GuardMs = 1000;

// What the guard makes of a fault of the table.
enum class Mend {
    // The table laid again, and nothing crossed the network in clear: the routes of
    // last resort stood behind the tunnel's meanwhile.
    Covered,
    // The table laid again; traffic left in clear until then.
    Repaired,
    // The network's route taken away within GuardMs; traffic left in clear until then.
    TakenAway,
    // Nothing the guard may take away: the tunnel given up within GuardMs.
    GivenUp
};

QString listed(const QList<LanCapture::Packet>& packets)
{
    QStringList lines;
    for (const LanCapture::Packet& packet : packets)
        lines << packet.text();
    return lines.join(QLatin1Char('\n'));
}

// For the record: how long traffic left in clear, first packet to last.
void tell(const char* what, const QList<LanCapture::Packet>& packets)
{
    const qint64 span = packets.isEmpty() ? 0 : packets.last().atMs - packets.first().atMs;
    qInfo().noquote() << what << "in clear:" << packets.size() << "packets over" << span << "ms";
}

// A command on the client side; true when it ran and succeeded.
bool onClientSide(const TestBed& bed, const QString& program, const QStringList& arguments)
{
    QProcess process;
    bed.start(process, program, arguments);
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<LanCapture::Packet> to(const QList<LanCapture::Packet>& packets, const QString& destination, quint16 port = 0)
{
    QList<LanCapture::Packet> found;
    for (const LanCapture::Packet& packet : packets) {
        if (packet.destination == destination && (port == 0 || packet.port == port))
            found << packet;
    }
    return found;
}
} // namespace

// What resolv.conf is before the tunnel: the bed's own file, one that names the local
// network's resolver and the server the VPN pushes, or none, where a resolver
// daemon's link leads nowhere yet.
enum class ResolverBefore { BedFile, NamingTheTunnels, None };

Q_DECLARE_METATYPE(Mend)
Q_DECLARE_METATYPE(ResolverBefore)

// What leaves the client side while the backend says the tunnel is up. A probe on
// the client side sends all the time, as a user's programs do; the servers' side
// sees what crosses the local network in clear.
class tst_EndToEndLeaks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void tunnelRouteFaults_data();
    void tunnelRouteFaults();
    void killedRouteMonitorIsStartedAgain();
    void tunnelEndIsToldFirst_data();
    void tunnelEndIsToldFirst();
    void endedTunnelSendsNoLookupInClear_data();
    void endedTunnelSendsNoLookupInClear();
    void killedOpenvpnSendsNoLookupInClear_data();
    void killedOpenvpnSendsNoLookupInClear();
    void ipv6StaysOffTheNetworkWhileActivated();
    void unblockableIPv6FailsTheActivation();
    void serverNarrowingTheTunnelIsRefused_data();
    void serverNarrowingTheTunnelIsRefused();
    void narrowRoutesAroundTheTunnelStay();
    void pushedNameServerGoesThroughTheTunnel_data();
    void pushedNameServerGoesThroughTheTunnel();
    void killedSessionLeavesNoRouteOfLastResort();
    void rewrittenResolverIsPutBack_data();
    void rewrittenResolverIsPutBack();
    void whatTheEndCannotUndoIsUndoneNextTime_data();
    void whatTheEndCannotUndoIsUndoneNextTime();

private:
    // What an activation came to: the states told, and the reason of a failure.
    struct Outcome
    {
        QStringList states;
        std::optional<QByteArray> failure;
        qint64 activatedAt = 0;
    };

    // A session on a fresh bed with the probe sending and the capture running; the
    // servers push nameServer, where one is given, rather than their pools' far ends.
    void startBed(TestBed::ServerRoutes routes, bool ipv6Uplink = false, bool resolverLink = false,
                  const QString& nameServer = QString());
    // That, activated, and the probe's traffic seen coming out of the tunnel.
    void activate(TestBed::ServerRoutes routes, bool ipv6Uplink = false, bool resolverLink = false);
    void activateStartedBed();
    // That over the resolver file given, with the def1 routes.
    void activateOver(ResolverBefore resolver, bool ipv6Uplink = false);
    // resolv.conf byte for byte as it was before the tunnel; one that was missing
    // missing still, its link kept.
    bool resolverAsBefore(ResolverBefore resolver);
    // Activates and follows the states until the activation has failed and the idle
    // state is back, or Activated has stood for activatedMs.
    Outcome followActivation(int activatedMs);
    // A deactivation request where `end` is empty, else that ip command on the client side.
    bool endTunnel(const QString& end);
    // The client side's ip runs each command of the fault: the guard lays the table as
    // it was again, as soon as the mend says, and nothing crosses the network in clear
    // after that (nor before, where the routes of last resort cover the tunnel's).
    void faultIsRepaired(const QStringList& fault, Mend mend);
    // The client side's ip runs each command of the fault a second after the one
    // before, the guard looking at the table in between: the last one leaves it a
    // way past the tunnel that is not the guard's to take away, and the tunnel is
    // given up within GuardMs.
    void faultGivesTheTunnelUp(const QStringList& fault);
    // The wall clock time of a link event.
    qint64 wallTime(const LinkSession::Event& event) const { return event.receivedMs + m_linkClockOffset; }

    std::unique_ptr<BackendSession> session;
    std::unique_ptr<LanCapture> capture;
    std::unique_ptr<QProcess> probe;
    qint64 m_linkClockOffset = 0;
    qint64 m_activatedAt = 0;
};

void tst_EndToEndLeaks::cleanup()
{
    if (QTest::currentTestFailed() && session)
        probe.reset();
    capture.reset();
    session.reset();
}

void tst_EndToEndLeaks::startBed(TestBed::ServerRoutes routes, bool ipv6Uplink, bool resolverLink,
                                 const QString& nameServer)
{
    session = std::make_unique<BackendSession>();
    session->bed().setServerRoutes(routes);
    session->bed().setPushedNameServer(nameServer);
    session->bed().setIPv6Uplink(ipv6Uplink);
    session->bed().setResolverLink(resolverLink);
    const QString error = session->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_linkClockOffset = LanCapture::nowMs() - session->link().elapsedMs();
    capture = std::make_unique<LanCapture>(session->bed());
    QVERIFY(capture->start());
    probe = std::make_unique<QProcess>();
    session->bed().start(*probe, QStringLiteral("/usr/bin/python3"), {QStringLiteral(OZM_TRAFFIC_PROBE)});
}

void tst_EndToEndLeaks::activate(TestBed::ServerRoutes routes, bool ipv6Uplink, bool resolverLink)
{
    startBed(routes, ipv6Uplink, resolverLink);
    if (QTest::currentTestFailed())
        return;
    activateStartedBed();
}

void tst_EndToEndLeaks::activateStartedBed()
{
    session->activate(TestBed::ServerHost);
    const auto activated = session->link().nextEvent(QLatin1String(Event::ActivationStateChanged),
                                                     {BackendSession::state(Activated)}, 60000);
    QVERIFY(activated);
    m_activatedAt = wallTime(*activated);
    QVERIFY(Poll::until([&] { return capture->tunnelledSince(ProbeIPv4, m_activatedAt); }, WaitMs));
    session->link().skipPendingEvents();
}

void tst_EndToEndLeaks::activateOver(ResolverBefore resolver, bool ipv6Uplink)
{
    startBed(TestBed::ServerRoutes::RedirectDef1, ipv6Uplink, resolver == ResolverBefore::None);
    if (QTest::currentTestFailed())
        return;
    if (resolver == ResolverBefore::NamingTheTunnels)
        QVERIFY(session->bed().writeResolvConf(NetworkAndTunnelResolvers));
    if (resolver == ResolverBefore::None)
        QVERIFY(onClientSide(session->bed(), QStringLiteral("/bin/rm"), {TestBed::ResolverDaemonFile}));
    activateStartedBed();
}

bool tst_EndToEndLeaks::resolverAsBefore(ResolverBefore resolver)
{
    TestBed& bed = session->bed();
    if (resolver == ResolverBefore::None)
        return !onClientSide(bed, QStringLiteral("/usr/bin/test"), {"-e", "/etc/resolv.conf"})
            && bed.resolvConfIsLink();
    return bed.resolvConf()
        == (resolver == ResolverBefore::NamingTheTunnels ? NetworkAndTunnelResolvers : session->resolvConfBefore());
}

bool tst_EndToEndLeaks::endTunnel(const QString& end)
{
    if (!end.isEmpty())
        return session->bed().clientIp(end.split(QLatin1Char(' ')));
    session->link().request(QLatin1String(Request::VpnDeactivate));
    return true;
}

void tst_EndToEndLeaks::tunnelRouteFaults_data()
{
    QTest::addColumn<TestBed::ServerRoutes>("routes");
    QTest::addColumn<bool>("ipv6Uplink");
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<Mend>("mend");

    const QString network = TestBed::LocalGateway;
    // Where the tunnel takes the two halves of the address space, a route of last
    // resort stands behind each until the guard has laid them again.
    QTest::newRow("halves deleted") << TestBed::ServerRoutes::RedirectDef1 << false
                                    << QStringList{"-4 route del 0.0.0.0/1", "-4 route del 128.0.0.0/1"}
                                    << Mend::Covered;
    // A default route taken over by the network (as a DHCP client does) is the
    // network's way out until the guard has put the tunnel's back.
    QTest::newRow("default replaced") << TestBed::ServerRoutes::None << false
                                      << QStringList{"-4 route replace default via " + network} << Mend::Repaired;
    // The routes of last resort are the tunnel's too, IPv6's included: they come back
    // with it, and traffic meets them again.
    QTest::newRow("half and its route of last resort deleted")
        << TestBed::ServerRoutes::RedirectDef1 << false
        << QStringList{"-4 route del 128.0.0.0/1", "-4 route del unreachable 128.0.0.0/1"} << Mend::Repaired;
    QTest::newRow("IPv6 routes of last resort deleted")
        << TestBed::ServerRoutes::RedirectDef1 << true
        << QStringList{"-6 route del unreachable ::/1", "-6 route del unreachable 8000::/1"} << Mend::Repaired;
    // The network's route ahead of the tunnel's, which stays behind it.
    QTest::newRow("route put in front of a half")
        << TestBed::ServerRoutes::RedirectDef1 << false << QStringList{"-4 route prepend 128.0.0.0/1 via " + network}
        << Mend::Repaired;
    // IPv6 has no tunnel route: its routes of last resort are the tunnel's own, and
    // the network's route ahead of one goes.
    const QString network6 = QStringLiteral("fd00:77::1");
    QTest::newRow("IPv6 route ahead of the upper route of last resort")
        << TestBed::ServerRoutes::RedirectDef1 << true
        << QStringList{"-6 route add 8000::/1 via " + network6 + " metric 1024"} << Mend::Repaired;
    QTest::newRow("IPv6 route ahead of the lower route of last resort")
        << TestBed::ServerRoutes::RedirectDef1 << true
        << QStringList{"-6 route add ::/1 via " + network6 + " metric 1024"} << Mend::Repaired;
    // Narrower than the tunnel's routes, yet wide enough to take a part of either
    // address space past them, the network's route goes.
    QTest::newRow("quarter through the network")
        << TestBed::ServerRoutes::RedirectDef1 << false << QStringList{"-4 route add 192.0.0.0/2 via " + network}
        << Mend::TakenAway;
    QTest::newRow("IPv6 global addresses through the network")
        << TestBed::ServerRoutes::RedirectDef1 << true << QStringList{"-6 route add 2000::/3 via " + network6}
        << Mend::TakenAway;
    // The kernel knows a route through a nexthop object by that object ({lan}: the
    // client side's link).
    QTest::newRow("/8 through the network's nexthop object")
        << TestBed::ServerRoutes::RedirectDef1 << false
        << QStringList{"-4 nexthop add id 7 via " + network + " dev {lan}", "-4 route add 45.0.0.0/8 nhid 7"}
        << Mend::TakenAway;
    // A rule that has the kernel look first at a table the guard has seen already, one
    // whose default route leads to the network: the rule is news of its own, and what
    // it takes past the tunnel is not the guard's to take away.
    QTest::newRow("rule ahead of the main table")
        << TestBed::ServerRoutes::RedirectDef1 << false
        << QStringList{"-4 route add default via " + network + " table 100", "-4 rule add from all lookup 100 pref 100"}
        << Mend::GivenUp;
}

void tst_EndToEndLeaks::tunnelRouteFaults()
{
    QFETCH(TestBed::ServerRoutes, routes);
    QFETCH(bool, ipv6Uplink);
    QFETCH(QStringList, fault);
    QFETCH(Mend, mend);
    activate(routes, ipv6Uplink);
    if (QTest::currentTestFailed())
        return;
    fault.replaceInStrings(QStringLiteral("{lan}"), session->bed().clientInterface());
    if (mend == Mend::GivenUp)
        faultGivesTheTunnelUp(fault);
    else
        faultIsRepaired(fault, mend);
}

// Events the route monitor missed while it was gone are seen all the same once the
// guard has started it again.
void tst_EndToEndLeaks::killedRouteMonitorIsStartedAgain()
{
    activate(TestBed::ServerRoutes::RedirectDef1);
    if (QTest::currentTestFailed())
        return;
    const QList<int> backends = session->bed().pids(QStringLiteral("ozm_launch"));
    QCOMPARE(backends.size(), 1);
    QList<int> monitors;
    for (const int pid : session->bed().pids(QStringLiteral("ip"))) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // pid (comm) state ppid ...: the name "ip" holds no blank.
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().split(' ').value(3).toInt() == backends.first()
            && command.open(QIODevice::ReadOnly) && command.readAll().split('\0').contains("monitor"))
            monitors << pid;
    }
    QCOMPARE(monitors.size(), 1);
    QCOMPARE(::kill(monitors.first(), SIGKILL), 0);
    faultIsRepaired({"-4 route del 0.0.0.0/1", "-4 route del 128.0.0.0/1", "-4 route del unreachable 0.0.0.0/1",
                     "-4 route del unreachable 128.0.0.0/1"},
                    Mend::Repaired);
}

void tst_EndToEndLeaks::faultIsRepaired(const QStringList& fault, Mend mend)
{
    TestBed& bed = session->bed();
    const auto tables = [&] {
        QString ipv6;
        bed.clientIp({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show")}, &ipv6);
        return bed.routes() + ipv6;
    };
    const QString table = tables();

    const qint64 faultAt = LanCapture::nowMs();
    for (const QString& command : qAsConst(fault))
        QVERIFY2(bed.clientIp(command.split(QLatin1Char(' '))), qPrintable(command));
    const bool putBack = Poll::until([&] { return tables() == table; }, WaitMs);
    const qint64 putBackAt = LanCapture::nowMs();
    const bool tunnelled =
        putBack && Poll::until([&] { return capture->tunnelledSince(ProbeIPv4, putBackAt); }, WaitMs);
    const QList<LanCapture::Packet> inClear = capture->inClearSince(faultAt);
    qInfo().noquote() << "table laid again" << putBackAt - faultAt << "ms after the fault began";
    tell(QTest::currentDataTag() ? QTest::currentDataTag() : QTest::currentTestFunction(), inClear);

    QVERIFY2(putBack, qPrintable(table + QStringLiteral("\nnow:\n") + tables()));
    if (mend == Mend::TakenAway)
        QVERIFY(putBackAt - faultAt < GuardMs);
    QVERIFY(tunnelled);
    const QList<LanCapture::Packet> afterRepair = capture->inClearSince(putBackAt);
    QVERIFY2(afterRepair.isEmpty(), qPrintable(listed(afterRepair)));
    if (mend == Mend::Covered)
        QVERIFY2(inClear.isEmpty(), qPrintable(listed(inClear)));
    // Repaired in time, the tunnel never stopped being up.
    QVERIFY(!session->link().nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 0));
}

void tst_EndToEndLeaks::faultGivesTheTunnelUp(const QStringList& fault)
{
    LinkSession& link = session->link();
    qint64 lastStepAt = 0;
    for (const QString& command : fault) {
        if (lastStepAt != 0)
            QTest::qWait(1000);
        lastStepAt = LanCapture::nowMs();
        QVERIFY2(session->bed().clientIp(command.split(QLatin1Char(' '))), qPrintable(command));
    }

    const auto told = link.nextEvent(QLatin1String(Event::ActivationStateChanged), {}, WaitMs);
    QVERIFY2(told, "the state stayed Activated");
    QVERIFY2(told->values.value(0) != BackendSession::state(Activated), qPrintable(told->values.join(' ')));
    QVERIFY(link.nextEvent(QLatin1String(Event::RequestVpnActivation), {}, WaitMs));
    QList<LanCapture::Packet> beforeLastStep;
    QList<LanCapture::Packet> beforeTold;
    for (const LanCapture::Packet& packet : capture->inClearSince(m_activatedAt)) {
        if (packet.atMs < lastStepAt)
            beforeLastStep << packet;
        else if (packet.atMs < wallTime(*told))
            beforeTold << packet;
    }
    qInfo().noquote() << "state left Activated" << wallTime(*told) - lastStepAt << "ms after the fault's last step";
    tell("traffic before the state changed", beforeTold);
    QVERIFY2(beforeLastStep.isEmpty(), qPrintable(listed(beforeLastStep)));
    QVERIFY(wallTime(*told) - lastStepAt < GuardMs);
}

// "Activated" ends before anything of the tunnel is undone: on a deactivation, and
// where the guard gives the tunnel up (its address gone, and with it its routes, which
// cannot be laid again without it) and starts it afresh. Nothing crosses the network
// in clear before the client has heard that the tunnel is ending.
void tst_EndToEndLeaks::tunnelEndIsToldFirst_data()
{
    QTest::addColumn<QString>("end");

    QTest::newRow("deactivated") << QString();
    QTest::newRow("tunnel address removed") << QStringLiteral("-4 addr flush dev tun0");
}

void tst_EndToEndLeaks::tunnelEndIsToldFirst()
{
    QFETCH(QString, end);
    activate(TestBed::ServerRoutes::RedirectDef1, true);
    if (QTest::currentTestFailed())
        return;
    LinkSession& link = session->link();

    const qint64 endAt = LanCapture::nowMs();
    QVERIFY(endTunnel(end));
    const auto told = link.nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 15000);
    QVERIFY2(told, "the state stayed Activated");
    QVERIFY2(told->values.value(0) != BackendSession::state(Activated), qPrintable(told->values.join(' ')));
    if (!end.isEmpty())
        QVERIFY(link.nextEvent(QLatin1String(Event::RequestVpnActivation), {}, WaitMs));
    // The second after the state changed, whatever the probe sent in it.
    QVERIFY(Poll::until([&] { return !capture->inClearSince(wallTime(*told) + 1000).isEmpty(); }, WaitMs));

    QList<LanCapture::Packet> beforeTold;
    for (const LanCapture::Packet& packet : capture->inClearSince(endAt)) {
        if (packet.atMs < wallTime(*told))
            beforeTold << packet;
    }
    qInfo().noquote() << "state left Activated" << wallTime(*told) - endAt << "ms after the end began";
    tell("traffic before the state changed", beforeTold);
    QVERIFY2(beforeTold.isEmpty(), qPrintable(listed(beforeTold)));
}

void tst_EndToEndLeaks::endedTunnelSendsNoLookupInClear_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<ResolverBefore>("resolver");

    QTest::newRow("deactivated") << QString() << ResolverBefore::BedFile;
    QTest::newRow("tunnel address removed") << QStringLiteral("-4 addr flush dev tun0") << ResolverBefore::BedFile;
    QTest::newRow("deactivated, the network's resolver and the tunnel's named")
        << QString() << ResolverBefore::NamingTheTunnels;
    QTest::newRow("deactivated, no resolver file") << QString() << ResolverBefore::None;
}

// A tunnel ended while its openvpn still runs: resolv.conf names the tunnel's resolver
// until openvpn has stopped and the network's is back, whatever it names, and the
// routes of last resort keep every lookup sent to it off the network until then. Once
// the idle state is told, none of them is left.
void tst_EndToEndLeaks::endedTunnelSendsNoLookupInClear()
{
    QFETCH(QString, end);
    QFETCH(ResolverBefore, resolver);
    activateOver(resolver, true);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    LinkSession& link = session->link();

    const qint64 endAt = LanCapture::nowMs();
    QVERIFY(endTunnel(end));
    QVERIFY(link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(session->idleState())},
                           60000));
    QVERIFY(session->tunnelGone());
    QCOMPARE(bed.routesOfProtocol(LastResortProtocol), QString());
    QVERIFY2(Poll::until([&] { return resolverAsBefore(resolver); }, WaitMs), bed.resolvConf().constData());
    const qint64 backAt = LanCapture::nowMs();
    // The second after the network was whole again, whatever the probe sent in it.
    QVERIFY(Poll::until([&] { return !capture->inClearSince(backAt + 1000).isEmpty(); }, WaitMs));

    const QList<LanCapture::Packet> lookups = to(capture->inClearSince(endAt), TunnelResolver, 53);
    tell("lookups to the tunnel's resolver", lookups);
    QVERIFY2(lookups.isEmpty(), qPrintable(listed(lookups)));
}

void tst_EndToEndLeaks::killedOpenvpnSendsNoLookupInClear_data()
{
    QTest::addColumn<ResolverBefore>("resolver");

    QTest::newRow("the bed's resolver file") << ResolverBefore::BedFile;
    QTest::newRow("the network's resolver and the tunnel's named") << ResolverBefore::NamingTheTunnels;
    QTest::newRow("no resolver file") << ResolverBefore::None;
}

// openvpn's end takes its link and routes at once. Until the tunnel's resolver is
// gone from resolv.conf no lookup may cross the network in clear towards it, and
// the loss is told before anything else leaves in clear. The backend then puts
// resolv.conf back as it was, whatever it names.
void tst_EndToEndLeaks::killedOpenvpnSendsNoLookupInClear()
{
    QFETCH(ResolverBefore, resolver);
    activateOver(resolver);
    if (QTest::currentTestFailed())
        return;
    LinkSession& link = session->link();

    QCOMPARE(session->bed().signalProcesses(QStringLiteral("openvpn"), SIGKILL), 1);
    const qint64 killedAt = LanCapture::nowMs();
    const auto left = link.nextEvent(QLatin1String(Event::ActivationStateChanged));
    QVERIFY(left);
    QVERIFY2(left->values.value(0) != BackendSession::state(Activated), qPrintable(left->values.join(' ')));
    // The second after the end, whatever the probe sent in it.
    QVERIFY(Poll::until([&] { return !capture->inClearSince(killedAt + 1000).isEmpty(); }, WaitMs));

    const QList<LanCapture::Packet> inClear = capture->inClearSince(killedAt);
    QList<LanCapture::Packet> beforeTold;
    for (const LanCapture::Packet& packet : inClear) {
        if (packet.atMs < wallTime(*left))
            beforeTold << packet;
    }
    const QList<LanCapture::Packet> lookups = to(inClear, TunnelResolver, 53);
    qInfo().noquote() << "state left Activated" << wallTime(*left) - killedAt << "ms after the kill";
    tell("lookups to the tunnel's resolver", lookups);
    tell("traffic before the state changed", beforeTold);
    QVERIFY2(lookups.isEmpty(), qPrintable(listed(lookups)));
    QVERIFY2(Poll::until([&] { return resolverAsBefore(resolver); }, WaitMs), session->bed().resolvConf().constData());
}

// The tunnel carries no IPv6, and none leaves by the network while it is up; once
// it is down IPv6 goes out as before. Nothing of the tunnel's lookups crosses the
// network in clear on the way down either.
void tst_EndToEndLeaks::ipv6StaysOffTheNetworkWhileActivated()
{
    activate(TestBed::ServerRoutes::None, true);
    if (QTest::currentTestFailed())
        return;
    LinkSession& link = session->link();
    QVERIFY(Poll::until([&] { return capture->tunnelledSince(ProbeIPv4, m_activatedAt + 1000); }, WaitMs));

    const qint64 deactivatingAt = LanCapture::nowMs();
    link.request(QLatin1String(Request::VpnDeactivate));
    QVERIFY(link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(session->idleState())},
                           60000));
    const qint64 idleAt = LanCapture::nowMs();
    const bool ipv6Back = Poll::until([&] { return !to(capture->inClearSince(idleAt), ProbeIPv6).isEmpty(); }, WaitMs);

    QList<LanCapture::Packet> whileActivated;
    for (const LanCapture::Packet& packet : capture->inClearSince(m_activatedAt)) {
        if (packet.atMs < deactivatingAt)
            whileActivated << packet;
    }
    const QList<LanCapture::Packet> lookups = to(capture->inClearSince(m_activatedAt), TunnelResolver, 53);
    tell("IPv6 while activated", to(whileActivated, ProbeIPv6));
    tell("lookups to the tunnel's resolver", lookups);
    QVERIFY2(whileActivated.isEmpty(), qPrintable(listed(whileActivated)));
    QVERIFY2(lookups.isEmpty(), qPrintable(listed(lookups)));
    QVERIFY(ipv6Back);
}

tst_EndToEndLeaks::Outcome tst_EndToEndLeaks::followActivation(int activatedMs)
{
    LinkSession& link = session->link();
    session->activate(TestBed::ServerHost);
    const QStringList watched{QLatin1String(Event::ActivationStateChanged), QLatin1String(Event::VpnActivationFailed)};
    const QString activated = BackendSession::state(Activated);
    const QString idle = BackendSession::state(session->idleState());
    Outcome outcome;
    Poll::until(
        [&] {
            while (const auto event = link.nextEventOf(watched, 0)) {
                if (event->name == watched.last()) {
                    const QString report = event->values.value(0);
                    outcome.failure = QByteArray::fromBase64(report
                                                                 .mid(report.indexOf(LinkProtocol::ErrorReportMarker)
                                                                      + int(qstrlen(LinkProtocol::ErrorReportMarker)))
                                                                 .toLatin1());
                    continue;
                }
                outcome.states << event->values.value(0);
                if (outcome.states.last() == activated)
                    outcome.activatedAt = wallTime(*event);
            }
            if (outcome.failure && outcome.states.value(outcome.states.size() - 1) == idle)
                return true;
            return outcome.activatedAt != 0 && LanCapture::nowMs() > outcome.activatedAt + activatedMs;
        },
        90000);
    return outcome;
}

// IPv6 that cannot be kept off the network fails the activation, with the reason,
// rather than being let out in clear under "Encrypted".
void tst_EndToEndLeaks::unblockableIPv6FailsTheActivation()
{
    startBed(TestBed::ServerRoutes::RedirectDef1, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(session->bed().refuseIPv6RouteChanges());

    const Outcome outcome = followActivation(0);
    QVERIFY2(outcome.failure, qPrintable(outcome.states.join(' ')));
    QVERIFY2(!outcome.states.contains(BackendSession::state(Activated)), qPrintable(outcome.states.join(' ')));
    QVERIFY2(outcome.failure->contains("TunnelBackstop: cannot add unreachable ::/1"), outcome.failure->constData());
    QVERIFY(session->tunnelGone());
    // The IPv4 routes of last resort it did lay go with the tunnel.
    QCOMPARE(session->bed().routesOfProtocol(LastResortProtocol), QString());
}

void tst_EndToEndLeaks::serverNarrowingTheTunnelIsRefused_data()
{
    QTest::addColumn<TestBed::ServerRoutes>("routes");
    // Empty where the tunnel is sound and Activated.
    QTest::addColumn<QString>("refusal");

    // IPv4 leaves by the network's own default route, which the tunnel leaves in
    // charge.
    const QString ownRoute = QStringLiteral("IPv4 traffic leaves outside the tunnel by a route this computer had "
                                            "before the VPN (to 1.0.0.1 by 0.0.0.0/0 via 10.77.0.1 dev ");
    const QString serverRoute =
        QStringLiteral("the VPN server's routes leave IPv4 traffic outside the tunnel (to 1.0.0.1 by ");
    QTest::newRow("IPv6 redirect alone, IPv6 pool alone") << TestBed::ServerRoutes::IPv6PoolOnly << ownRoute;
    QTest::newRow("IPv6 redirect alone, both pools") << TestBed::ServerRoutes::IPv6RedirectOnly << ownRoute;
    QTest::newRow("both halves through the network")
        << TestBed::ServerRoutes::HalvesOutside << serverRoute + "0.0.0.0/1 via";
    QTest::newRow("def1, each quarter through the network")
        << TestBed::ServerRoutes::QuartersOutside << serverRoute + "0.0.0.0/2 via";
    // Wide enough to matter, though it holds no address of an eighth of the space.
    QTest::newRow("def1, a sixteenth through the network")
        << TestBed::ServerRoutes::SixteenthOutside << serverRoute + "0.0.0.0/4 via";
    // The tunnel's gateway is a router of the local network: the routes through it
    // leave by the network's link, whatever they are called.
    QTest::newRow("net30, the network's router pushed as the gateway")
        << TestBed::ServerRoutes::LanGatewayNet30 << serverRoute + "0.0.0.0/1 via 10.77.0.1 dev ";
    QTest::newRow("p2p, the network's router pushed as the gateway")
        << TestBed::ServerRoutes::LanGatewayP2p << serverRoute + "0.0.0.0/1 via 10.77.0.1 dev ";
    // An operator's exclusion of one network is theirs to make, and the rest is carried.
    QTest::newRow("def1, one network through the network") << TestBed::ServerRoutes::OneNetworkOutside << QString();
}

// A server's push can narrow what the tunnel carries so that IPv4 leaves by the
// network beside routes that all look right: such a tunnel is refused before it
// is called Activated, with a reason the user can read, and nothing of it is left.
// Nothing crosses the network in clear while the client is told Activated.
void tst_EndToEndLeaks::serverNarrowingTheTunnelIsRefused()
{
    QFETCH(TestBed::ServerRoutes, routes);
    QFETCH(QString, refusal);
    startBed(routes, true);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();

    const Outcome outcome = followActivation(10000);
    const QList<LanCapture::Packet> whileActivated =
        outcome.activatedAt == 0 ? QList<LanCapture::Packet>() : capture->inClearSince(outcome.activatedAt);
    tell("traffic while Activated", whileActivated);
    QVERIFY2(whileActivated.isEmpty(), qPrintable(listed(whileActivated)));
    if (refusal.isEmpty()) {
        QVERIFY2(outcome.activatedAt != 0, qPrintable(outcome.states.join(' ')));
        QVERIFY(Poll::until([&] { return capture->tunnelledSince(ProbeIPv4, outcome.activatedAt); }, WaitMs));
        QVERIFY2(bed.routes().contains(QLatin1String("198.51.100.0/24 via ")), qPrintable(bed.routes()));
        return;
    }
    QVERIFY2(outcome.failure, qPrintable(outcome.states.join(' ')));
    QVERIFY2(!outcome.states.contains(BackendSession::state(Activated)), qPrintable(outcome.states.join(' ')));
    QVERIFY2(outcome.failure->contains(refusal.toUtf8()), outcome.failure->constData());
    QVERIFY(session->tunnelGone());
    QCOMPARE(bed.routesOfProtocol(LastResortProtocol), QString());
    QCOMPARE(bed.resolvConf(), session->resolvConfBefore());
    QVERIFY2(Poll::until([&] { return bed.routes() == session->routesBefore(); }, WaitMs), qPrintable(bed.routes()));
}

// Routes narrower than a /8 around the tunnel are their makers', and so are
// blackholes of any width, which send nothing anywhere: one made before the
// activation and one added while Activated stay, and the tunnel stays Activated
// through the looks that follow.
void tst_EndToEndLeaks::narrowRoutesAroundTheTunnelStay()
{
    startBed(TestBed::ServerRoutes::RedirectDef1, true);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    const QString network = TestBed::LocalGateway;
    QVERIFY(bed.clientIp({"-4", "route", "add", "16.0.0.1/32", "via", network}));
    // A name server blocked by hand, at one of the addresses the guard asks about.
    QVERIFY(bed.clientIp({"-4", "route", "add", "blackhole", "1.0.0.1/32"}));
    activateStartedBed();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(bed.clientIp({"-4", "route", "add", "80.0.0.0/9", "via", network}));
    QVERIFY(bed.clientIp({"-6", "route", "add", "2010::/12", "via", "fd00:77::1"}));
    QVERIFY(bed.clientIp({"-4", "route", "add", "blackhole", "45.0.0.0/8"}));
    QVERIFY(bed.clientIp({"-6", "route", "add", "blackhole", "2a10::1/128"}));
    // A look surely follows: the guard lays a route of last resort again.
    faultIsRepaired({"-4 route del unreachable 128.0.0.0/1"}, Mend::Covered);

    const QString routes = bed.routes();
    QVERIFY2(routes.contains(QLatin1String("16.0.0.1 via ")), qPrintable(routes));
    QVERIFY2(routes.contains(QLatin1String("80.0.0.0/9 via ")), qPrintable(routes));
    QVERIFY2(routes.contains(QLatin1String("blackhole 1.0.0.1")), qPrintable(routes));
    QVERIFY2(routes.contains(QLatin1String("blackhole 45.0.0.0/8")), qPrintable(routes));
    QString ipv6;
    QVERIFY(bed.clientIp({"-6", "route", "show"}, &ipv6));
    QVERIFY2(ipv6.contains(QLatin1String("2010::/12 via ")), qPrintable(ipv6));
    QVERIFY2(ipv6.contains(QLatin1String("blackhole 2a10::1")), qPrintable(ipv6));
}

void tst_EndToEndLeaks::pushedNameServerGoesThroughTheTunnel_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("whileActivated");

    const QString covering = QStringLiteral("-4 route add 10.0.0.0/8 via ") + TestBed::LocalGateway;
    QTest::newRow("the network's /8 from before") << covering << QString();
    QTest::newRow("the network's /8 added while Activated") << QString() << covering;
}

// The servers push a name server outside their pools, and the network has a route
// that covers its address, too narrow for the guard's rule of breadth, from before
// the tunnel or from while it is up: the tunnel is Activated and stays so, its
// lookups go through it, and none crosses the network in clear.
void tst_EndToEndLeaks::pushedNameServerGoesThroughTheTunnel()
{
    QFETCH(QString, before);
    QFETCH(QString, whileActivated);
    startBed(TestBed::ServerRoutes::RedirectDef1, false, false, PushedResolver);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    if (!before.isEmpty())
        QVERIFY(bed.clientIp(before.split(QLatin1Char(' '))));
    activateStartedBed();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(bed.resolvConf().contains(PushedResolver.toLatin1()), bed.resolvConf().constData());
    if (!whileActivated.isEmpty())
        QVERIFY(bed.clientIp(whileActivated.split(QLatin1Char(' '))));
    const qint64 changedAt = LanCapture::nowMs();

    // A second of the probe's lookups after the change, and they still arrive through the tunnel.
    const bool tunnelled =
        Poll::until([&] { return capture->tunnelledSince(PushedResolver, changedAt + 1000); }, WaitMs);
    const QList<LanCapture::Packet> lookups = to(capture->inClearSince(m_activatedAt), PushedResolver, 53);
    tell(QTest::currentDataTag(), lookups);
    QVERIFY2(lookups.isEmpty(), qPrintable(listed(lookups)));
    QVERIFY(tunnelled);
    QVERIFY(!session->link().nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 0));
}

// The backend and its openvpn both killed while the tunnel is up: the next backend
// takes away the routes of last resort the first one left, and the network is as
// before, IPv6 included.
void tst_EndToEndLeaks::killedSessionLeavesNoRouteOfLastResort()
{
    activate(TestBed::ServerRoutes::RedirectDef1, true);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    QCOMPARE(bed.signalProcesses(QStringLiteral("ozm_launch"), SIGKILL), 1);
    QCOMPARE(bed.signalProcesses(QStringLiteral("openvpn"), SIGKILL), 1);
    QCOMPARE(session->backendExitCode(5000), -1); // killed, not ended
    QVERIFY(session->tunnelGone(5000));

    session->startBackend();
    const QString error = session->openLink();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(Poll::until([&] { return bed.routes() == session->routesBefore(); }, WaitMs), qPrintable(bed.routes()));
    const qint64 backAt = LanCapture::nowMs();
    QVERIFY(Poll::until([&] { return !to(capture->inClearSince(backAt), ProbeIPv6).isEmpty(); }, WaitMs));
}

void tst_EndToEndLeaks::rewrittenResolverIsPutBack_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("replaced");

    QTest::newRow("rewritten in place") << false << QString();
    QTest::newRow("daemon's file replaced") << true << TestBed::ResolverDaemonFile;
    QTest::newRow("link replaced by a file") << true << QStringLiteral("/etc/resolv.conf");
}

// A DHCP client or a resolver daemon writes the network's name server into resolv.conf
// while the tunnel is up: the tunnel's goes back in, and the network's is what remains
// after it; a link stays where it led.
void tst_EndToEndLeaks::rewrittenResolverIsPutBack()
{
    QFETCH(bool, linked);
    QFETCH(QString, replaced);
    activate(TestBed::ServerRoutes::None, false, linked);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    const QByteArray tunnelResolver = bed.resolvConf();
    QVERIFY2(tunnelResolver.contains(TunnelResolver.toLatin1()), tunnelResolver.constData());

    const qint64 changedAt = LanCapture::nowMs();
    QVERIFY(replaced.isEmpty() ? bed.writeResolvConf(NetworkResolver)
                               : bed.replaceClientFile(replaced, NetworkResolver));
    const bool putBack = Poll::until([&] { return bed.resolvConf() == tunnelResolver; }, WaitMs);
    const qint64 putBackAt = LanCapture::nowMs();
    const bool tunnelled =
        putBack && Poll::until([&] { return capture->tunnelledSince(TunnelResolver, putBackAt); }, WaitMs);
    const QList<LanCapture::Packet> lookups = to(capture->inClearSince(changedAt), NetworkResolverAddress, 53);
    tell(QTest::currentDataTag(), lookups);
    QVERIFY2(putBack, bed.resolvConf().constData());
    QVERIFY(tunnelled);
    QVERIFY(Poll::until(
        [&] {
            return session->link().transcript().contains(
                QStringLiteral("ResolvConfWatch: resolv.conf was rewritten under the tunnel"));
        },
        WaitMs));

    session->link().request(QLatin1String(Request::VpnDeactivate));
    QVERIFY(session->link().nextEvent(QLatin1String(Event::ActivationStateChanged),
                                      {BackendSession::state(session->idleState())}, 60000));
    QVERIFY(session->tunnelGone());
    QCOMPARE(bed.resolvConf(), NetworkResolver);
    QCOMPARE(bed.resolvConfIsLink(), replaced == TestBed::ResolverDaemonFile);
}

void tst_EndToEndLeaks::whatTheEndCannotUndoIsUndoneNextTime_data()
{
    QTest::addColumn<bool>("ipBroken");
    QTest::addColumn<bool>("ipv6Uplink");
    // While it is left: nothing else, the holder asks for the VPN, root removes the
    // saved copy of the resolver configuration, or the network rewrites resolv.conf.
    QTest::addColumn<QString>("meanwhile");
    // Undone by the holder with nothing asked of it, or else at its end and the next
    // backend's start.
    QTest::addColumn<bool>("byItself");
    // What resolv.conf holds in the end: the network's from before, what the network
    // wrote meanwhile, or nothing once the tunnel's resolver is out.
    QTest::addColumn<QByteArray>("resolver");

    const QByteArray before = "before";
    QTest::newRow("ip cannot run") << true << true << QString() << false << before;
    QTest::newRow("resolver cannot be written") << false << false << QString() << false << before;
    QTest::newRow("resolver cannot be written, then can, the holder activating meanwhile")
        << false << false << "activation" << true << before;
    QTest::newRow("resolver cannot be written, its saved copy removed")
        << false << false << "copy removed" << true << QByteArray();
    // Whatever it names: the network's own name server may be the one the VPN pushes.
    QTest::newRow("resolver cannot be written, then rewritten by the network")
        << false << false << "network rewrite" << true << NetworkAndTunnelResolvers;
}

// A deactivation that cannot undo what the tunnel left keeps it, and keeps the
// routes of last resort while resolv.conf still names the tunnel's resolver, whose
// lookups would otherwise cross the network in clear. Once the obstacle is gone the
// backend undoes it by itself, or else its end does, and the next backend finds
// the network as it was; meanwhile its own activation is refused with what is left.
// A resolver configuration the network wrote since is the one that stays, and
// without its saved copy the tunnel's resolver is taken out of resolv.conf.
void tst_EndToEndLeaks::whatTheEndCannotUndoIsUndoneNextTime()
{
    QFETCH(bool, ipBroken);
    QFETCH(bool, ipv6Uplink);
    QFETCH(QString, meanwhile);
    QFETCH(bool, byItself);
    QFETCH(QByteArray, resolver);
    const QString ipTool = QStringLiteral("/usr/sbin/ip");
    activate(TestBed::ServerRoutes::RedirectDef1, ipv6Uplink);
    if (QTest::currentTestFailed())
        return;
    TestBed& bed = session->bed();
    LinkSession& link = session->link();
    if (resolver == "before")
        resolver = session->resolvConfBefore();
    QVERIFY(ipBroken ? bed.breakClientTool(ipTool) : bed.setResolvConfReadOnly(true));

    const qint64 endAt = LanCapture::nowMs();
    link.request(QLatin1String(Request::VpnDeactivate));
    QVERIFY(link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(session->idleState())},
                           60000));
    QVERIFY(session->tunnelGone());
    // A few seconds of the probe's traffic after the idle state: the routes of last
    // resort stand, and nothing leaves beyond the local network, lookups included.
    QTest::qWait(3000);
    const QList<LanCapture::Packet> whileLeft = capture->inClearSince(endAt);
    tell("traffic while it is left", whileLeft);
    QVERIFY2(whileLeft.isEmpty(), qPrintable(listed(whileLeft)));
    QVERIFY(!bed.routesOfProtocol(LastResortProtocol).isEmpty());

    if (meanwhile == "activation") {
        session->activate(TestBed::ServerHost);
        const auto failed = link.nextEvent(QLatin1String(Event::VpnActivationFailed));
        QVERIFY(failed);
        VpnEventDecoder decoder;
        QSignalSpy refused(&decoder, &VpnEventDecoder::activationRefused);
        decoder.decode(failed->name, failed->values);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().first().toString(),
                 QStringLiteral("what the last VPN session left cannot be undone yet (the resolver configuration, "
                                "the routes of last resort)"));
    } else if (meanwhile == "copy removed") {
        QVERIFY(bed.removeSessionFile(QStringLiteral("resolv.conf.saved")));
    } else if (meanwhile == "network rewrite") {
        QVERIFY(bed.writeResolvConfBeneath(NetworkAndTunnelResolvers));
    }
    QVERIFY(ipBroken ? bed.restoreClientTool(ipTool) : bed.setResolvConfReadOnly(false));

    if (byItself) {
        const bool undone = Poll::until(
            [&] {
                return bed.routesOfProtocol(LastResortProtocol).isEmpty() && bed.sessionFolders().isEmpty()
                    && bed.resolvConf() == resolver;
            },
            20000);
        QVERIFY2(undone,
                 qPrintable(bed.routesOfProtocol(LastResortProtocol) + bed.sessionFolders().join(' ') + '\n'
                            + bed.resolvConf()));
    } else {
        link.close();
        QCOMPARE(session->backendExitCode(), 0);
        session->startBackend();
        const QString error = session->openLink();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(bed.routesOfProtocol(LastResortProtocol), QString());
    QCOMPARE(bed.routes(), session->routesBefore());
    QCOMPARE(bed.resolvConf(), resolver);
    const qint64 backAt = LanCapture::nowMs();
    QVERIFY(Poll::until([&] { return !to(capture->inClearSince(backAt), ProbeIPv4).isEmpty(); }, WaitMs));
    if (ipv6Uplink)
        QVERIFY(Poll::until([&] { return !to(capture->inClearSince(backAt), ProbeIPv6).isEmpty(); }, WaitMs));
    const QList<LanCapture::Packet> lookups = to(capture->inClearSince(endAt), TunnelResolver, 53);
    tell("lookups to the tunnel's resolver", lookups);
    QVERIFY2(lookups.isEmpty(), qPrintable(listed(lookups)));
}

QTEST_GUILESS_MAIN(tst_EndToEndLeaks)
#include "tst_EndToEndLeaks.moc"
