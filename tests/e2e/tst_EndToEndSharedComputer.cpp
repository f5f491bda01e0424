#include "tests/e2e/EndToEndTest.h"

#include "tests/e2e/Poll.h"

#include "shared/wire/LinkProtocol.h"
#include "shared/wire/VpnAuthData.h"

#include <QFile>
#include <QtTest>

#include <csignal>
#include <memory>

namespace Event = LinkProtocol::Event;
namespace Request = LinkProtocol::Request;

namespace {

// The protocol number of the backend's routes of last resort.
constexpr int LastResortProtocol = 243;

const QByteArray SessionTaken =
    QByteArray(LinkProtocol::ActivationRefusal) + " another session runs the VPN on this computer";

// What a failed activation's report tells in place of openvpn's log.
QByteArray told(const LinkSession::Event& failed)
{
    const QString report = failed.values.value(0);
    return QByteArray::fromBase64(
        report.mid(report.indexOf(LinkProtocol::ErrorReportMarker) + int(qstrlen(LinkProtocol::ErrorReportMarker)))
            .toLatin1());
}

// One local user's desktop session: the installed set-uid backend started by that
// user, and the link client as that user with the user's own home and data folder.
class UserSession
{
public:
    UserSession(TestBed& bed, const QString& name, int uid)
        : bed(bed)
        , name(name)
        , home(bed.folder() + QLatin1Char('/') + name)
        , uid(uid)
    {
        backend.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&backend, &QProcess::readyRead, [this] { output += backend.readAll(); });
    }

    // Empty when the backend runs and the link passed the handshake, else why not.
    QString begin()
    {
        if (!bed.makeUserHome(home, uid))
            return QStringLiteral("no home for uid %1").arg(uid);
        bed.startAsUser(backend, home, bed.appDir() + QStringLiteral("/ozm_launch"), {}, uid);
        link = std::make_unique<LinkSession>(bed);
        if (!link->openAsUser(home, uid))
            return QStringLiteral("no session with the backend of uid %1").arg(uid);
        const auto idle = link->nextEvent(QLatin1String(Event::ActivationStateChanged));
        if (!idle)
            return QStringLiteral("no idle state for uid %1").arg(uid);
        idleState = idle->values.value(0);
        return {};
    }

    void activate()
    {
        VpnAuthData credentials;
        credentials.host = TestBed::ServerHost;
        credentials.user = TestBed::User;
        credentials.password = TestBed::Password;
        credentials.is_encrypted = true;
        link->request(QLatin1String(Request::VpnActivate), {credentials.toString()});
    }

    void deactivate() { link->request(QLatin1String(Request::VpnDeactivate)); }

    bool reachesIdle() { return reaches(ActivationState(idleState.toInt())); }

    // How an activation asked for ended: Activated, or the failure told; nothing
    // when neither came in time.
    std::optional<LinkSession::Event> activationEnd()
    {
        const QStringList ends{QLatin1String(Event::ActivationStateChanged), QLatin1String(Event::VpnActivationFailed)};
        while (const auto event = link->nextEventOf(ends)) {
            if (event->name == QLatin1String(Event::VpnActivationFailed)
                || event->values.value(0) == BackendSession::state(Activated))
                return event;
        }
        return std::nullopt;
    }

    bool reaches(ActivationState state, int timeoutMs = LinkSession::DefaultWaitMs)
    {
        return bool(
            link->nextEvent(QLatin1String(Event::ActivationStateChanged), {BackendSession::state(state)}, timeoutMs));
    }

    // Both ends of the session closed, the backend ended by itself.
    bool end()
    {
        link->close();
        return Poll::until([this] { return backend.state() == QProcess::NotRunning; }, 15000)
            && backend.exitStatus() == QProcess::NormalExit && backend.exitCode() == 0;
    }

    QString dataFile(const QString& name) const { return home + QStringLiteral("/.local/share/Ozmira/") + name; }

    QByteArray report() const
    {
        const QByteArray who = name.toUtf8();
        return "\n--- " + who + "'s link ---\n" + (link ? link->transcript().toUtf8() : QByteArray()) + "\n--- " + who
            + "'s backend ---\n" + output;
    }

    TestBed& bed;
    const QString name;
    const QString home;
    const int uid;
    QProcess backend;
    QByteArray output;
    std::unique_ptr<LinkSession> link;
    QString idleState;
};

} // namespace

// Two users of one computer, each with a backend of their own in the same network:
// one session runs the VPN there at a time, and the backend that runs it alone
// touches its openvpn, its routes and its resolver; whoever comes next after a
// session that ended badly puts the network back.
class tst_EndToEndSharedComputer : public EndToEndTest
{
    Q_OBJECT
public:
    tst_EndToEndSharedComputer()
        : EndToEndTest(Start::BedOnly)
    {}

private slots:
    void init();
    void cleanup();
    void secondUsersBackendLeavesTheTunnelAlone();
    void idleBackendLeavesTheVpnToAnotherUser();
    void usersActivatingAtOnceGetOneTunnel();
    void nextBackendUndoesWhatAKilledSessionLeft_data();
    void nextBackendUndoesWhatAKilledSessionLeft();
    void runningBackendUndoesWhatAHolderThatQuitLeft();

private:
    bool networkAsBefore(int timeoutMs);

    std::unique_ptr<UserSession> first;
    std::unique_ptr<UserSession> second;
};

void tst_EndToEndSharedComputer::init()
{
    EndToEndTest::init();
    const QString installed = session->bed().installClient();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));
    first = std::make_unique<UserSession>(session->bed(), QStringLiteral("first"), TestBed::BedUser);
    second = std::make_unique<UserSession>(session->bed(), QStringLiteral("second"), TestBed::SecondUser);
}

void tst_EndToEndSharedComputer::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << first->report() + second->report();
    first.reset();
    second.reset();
    EndToEndTest::cleanup();
}

bool tst_EndToEndSharedComputer::networkAsBefore(int timeoutMs)
{
    TestBed& bed = session->bed();
    const bool before = Poll::until(
        [&] {
            return bed.routes() == session->routesBefore() && bed.resolvConf() == session->resolvConfBefore()
                && bed.routesOfProtocol(LastResortProtocol).isEmpty();
        },
        timeoutMs);
    if (!before)
        qInfo().noquote() << bed.routes() + bed.routesOfProtocol(LastResortProtocol) + bed.resolvConf();
    return before;
}

// The second user's backend takes the link once the first user's is up, and the
// second user asks for nothing, then for the VPN: the first user's tunnel stays
// as it is throughout, and the second user hears why there is no VPN for them.
void tst_EndToEndSharedComputer::secondUsersBackendLeavesTheTunnelAlone()
{
    TestBed& bed = session->bed();
    QString error = first->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    first->activate();
    QVERIFY(first->reaches(Activating));
    QVERIFY(first->reaches(Activated));
    const QList<int> tunnel = bed.pids(QStringLiteral("openvpn"));
    QCOMPARE(tunnel.size(), 1);
    const QString routesUp = bed.routes();

    error = second->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The monitor looks once a second, and a stop through a management socket busy
    // with the first backend would fall back to the pid within seven: ten seconds,
    // and nothing changes.
    QVERIFY(first->link->nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 10000) == std::nullopt);
    QCOMPARE(bed.pids(QStringLiteral("openvpn")), tunnel);

    second->activate();
    QVERIFY(second->reachesIdle());
    const auto failed = second->link->nextEvent(QLatin1String(Event::VpnActivationFailed));
    QVERIFY(failed);
    QCOMPARE(told(*failed), SessionTaken);

    // Its backend ends without taking anything of the tunnel with it.
    QVERIFY(second->end());
    QVERIFY(first->link->nextEvent(QLatin1String(Event::ActivationStateChanged), {}, 1500) == std::nullopt);
    QCOMPARE(bed.pids(QStringLiteral("openvpn")), tunnel);
    QCOMPARE(bed.routes(), routesUp);

    first->deactivate();
    QVERIFY(first->reachesIdle());
    QVERIFY(networkAsBefore(10000));
    QVERIFY(first->end());
    QCOMPARE(bed.sessionFolders(), QStringList());
}

// The first user's tunnel comes and goes, and the first user's client stays
// open: nothing of that session runs any more, and the second user gets a VPN.
void tst_EndToEndSharedComputer::idleBackendLeavesTheVpnToAnotherUser()
{
    QString error = first->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    first->activate();
    QVERIFY(first->reaches(Activated));
    first->deactivate();
    QVERIFY(first->reachesIdle());
    QVERIFY(networkAsBefore(10000));

    error = second->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    second->activate();
    QVERIFY(second->reaches(Activated));
    QCOMPARE(session->bed().pids(QStringLiteral("openvpn")).size(), 1);
    second->deactivate();
    QVERIFY(second->reachesIdle());
    QVERIFY(networkAsBefore(10000));
    QVERIFY(second->end());
    QVERIFY(first->end());
    QCOMPARE(session->bed().sessionFolders(), QStringList());
}

// Two users ask for the VPN in the same instant, their backends both idle: one
// tunnel, one refusal; once the tunnel has gone, the refused user gets one.
void tst_EndToEndSharedComputer::usersActivatingAtOnceGetOneTunnel()
{
    for (UserSession* user : {first.get(), second.get()}) {
        const QString error = user->begin();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    first->activate();
    second->activate();
    const auto firstEnd = first->activationEnd();
    const auto secondEnd = second->activationEnd();
    QVERIFY(firstEnd && secondEnd);
    const bool firstWon = firstEnd->name == QLatin1String(Event::ActivationStateChanged);
    UserSession& winner = firstWon ? *first : *second;
    UserSession& refused = firstWon ? *second : *first;
    const LinkSession::Event& refusal = firstWon ? *secondEnd : *firstEnd;
    QCOMPARE(refusal.name, QLatin1String(Event::VpnActivationFailed));
    QCOMPARE(told(refusal), SessionTaken);
    QCOMPARE(session->bed().pids(QStringLiteral("openvpn")).size(), 1);

    winner.deactivate();
    QVERIFY(winner.reachesIdle());
    QVERIFY(networkAsBefore(10000));
    refused.activate();
    QVERIFY(refused.reaches(Activated));
    refused.deactivate();
    QVERIFY(refused.reachesIdle());
    QVERIFY(networkAsBefore(10000));
    QVERIFY(second->end());
    QVERIFY(first->end());
    QCOMPARE(session->bed().sessionFolders(), QStringList());
}

void tst_EndToEndSharedComputer::nextBackendUndoesWhatAKilledSessionLeft_data()
{
    QTest::addColumn<bool>("sameUser");
    QTest::newRow("another user's backend") << false;
    QTest::newRow("the same user's, its pid file deleted") << true;
}

// The first user's backend and openvpn are killed with the tunnel up: its routes
// of last resort and its resolver stay behind and keep the computer off the
// network. The next backend puts it all back, whoever starts it and whatever the
// user's own folder holds, and then, idle, keeps no other user from a VPN.
void tst_EndToEndSharedComputer::nextBackendUndoesWhatAKilledSessionLeft()
{
    QFETCH(bool, sameUser);
    TestBed& bed = session->bed();
    const QString error = first->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    first->activate();
    QVERIFY(first->reaches(Activating));
    QVERIFY(first->reaches(Activated));
    QVERIFY(!bed.routesOfProtocol(LastResortProtocol).isEmpty());
    QCOMPARE(bed.signalProcesses(QStringLiteral("ozm_launch"), SIGKILL), 1);
    QCOMPARE(bed.signalProcesses(QStringLiteral("openvpn"), SIGKILL), 1);
    QVERIFY(session->tunnelGone(5000));
    QVERIFY(first->backend.waitForFinished(5000));
    QVERIFY(bed.resolvConf() != session->resolvConfBefore());
    QVERIFY(!bed.routesOfProtocol(LastResortProtocol).isEmpty());

    std::unique_ptr<UserSession>& next = sameUser ? first : second;
    if (sameUser) {
        QVERIFY(QFile::remove(first->dataFile(QStringLiteral("openvpn.pid"))));
        first = std::make_unique<UserSession>(bed, QStringLiteral("first"), TestBed::BedUser);
    }
    const QString nextError = next->begin();
    QVERIFY2(nextError.isEmpty(), qPrintable(nextError));
    QVERIFY(networkAsBefore(5000));

    std::unique_ptr<UserSession>& other = sameUser ? second : first;
    other = std::make_unique<UserSession>(bed, other->name, other->uid);
    const QString otherError = other->begin();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    other->activate();
    QVERIFY(other->reaches(Activated));
    other->deactivate();
    QVERIFY(other->reachesIdle());
    QVERIFY(networkAsBefore(10000));
    QVERIFY(other->end());
    QVERIFY(next->end());
    QCOMPARE(bed.sessionFolders(), QStringList());
}

// The first user's session ends while resolv.conf cannot be written, and that
// user's backend quits with the tunnel's resolver and its routes of last resort
// still in place. The second user's backend, idle and running all along, puts the
// network back once resolv.conf can be written again.
void tst_EndToEndSharedComputer::runningBackendUndoesWhatAHolderThatQuitLeft()
{
    TestBed& bed = session->bed();
    for (UserSession* user : {first.get(), second.get()}) {
        const QString error = user->begin();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    first->activate();
    QVERIFY(first->reaches(Activated));
    QVERIFY(bed.setResolvConfReadOnly(true));
    first->deactivate();
    QVERIFY(first->reaches(ActivationState(first->idleState.toInt()), 60000));
    QVERIFY(first->end());
    QVERIFY(session->tunnelGone(5000));
    QVERIFY(!bed.routesOfProtocol(LastResortProtocol).isEmpty());
    QVERIFY(bed.resolvConf() != session->resolvConfBefore());

    QVERIFY(bed.setResolvConfReadOnly(false));
    QVERIFY(networkAsBefore(10000));
    QCOMPARE(bed.sessionFolders(), QStringList());
    QVERIFY(second->end());
}

QTEST_GUILESS_MAIN(tst_EndToEndSharedComputer)
#include "tst_EndToEndSharedComputer.moc"
