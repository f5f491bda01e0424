#include "tests/e2e/EndToEndTest.h"

#include "tests/e2e/Poll.h"

#include "shared/ActivationState.h"

#include <QtTest>

#include <csignal>

// The network's default route names only its device, as PPP, WireGuard and mobile
// links have it.
class tst_EndToEndGatewaylessRoute : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndGatewaylessRoute()
        : EndToEndTest(Start::Session)
    {}

private slots:
    void endOfOpenvpnLeavesTheRouteAlone();
};

// openvpn ends while the network's own default route, with no gateway, is in
// place: that is no crashed routing table and calls for no repair.
void tst_EndToEndGatewaylessRoute::endOfOpenvpnLeavesTheRouteAlone()
{
    TestBed& bed = session->bed();
    LinkSession& link = session->link();
    const QString device = bed.defaultRoute().section(QStringLiteral(" dev "), 1).section(QLatin1Char(' '), 0, 0);
    QVERIFY2(!device.isEmpty(), qPrintable(bed.defaultRoute()));
    const QString gatewayless = QStringLiteral("default dev ") + device;

    QVERIFY(session->activateAndWait());
    const QList<int> openvpn = bed.pids(QStringLiteral("openvpn"));
    QCOMPARE(openvpn.size(), 1);
    // The log line the backend writes as it comes back to idle, after any check of
    // the routing table that the end of openvpn calls for.
    const QString backToIdle =
        QStringLiteral("VpnCtl: Activation state change: %1 from").arg(activationStateName(session->idleState()));
    const int idleBefore = link.transcript().count(backToIdle);
    QVERIFY(bed.replaceDefaultRouteByDevice(device));
    QCOMPARE(::kill(openvpn.first(), SIGKILL), 0);

    // Whether the guard meets the tunnel's link gone while openvpn is still ending,
    // or the end of openvpn is seen first, the session comes back to idle.
    QVERIFY2(Poll::until([&] { return link.transcript().count(backToIdle) > idleBefore; }, 15000),
             qPrintable(link.transcript()));
    QVERIFY2(bed.defaultRoute().startsWith(gatewayless), qPrintable(bed.defaultRoute()));
    QVERIFY(!link.transcript().contains(QStringLiteral("VpnCtl: routing table is crashed")));
}

QTEST_GUILESS_MAIN(tst_EndToEndGatewaylessRoute)
#include "tst_EndToEndGatewaylessRoute.moc"
