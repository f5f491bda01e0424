#include "client/api/ClientTimeScale.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/http/HttpAccess.h"
#include "client/link/LocationStatusUpdater.h"
#include "shared/SharedMetaTypes.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/CommandBench.h"

#include <QtTest>

namespace {

const char* const MobilePath = "/mobile/licMobile";
const QByteArray Place = "<location><ip>192.0.2.44</ip><description>Lyon, France</description>"
                         "<iso_country_code>FR</iso_country_code></location>";
// One server in one cluster, so a reply carrying these publishes a list of size 1, journaled as
// "servers 1".
const QByteArray Servers = "<vpnlist><server><name>Paris 1</name><hostname>fr1.vpn.invalid</hostname></server>"
                           "</vpnlist><clusters><cluster><name>Europe</name><servers><element>Paris 1</element>"
                           "</servers></cluster></clusters>";

} // namespace

// The location updater against the service stand-in. What it publishes is
// journaled as "identifying", "unknown", the address, and "servers n".
class tst_LocationStatusUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishes_data();
    void publishes();
    void disconnectedEndsTheWait();
    void failuresInARowWaitLongerEachTime();
    void replyTooLargeWaitsForThePerson();

private:
    int initRequests() const;

    std::unique_ptr<CommandBench> bench;
    QSharedPointer<HttpAccess> access;
    std::unique_ptr<LocationStatusUpdater> updater;
    // Every locationUpdated and serversUpdated emission, in the order they came, in the words the
    // class comment gives.
    QStringList journal;
};

void tst_LocationStatusUpdater::initTestCase()
{
    registerSharedMetaTypes();
    bench = std::make_unique<CommandBench>();
    // This access is shared by all cases, so a case that changes its reply limit must put the
    // limit back.
    access.reset(new HttpAccess(bench->service->url()));
}

void tst_LocationStatusUpdater::init()
{
    bench->service->reset();
    journal.clear();
    updater = std::make_unique<LocationStatusUpdater>();
    // Each case starts from empty auth data, with nothing left from a previous updater.
    updater->init(access, QSharedPointer<ClientAuthData>::create());
    connect(updater.get(), &LocationStatusUpdater::locationUpdated, this, [this](const Location& location) {
        // The two sentinel locations are matched by equality; any other location is journaled by
        // its address alone.
        journal << (location == Location::identifying()   ? QStringLiteral("identifying")
                        : location == Location::unknown() ? QStringLiteral("unknown")
                                                          : location.ip);
    });
    connect(updater.get(), &LocationStatusUpdater::serversUpdated, this,
            [this](const QList<VpnServer>& servers) { journal << "servers " + QString::number(servers.size()); });
}

void tst_LocationStatusUpdater::cleanup()
{
    updater.reset();
    QCOMPARE(bench->service->violations(), QStringList());
}

int tst_LocationStatusUpdater::initRequests() const
{
    int count = 0;
    for (const StandInRequest& request : bench->service->requests())
        count += request.act == QLatin1String("init");
    return count;
}

void tst_LocationStatusUpdater::publishes_data()
{
    // Steps: "update", "state n". Replies to init, in the order they answer.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("expected");

    // Place and servers wrapped as one successful result; most rows reuse it.
    const QByteArray placeAndServers = CommandBench::resultOf(Place + Servers);
    QTest::newRow("at start, with the servers") << QStringList{"update"} << QList<QByteArray>{placeAndServers}
                                                << QStringList{"identifying", "192.0.2.44", "servers 1"};
    // State 4 is Activated here. The journal shows identifying twice, then the address, and no
    // server list: an activated tunnel's reply does not publish servers.
    QTest::newRow("Activated: no servers") << QStringList{"state 4"} << QList<QByteArray>{placeAndServers}
                                           << QStringList{"identifying", "identifying", "192.0.2.44"};
    // State 4, then state 2. The first request answers with the address only. The second, sent 3 s
    // after going down, publishes the address and then "servers 1".
    QTest::newRow("down again: servers 3 s later")
        << QStringList{"state 4", "state 2"} << QList<QByteArray>{placeAndServers, placeAndServers}
        << QStringList{"identifying", "identifying", "192.0.2.44", "identifying",
                       "identifying", "192.0.2.44",  "servers 1"};
    // Without servers in the reply the client's list stays as it is.
    QTest::newRow("a reply without servers")
        << QStringList{"update"} << QList<QByteArray>{CommandBench::resultOf(Place)}
        << QStringList{"identifying", "192.0.2.44"};
    // A success with no location publishes unknown when nothing was known before, and ignores the
    // servers in it.
    QTest::newRow("success without a location, nothing known")
        << QStringList{"update"} << QList<QByteArray>{CommandBench::resultOf(Servers)}
        << QStringList{"identifying", "unknown"};
    // The second update's reply has no location, so the address from the first update is published
    // again instead of unknown.
    QTest::newRow("success without a location keeps the last")
        << QStringList{"update", "update"}
        << QList<QByteArray>{CommandBench::resultOf(Place), CommandBench::resultOf(Servers)}
        << QStringList{"identifying", "192.0.2.44", "identifying", "192.0.2.44"};
    // Disconnected: one failed request publishes unknown, and no retry follows within the wait.
    QTest::newRow("failure while Disconnected: once")
        << QStringList{"update"} << QList<QByteArray>{"not xml at all"} << QStringList{"identifying", "unknown"};
    // Activated: the failure publishes unknown. The retry 2 s later meets the second scripted
    // reply and publishes the address.
    QTest::newRow("failure while Activated: again 2 s later")
        << QStringList{"state 4"} << QList<QByteArray>{"not xml at all", CommandBench::resultOf(Place)}
        << QStringList{"identifying", "identifying", "unknown", "identifying", "192.0.2.44"};
    // State 3 after state 4: the stalled request is dropped, so only identifying is published,
    // three times, and nothing is recorded.
    QTest::newRow("Activating drops the request") << QStringList{"state 4", "state 3"} << QList<QByteArray>{}
                                                  << QStringList{"identifying", "identifying", "identifying"};
}

void tst_LocationStatusUpdater::publishes()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, expected);

    // The newest scripted reply answers first; without any the request waits.
    if (replies.isEmpty())
        bench->service->reply(StandInReply("GET", MobilePath).act("init").stall());
    // Scripted in reverse because the newest reply answers first, so replies[0] answers the first
    // request.
    for (auto reply = replies.crbegin(); reply != replies.crend(); ++reply)
        bench->service->reply(StandInReply("GET", MobilePath).act("init").xml(*reply).times(1));
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        const int before = journal.size();
        if (step == "update")
            updater->update();
        else
            updater->setActivationState(ActivationState(step.section(' ', 1).toInt()));
        // The next step once this one's request, if any, has answered.
        if (!replies.isEmpty() && i + 1 < steps.size())
            QTRY_VERIFY(journal.size() > before + 1 && journal.last() != "identifying");
    }
    QTRY_COMPARE_WITH_TIMEOUT(journal, expected, 10000);
    // After the journal matches, a short pause and a second comparison catch a late publication
    // that would otherwise go unseen.
    QTest::qWait(100);
    QCOMPARE(journal, expected);
    // A request the stand-in holds is recorded once answered, which it never is.
    QCOMPARE(initRequests(), replies.size());
}

// Disconnected after Deactivated: the request due 3 s later never goes.
void tst_LocationStatusUpdater::disconnectedEndsTheWait()
{
    // Deactivated schedules a request after AfterDeactivationMs. Disconnected, coming before that,
    // must cancel it.
    updater->setActivationState(Deactivated);
    updater->setActivationState(Disconnected);
    // The wait runs half a second past the scheduled request, so a request that still went out
    // would be counted.
    QTest::qWait(LocationStatusUpdater::AfterDeactivationMs + 500);
    QCOMPARE(initRequests(), 0);
    QCOMPARE(journal, (QStringList{"identifying", "unknown"}));
}

// A service that keeps failing is asked ever more rarely, never sooner than the
// first wait, up to five minutes between requests; an answer starts the waits
// over.
void tst_LocationStatusUpdater::failuresInARowWaitLongerEachTime()
{
    // Five minutes become 300 ms.
    ClientTimeScale::setForTests(0.001);
    bench->service->reply(StandInReply("GET", MobilePath).act("init").xml(CommandBench::resultOf(Place)).times(1));
    // Scripted after the success, so these ten failures answer first; the eleventh request gets
    // the address.
    bench->service->reply(StandInReply("GET", MobilePath).act("init").xml("not xml at all").times(10));
    const MessageCapture log;
    updater->setActivationState(Activated);
    // Ten failures, each logging a doubled wait: 2000, 4000 and so on up to 256000. The next
    // doubling, 512000, is capped at 300000, and so is the one after. The eleventh request then
    // succeeds.
    QTRY_COMPARE_WITH_TIMEOUT(journal.last(), QString("192.0.2.44"), 30000);
    // An unlimited failure for the next update. Its waits begin again at 2000 and 4000, showing
    // that the success reset them.
    bench->service->reply(StandInReply("GET", MobilePath).act("init").xml("not xml at all"));
    updater->update();
    const QString waitLine = QStringLiteral("LocationStatusUpdater: asking again in ");
    QTRY_VERIFY_WITH_TIMEOUT(log.messages().filter(waitLine).size() >= 12, 30000);
    // The updater goes before the scale is restored, so it schedules no further request at full
    // scale.
    updater.reset();
    ClientTimeScale::setForTests(1.0);

    QStringList waits = log.messages().filter(waitLine);
    waits.replaceInStrings(waitLine, QString());
    QCOMPARE(waits.mid(0, 12),
             (QStringList{"2000 ms", "4000 ms", "8000 ms", "16000 ms", "32000 ms", "64000 ms", "128000 ms", "256000 ms",
                          "300000 ms", "300000 ms", "2000 ms", "4000 ms"}));
}

// A reply refused for its size would come as large again: it is asked for and
// told once, not again by a failure's wait nor by the tunnel's changes, and
// once more when the person asks.
void tst_LocationStatusUpdater::replyTooLargeWaitsForThePerson()
{
    // The waits after a failure become a hundredth of theirs.
    ClientTimeScale::setForTests(0.01);
    const qint64 limit = access->replyLimit();
    // Restores the shared access's limit and the time scale even when a comparison below ends the
    // case early.
    const auto restore = qScopeGuard([this, limit] {
        access->setReplyLimit(limit);
        ClientTimeScale::setForTests(1.0);
    });
    access->setReplyLimit(64 * 1024);
    // The reply is one byte over the 64 KiB limit, so HttpAccess refuses it and emits
    // replyTooLarge.
    bench->service->reply(StandInReply("GET", MobilePath).act("init").generated(64 * 1024 + 1));
    QSignalSpy told(access.data(), &HttpAccess::replyTooLarge);

    updater->setActivationState(Activated);
    QTRY_COMPARE(told.count(), 1);
    QTest::qWait(500);
    // Neither the failure's short wait nor deactivating and reactivating may send the request
    // again. Both the signal count and the request count stay at 1, and the last publication is
    // unknown.
    updater->setActivationState(Deactivated);
    QTest::qWait(LocationStatusUpdater::AfterDeactivationMs + 500);
    updater->setActivationState(Activated);
    QTest::qWait(500);
    QCOMPARE(told.count(), 1);
    QCOMPARE(initRequests(), 1);
    QCOMPARE(journal.last(), QString("unknown"));

    bench->service->reply(StandInReply("GET", MobilePath).act("init").xml(CommandBench::resultOf(Place)).times(1));
    // Only this explicit call sends again. This time the request meets the newly scripted success
    // and publishes the address, with no second size signal.
    updater->askAgainAfterRefusal();
    QTRY_COMPARE(journal.last(), QString("192.0.2.44"));
    QCOMPARE(initRequests(), 2);
    QCOMPARE(told.count(), 1);
}

QTEST_GUILESS_MAIN(tst_LocationStatusUpdater)

#include "tst_LocationStatusUpdater.moc"
