#include "tests/e2e/EndToEndTest.h"

#include "tests/e2e/Poll.h"

#include "shared/wire/LinkProtocol.h"

#include <QtTest>

#include <csignal>

namespace Event = LinkProtocol::Event;

// Faults that hit a tunnel that is up: openvpn killed outright, the default route
// taken away from the tunnel by hand.
class tst_EndToEndTunnelFaults : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndTunnelFaults()
        : EndToEndTest(Start::Activated)
    {}

private slots:
    void killedOpenvpnIsNoticedAndTheRoutingRepaired();
    void replacedDefaultRouteIsPutBack();
};

void tst_EndToEndTunnelFaults::killedOpenvpnIsNoticedAndTheRoutingRepaired()
{
    LinkSession& link = session->link();
    TestBed& bed = session->bed();
    // Finding the process runs a script, which takes its time on a busy machine: the
    // clock starts once the signal is out.
    const int killed = bed.signalProcesses(QStringLiteral("openvpn"), SIGKILL);
    const qint64 killedAt = link.elapsedMs();
    QCOMPARE(killed, 1);

    const auto left = link.nextEvent(QLatin1String(Event::ActivationStateChanged));
    QVERIFY(left);
    QVERIFY2(left->values.value(0) != BackendSession::state(Activated), qPrintable(left->values.join(' ')));
    QVERIFY2(left->receivedMs - killedAt < 10000, qPrintable(QString::number(left->receivedMs - killedAt)));

    // The tunnel took the default route with it: the backend puts the network's own
    // back and asks for a new activation.
    QVERIFY(link.nextEvent(QLatin1String(Event::RequestVpnActivation), {}, 30000));
    QVERIFY2(bed.defaultRoute().startsWith(QStringLiteral("default via ") + TestBed::LocalGateway),
             qPrintable(bed.defaultRoute()));
}

void tst_EndToEndTunnelFaults::replacedDefaultRouteIsPutBack()
{
    TestBed& bed = session->bed();
    const QString tunnelRoute = bed.defaultRoute();
    QVERIFY2(tunnelRoute.startsWith(QStringLiteral("default via ") + TestBed::TunnelGateway), qPrintable(tunnelRoute));

    QVERIFY(bed.replaceDefaultRoute(TestBed::LocalGateway));
    QVERIFY(Poll::until([&] { return bed.defaultRoute() == tunnelRoute; }, 30000));
    QVERIFY(session->link().nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 0) == std::nullopt);
}

QTEST_GUILESS_MAIN(tst_EndToEndTunnelFaults)
#include "tst_EndToEndTunnelFaults.moc"
