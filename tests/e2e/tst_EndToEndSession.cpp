/*
 * Both slots drive one real activation through the session that the EndToEndTest base sets up with
 * Start::Session. The first activates, checks that the default route goes through a tun device and
 * that resolv.conf names the VPN's name server, and pings the tunnel gateway. It then waits for
 * the traffic counters to grow both ways and deactivates, expecting the routes and resolver as
 * they were before. The second activates with a wrong password and answers the failure as an
 * invalid password, expecting idle and then AuthenticationFailed. Both close the link and expect
 * the backend to exit with code 0.
 */
#include "tests/e2e/EndToEndTest.h"

#include "shared/VpnAuthFailedClientAnswer.h"
#include "shared/wire/LinkProtocol.h"

#include <QtTest>

namespace Event = LinkProtocol::Event;
namespace Request = LinkProtocol::Request;

// One activation through the real backend, openvpn and servers, as the desktop
// client drives it.
class tst_EndToEndSession : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndSession()
        : EndToEndTest(Start::Session)
    {}

private slots:
    void activationCarriesTrafficAndDeactivationRestores();
    void rejectedPasswordEndsInAuthenticationFailure();
};

void tst_EndToEndSession::activationCarriesTrafficAndDeactivationRestores()
{
    LinkSession& link = session->link();
    TestBed& bed = session->bed();
    QVERIFY(session->activateAndWait());
    QVERIFY2(bed.defaultRoute().contains(QLatin1String(" dev tun")), qPrintable(bed.defaultRoute()));
    QCOMPARE(bed.resolvConf(), QByteArray("# ozm_launch: the VPN's name servers\nnameserver 10.8.0.1\n"));

    link.skipPendingEvents();
    const auto before = link.nextEvent(QLatin1String(Event::VpnStatisticsUpdated), {}, 30000);
    QVERIFY(before);
    // The first two values of a statistics report are read as the two byte counters; the baseline
    // needs both above zero, so traffic has already flowed.
    QVERIFY2(before->values.value(0).toULongLong() > 0 && before->values.value(1).toULongLong() > 0,
             qPrintable(before->values.join(' ')));

    // The server's end of the tunnel is reachable only through it.
    QProcess ping;
    bed.start(ping, QStringLiteral("/usr/bin/ping"),
              {QStringLiteral("-c"), QStringLiteral("5"), QStringLiteral("-i"), QStringLiteral("0.2"),
               TestBed::TunnelGateway});
    QVERIFY(ping.waitForFinished(30000));
    QCOMPARE(ping.exitCode(), 0);

    // The ping's bytes show both ways in one of the next reports, however late the
    // machine lets them come.
    const auto grown = [&](const LinkSession::Event& event) {
        return event.values.value(0).toULongLong() > before->values.value(0).toULongLong()
            && event.values.value(1).toULongLong() > before->values.value(1).toULongLong();
    };
    // One deadline bounds all the waits: each gets only the time left, so after 12 s without
    // growth the next wait gets at most 18 s.
    QDeadlineTimer deadline(30000);
    auto after = link.nextEvent(QLatin1String(Event::VpnStatisticsUpdated), {}, int(deadline.remainingTime()));
    // The loop stops on a timeout, on growth in both counters, or when the deadline expires; the
    // checks below tell these apart.
    while (after && !grown(*after) && !deadline.hasExpired())
        after = link.nextEvent(QLatin1String(Event::VpnStatisticsUpdated), {}, int(deadline.remainingTime()));
    QVERIFY(after);
    QVERIFY2(grown(*after), qPrintable(after->values.join(' ')));

    link.request(QLatin1String(Request::VpnDeactivate));
    // Deactivation is expected to pass through Deactivating before the idle state arrives.
    QVERIFY(link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(Deactivating)}));
    QVERIFY(
        link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(session->idleState())}));
    QVERIFY(session->tunnelGone());
    QCOMPARE(bed.routes(), session->routesBefore());
    QCOMPARE(bed.resolvConf(), session->resolvConfBefore());

    link.close();
    QCOMPARE(session->backendExitCode(), 0);
}

void tst_EndToEndSession::rejectedPasswordEndsInAuthenticationFailure()
{
    LinkSession& link = session->link();
    // A password the server rejects makes the backend raise VpnAuthFailed and wait for the
    // client's answer.
    session->activate(TestBed::ServerHost, QStringLiteral("not-the-password"));
    QVERIFY(link.nextEvent(QLatin1String(Event::VpnAuthFailed)));

    // The desktop client has checked the password with the service: it is wrong.
    link.request(QLatin1String(Request::OnVpnAuthFailedAnswer), {QString::number(AnswerPasswordInvalid)});
    // After the invalid-password answer, the session returns to idle before AuthenticationFailed
    // is checked.
    QVERIFY(
        link.nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(session->idleState())}));
    QVERIFY(link.nextEvent(QLatin1String(Event::AuthenticationFailed)));
    QVERIFY(session->tunnelGone());
    QCOMPARE(session->bed().routes(), session->routesBefore());
    QCOMPARE(session->bed().resolvConf(), session->resolvConfBefore());

    link.close();
    QCOMPARE(session->backendExitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_EndToEndSession)
#include "tst_EndToEndSession.moc"
