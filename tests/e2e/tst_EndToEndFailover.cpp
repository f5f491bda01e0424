/*
 * Tests failover within a cluster of servers. useCluster sends the backend a server list and one
 * cluster naming those servers, then makes that cluster current. followServerChanges activates a
 * first host and then acts as the desktop client does: each time the backend names another server
 * and asks for activation, it activates that server. It records the hosts in order and the event
 * that ended the run. Each test compares that record, then checks routes and the tunnel.
 */
#include "tests/e2e/EndToEndTest.h"

#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"
#include "shared/wire/LinkProtocol.h"

#include <QtTest>

namespace Event = LinkProtocol::Event;
namespace Request = LinkProtocol::Request;

// Activations that meet dead servers: the backend names the next server of the
// cluster and asks for a new activation, and the test answers as the desktop
// client does, activating the server named.
class tst_EndToEndFailover : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndFailover()
        : EndToEndTest(Start::Session)
    {}

private slots:
    void deadServerGivesWayToTheNextOne();
    void clusterOfDeadServersEndsInEpicFail();

private:
    // The run that followServerChanges records.
    struct Tour
    {
        QStringList activated; // hosts, in order
        QString ending; // the event that ended it; empty when nothing did
    };

    void useCluster(const QStringList& hosts);
    // Activates `host` and every server the backend names after it, until the
    // tunnel is up or the backend gives up.
    Tour followServerChanges(const QString& host);
};

void tst_EndToEndFailover::useCluster(const QStringList& hosts)
{
    QStringList servers;
    VpnCluster cluster;
    cluster.name = QStringLiteral("Testbed");
    cluster.description = QStringLiteral("Test bed servers");
    cluster.country = QStringLiteral("Testland");
    // Host i becomes server i, so hosts {a, b} give server0 and server1, and the cluster lists
    // them in that order.
    for (int i = 0; i < hosts.size(); ++i) {
        VpnServer server;
        server.name = QStringLiteral("server%1").arg(i);
        server.host = hosts.at(i);
        server.city = QStringLiteral("Testville");
        server.country = cluster.country;
        servers << server.toString();
        cluster.servers << server.name;
    }
    LinkSession& link = session->link();
    // Both requests go out before either reply is awaited.
    link.request(QLatin1String(Request::SetServersList),
                 {LinkProtocol::joinList(servers), LinkProtocol::joinList({cluster.toString()})});
    link.request(QLatin1String(Request::SetCurrentCluster), {cluster.name});
    QVERIFY(link.waitForReply(QLatin1String(Request::SetServersList)));
    QVERIFY(link.waitForReply(QLatin1String(Request::SetCurrentCluster)));
}

tst_EndToEndFailover::Tour tst_EndToEndFailover::followServerChanges(const QString& host)
{
    const QString stateChanged = QLatin1String(Event::ActivationStateChanged);
    const QString serverChanged = QLatin1String(Event::ActivatingServerChanged);
    const QString epicFail = QLatin1String(Event::VpnConnectionEpicFail);
    LinkSession& link = session->link();
    // The first host counts as activated before any event comes in.
    Tour tour{{host}, {}};
    session->activate(host);
    // The loop ends with `ending` left empty when no watched event arrives within 15 seconds.
    while (const auto event = link.nextEventOf({stateChanged, serverChanged, epicFail}, 15000)) {
        // States other than Activated, such as the ones passed on the way up, neither end the run
        // nor add a server.
        if (event->name == stateChanged && event->values.value(0) != BackendSession::state(Activated))
            continue;
        // The run ends on Activated, on the epic-fail event, or on a server change that is not
        // followed by a request to activate.
        if (event->name != serverChanged || !link.nextEvent(QLatin1String(Event::RequestVpnActivation))) {
            tour.ending = event->name;
            break;
        }
        tour.activated << event->values.value(0);
        session->activate(tour.activated.last());
    }
    return tour;
}

void tst_EndToEndFailover::deadServerGivesWayToTheNextOne()
{
    useCluster({TestBed::DeadHosts.first(), TestBed::ServerHost});
    // A failed QVERIFY inside useCluster only leaves useCluster, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    const Tour tour = followServerChanges(TestBed::DeadHosts.first());
    QCOMPARE(tour.activated, QStringList({TestBed::DeadHosts.first(), TestBed::ServerHost}));
    QCOMPARE(tour.ending, QLatin1String(Event::ActivationStateChanged));
    // A default route through a tun device shows that the second server's tunnel is up.
    QVERIFY(session->bed().defaultRoute().contains(QLatin1String(" dev tun")));

    session->link().close();
    QCOMPARE(session->backendExitCode(), 0);
    QVERIFY(session->tunnelGone());
    QCOMPARE(session->bed().routes(), session->routesBefore());
    QCOMPARE(session->bed().resolvConf(), session->resolvConfBefore());
}

void tst_EndToEndFailover::clusterOfDeadServersEndsInEpicFail()
{
    useCluster(TestBed::DeadHosts);
    if (QTest::currentTestFailed())
        return;
    const Tour tour = followServerChanges(TestBed::DeadHosts.first());
    // Every dead host is tried in list order before the backend gives up.
    QCOMPARE(tour.activated, TestBed::DeadHosts);
    QCOMPARE(tour.ending, QLatin1String(Event::VpnConnectionEpicFail));
    QVERIFY(session->tunnelGone());
    QCOMPARE(session->bed().routes(), session->routesBefore());

    session->link().close();
    QCOMPARE(session->backendExitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_EndToEndFailover)
#include "tst_EndToEndFailover.moc"
