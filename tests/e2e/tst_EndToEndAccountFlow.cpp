#include "tests/e2e/BedServiceReplies.h"
#include "tests/e2e/ProbeBedTest.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

const char* const MobilePath = "/mobile/licMobile";
const char* const SetupPath = "/setup_connection";
const QString Email = QStringLiteral("alice@example.org");

} // namespace

// The account flow of the desktop client on a test bed: the probe signs in and
// registers the computer with the service stand-in, and the flow brings the
// tunnel up, or not, by the activate option and the bed's wired network. The
// client finds the web host through the name server at 8.8.8.8, as it would.
class tst_EndToEndAccountFlow : public ProbeBedTest
{
    Q_OBJECT
public:
    tst_EndToEndAccountFlow()
        : ProbeBedTest(TestBed::NameService::PublicDns)
    {}

private slots:
    void firstRunConfiguresAndOptionOneActivates();
    void optionZeroLeavesTheWiredNetworkAlone();
    void manualDeactivationOutlastsNetworkChanges();

private:
    // A fresh probe with the option, run through e-mail and device prompts,
    // encryption, registration, profile and serial to configured(); the case
    // has failed when it does not get there.
    void configure(int activateOption);
    // Whether a line from index from on matches, after a round trip through
    // the backend that anything already on its way had to come before.
    bool seenByNow(int from, const QString& pattern);
    QStringList acts() const;
};

QStringList tst_EndToEndAccountFlow::acts() const
{
    QStringList found;
    for (const StandInRequest& request : service->requests())
        if (request.path == MobilePath && request.act != "init" && request.act != "log_vpn_error")
            found << request.act;
    return found;
}

void tst_EndToEndAccountFlow::configure(int activateOption)
{
    service->reply(StandInReply("GET", MobilePath).act("init").xml(BedServiceReplies::init({TestBed::ServerHost})));
    service->reply(StandInReply("GET", SetupPath).xml(BedServiceReplies::setup(TestBed::ServerHost)));
    service->reply(StandInReply("GET", MobilePath).act("profile").xml(BedServiceReplies::profile(Email)).times(1));
    // The e-mail address is known from an earlier installation; the settings
    // are new, so the flow asks for it again. A case before left its own.
    const QDir data(bed->dataDir());
    for (const QString& settings : data.entryList({"*.ini"}, QDir::Files))
        QVERIFY(QFile::remove(data.filePath(settings)));
    probe = std::make_unique<ProbeSession>(
        *bed, QStringList{"--email", Email, "--option", QString::number(activateOption), "--account-flow"});
    QVERIFY(!probe->next("LINK connected").isEmpty());
    QVERIFY(!probe->next("SERVERS 1").isEmpty());
    probe->send("start");
    QVERIFY(!probe->next("WELCOME EMAIL").isEmpty());
    probe->send("email " + Email.toUtf8());
    QVERIFY(!probe->next("WELCOME DEVICE " + QRegularExpression::escape(Email) + " 1 ").isEmpty());

    // The computer's device id is what the service lists once it is registered.
    const QList<StandInRequest> profiles = requests(MobilePath, "profile");
    QCOMPARE(profiles.size(), 1);
    QString deviceId;
    for (const auto& parameter : profiles.first().query)
        if (parameter.first == "devid")
            deviceId = parameter.second;
    QVERIFY(!deviceId.isEmpty());
    service->reply(StandInReply("GET", MobilePath).act("profile").xml(BedServiceReplies::profile(Email, deviceId)));

    probe->send("device Desk Plain-Secret-7 1");
    QVERIFY(!probe->next("WELCOME REGISTERED").isEmpty());
    QVERIFY(!probe->next("WELCOME CONFIGURED").isEmpty());
    QCOMPARE(acts(), (QStringList{"profile", "encrypt_password", "register", "profile", "getserial"}));
}

bool tst_EndToEndAccountFlow::seenByNow(int from, const QString& pattern)
{
    probe->send("request OZM_UPDATE_VPN_STATISTICS");
    if (probe->next("(NO)?REPLY OZM_UPDATE_VPN_STATISTICS.*").isEmpty())
        return true;
    return probe->seen(from, pattern, 0);
}

// Option 1: the configuration ends in an activation of its own.
void tst_EndToEndAccountFlow::firstRunConfiguresAndOptionOneActivates()
{
    configure(1);
    if (QTest::currentTestFailed())
        return;
    // The activation starts before configured() is told.
    QVERIFY(probe->seen(0, "WELCOME ACTIVATE"));
    QVERIFY(probe->seen(0, "STATE 3"));
    QVERIFY(probe->seen(0, "STATE 4", 120000));
    QVERIFY(bed->defaultRoute().contains(" dev tun"));
}

// Option 0 activates only on an open wireless network; the bed's is wired.
void tst_EndToEndAccountFlow::optionZeroLeavesTheWiredNetworkAlone()
{
    configure(0);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!seenByNow(0, "WELCOME ACTIVATE|STATE 3"));
    QVERIFY(probe->seen(0, "WELCOME READY"));
}

// After the user's own Deactivate, the network going away and coming back
// reconfigures the account but leaves the tunnel down.
void tst_EndToEndAccountFlow::manualDeactivationOutlastsNetworkChanges()
{
    configure(1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(probe->seen(0, "STATE 4", 120000));
    probe->send("deactivate");
    QVERIFY(!probe->next("RESULT deactivate true").isEmpty());
    QVERIFY(!probe->next("STATE [012]").isEmpty());
    const int deactivated = probe->cursor;

    QVERIFY(bed->setNetworkUp(false));
    QVERIFY(!probe->next("WELCOME DOWN 1").isEmpty());
    QVERIFY(bed->setNetworkUp(true));
    QVERIFY(!probe->next("WELCOME DOWN 0").isEmpty());
    QVERIFY(!probe->next("WELCOME CONFIGURED").isEmpty());
    QVERIFY(!seenByNow(deactivated, "WELCOME ACTIVATE|STATE 3"));
}

QTEST_GUILESS_MAIN(tst_EndToEndAccountFlow)

#include "tst_EndToEndAccountFlow.moc"
