/*
 * Tests WelcomeCtl's account flow through a WelcomeBench, which holds the account record, the
 * command service with queued replies, a network reporter, a log and a journal of the flow's
 * signals as words. initTestCase adds the web host's address to the loopback device and creates
 * the bench once. init starts the bench before each test, and cleanup stops it and requires an
 * empty list back. Each test queues replies with reply(), drives the flow through start() or an
 * onWelcome handler, and waits for a journal entry. It then checks settled(), acts() and the
 * record's fields against the expected signals and command names.
 */
#include "tests/client/link/WelcomeBench.h"

#include "client/api/ClientConfig.h"
#include "client/api/account/ClientAuthData.h"
#include "client/link/NetworkCtlClient.h"
#include "client/link/WelcomeCtl.h"
#include "tests/support/PrivateNamespaces.h"

#include <QtTest>

namespace {

// Matches only an exact key and value pair, so the same key with another value fails.
bool hasParameter(const StandInRequest& request, const QString& key, const QString& value)
{
    return request.query.contains(qMakePair(key, value));
}

// The profile is taken by value, so replace() changes only this copy and the caller's profile is
// left as it was. Text not found is left unchanged.
QByteArray expired(QByteArray profile)
{
    return profile.replace("2099-12-31 23:59:59", "2024-02-01 00:00:00").replace("<left_days>200", "<left_days>0");
}

} // namespace

// The account flow against the service stand-in and a scripted backend: what
// the service receives and what the flow signals, in order.
class tst_WelcomeCtl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunRegistersTheDevice();
    void knownAccount_data();
    void knownAccount();
    void authenticationFailure_data();
    void authenticationFailure();
    void commandCodes_data();
    void commandCodes();
    void wrongPasswordsAreCounted();
    void refusedRegistrationIsRetriedOnce();
    void profileErrorKeepsTheAccount();
    void serialAdoption_data();
    void serialAdoption();
    void networkDownAndUp();

private:
    WelcomeCtl* welcome() const { return bench->welcome; }

    std::unique_ptr<WelcomeBench> bench;
};

void tst_WelcomeCtl::initTestCase()
{
    // The operator's web host answers the session's Internet check.
    QVERIFY(PrivateNamespaces::ip("addr add " + ScriptedNetwork::WebHostAddress + "/32 dev lo"));
    // One bench serves every test; init and cleanup start and stop it around each one.
    bench = std::make_unique<WelcomeBench>();
}

void tst_WelcomeCtl::init()
{
    // start() returns an error text, which must be empty for the test to go on.
    QCOMPARE(bench->start(Config::ActivateNever), QString());
}

void tst_WelcomeCtl::cleanup()
{
    QCOMPARE(bench->stop(), QStringList());
}

// E-mail, device prompt, encryption, registration, profile and serial; the
// plain password and the serial never reach the log or the shared record.
void tst_WelcomeCtl::firstRunRegistersTheDevice()
{
    bench->account->setEmail(QStringLiteral("old@example.org"));
    // Two profile answers are queued. The acts below show the lookup before registration and the
    // one after it, and the one queued with 1 must serve the first.
    bench->reply("profile", bench->profile(true, 1));
    bench->reply("profile", bench->profile(false, 0), 1);

    welcome()->start();
    // start() signals up to the e-mail prompt before it returns, so this check needs no wait.
    QCOMPARE(bench->journal, (QStringList{"CONFIGURING", "EMAIL"}));
    welcome()->onWelcomeEmail(WelcomeBench::Email);
    // The last field of DEVICE is the device name, which is still empty here; hence the trailing
    // space.
    QTRY_COMPARE(bench->journal.last(), "DEVICE " + WelcomeBench::Email + " 1 ");
    welcome()->onWelcomeDevice(QStringLiteral("Desk"), QStringLiteral("Plain-Secret-7"), true);

    QTRY_VERIFY(bench->journal.contains("CONFIGURED"));
    // CONFIGURING appears twice: once for the e-mail step and again after the device answer.
    QCOMPARE(bench->settled(),
             (QStringList{"CONFIGURING", "EMAIL", "DEVICE " + WelcomeBench::Email + " 1 ", "CONFIGURING", "REGISTERED",
                          "READY", "CONFIGURED"}));
    // Requests line up with acts() by index: 1 is encrypt_password and carries the plain password,
    // 2 is register and gets the encrypted one.
    QCOMPARE(bench->acts(), (QStringList{"profile", "encrypt_password", "register", "profile", "getserial"}));
    const QList<StandInRequest> requests = bench->commands.service->requests();
    QVERIFY(hasParameter(requests.at(1), "password", "Plain-Secret-7"));
    QVERIFY(hasParameter(requests.at(2), "encrypted_password", "SAMPLE-ENCRYPTED"));
    QVERIFY(hasParameter(requests.at(2), "devname", "Desk"));
    // The record holds the service's encrypted password, not the one typed in.
    QCOMPARE(bench->account->password(), "SAMPLE-ENCRYPTED");
    QCOMPARE(bench->account->serial(), "SAMPLE-SERIAL-1");
    QVERIFY(bench->account->isMyDeviceRegistered());
    // Both serial messages mask the serial as *** and each appears exactly once.
    QCOMPARE(bench->logged("Registration: got serial ***"), 1);
    QCOMPARE(bench->logged("GetSerial: got serial ***"), 1);
    // No log line may hold the plain password or the serial, whichever step wrote it.
    for (const QString& line : bench->log->messages()) {
        QVERIFY2(!line.contains("Plain-Secret-7"), qPrintable(line));
        QVERIFY2(!line.contains("SAMPLE-SERIAL-1"), qPrintable(line));
    }
}

void tst_WelcomeCtl::knownAccount_data()
{
    // enteredName: the device prompt's answer; null: the flow's start.
    QTest::addColumn<QString>("enteredName");
    // Keywords here are turned into profiles in knownAccount(), because profile() needs the bench;
    // an empty cell becomes profile(true, 2).
    QTest::addColumn<QByteArray>("profile");
    // The reply to the rename command; when empty, none is queued.
    QTest::addColumn<QByteArray>("devname");
    QTest::addColumn<QStringList>("acts");
    QTest::addColumn<QStringList>("journal");

    const QStringList done{"CONFIGURING", "READY", "CONFIGURED"};
    QTest::newRow("registered device") << QString() << QByteArray() << QByteArray()
                                       << QStringList{"profile", "getserial"} << done;
    // profile(true, 6) stops at the limit prompt after a single profile command.
    QTest::newRow("device limit") << QString() << QByteArray("limit") << QByteArray() << QStringList{"profile"}
                                  << QStringList{"CONFIGURING", "LIMIT " + WelcomeBench::Email};
    // An expiry read from the profile's dates signals INACTIVE with -1 and no text.
    QTest::newRow("expired subscription") << QString() << QByteArray("expired") << QByteArray()
                                          << QStringList{"profile"} << QStringList{"CONFIGURING", "INACTIVE -1 "};
    QTest::newRow("new device, account has devices")
        << QString() << QByteArray("unlisted") << QByteArray() << QStringList{"profile"}
        << QStringList{"CONFIGURING", "NEWDEVICE " + WelcomeBench::Email};
    // Codes 15 and 712 on this lookup do not end the flow: it goes on to the device prompt with 0.
    QTest::newRow("user not found goes on")
        << QString() << WelcomeBench::error(15, "no such user") << QByteArray() << QStringList{"profile"}
        << QStringList{"CONFIGURING", "DEVICE " + WelcomeBench::Email + " 0 "};
    QTest::newRow("account expired goes on")
        << QString() << WelcomeBench::error(712) << QByteArray() << QStringList{"profile"}
        << QStringList{"CONFIGURING", "DEVICE " + WelcomeBench::Email + " 0 "};
    // Answering the prompt with a name runs encryption and getserial, then a full configuration.
    // devname is sent last, only when the name differs.
    const QStringList renamed{"encrypt_password", "getserial", "profile", "getserial", "devname"};
    QTest::newRow("registered device renamed") << "Studio" << QByteArray() << QByteArray() << renamed << done;
    QTest::newRow("same name, no rename")
        << "Desk" << QByteArray() << QByteArray()
        << QStringList{"encrypt_password", "getserial", "profile", "getserial"} << done;
    // A refused rename shows its text, but the flow still reaches CONFIGURED.
    QTest::newRow("refused rename still finishes")
        << "Studio" << QByteArray() << WelcomeBench::error(918, "name refused") << renamed
        << QStringList{"CONFIGURING", "ERROR name refused", "READY", "CONFIGURED"};
}

void tst_WelcomeCtl::knownAccount()
{
    QFETCH(QString, enteredName);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, devname);
    QFETCH(QStringList, acts);
    QFETCH(QStringList, journal);
    bench->knownAccount();
    if (profile == "limit")
        profile = bench->profile(true, 6);
    else if (profile == "expired")
        profile = expired(bench->profile(true, 1));
    else if (profile == "unlisted")
        profile = bench->profile(false, 1);
    else if (profile.isEmpty())
        profile = bench->profile(true, 2);
    bench->reply("profile", profile);
    if (!devname.isEmpty())
        bench->reply("devname", devname);

    // A null name starts the flow from the beginning; any other value answers the device prompt
    // directly with false.
    if (enteredName.isNull())
        welcome()->start();
    else
        welcome()->onWelcomeDevice(enteredName, QStringLiteral("Plain-Secret-7"), false);
    QTRY_COMPARE(bench->journal, journal);
    // settled() must give the same list as the waited-for journal.
    QCOMPARE(bench->settled(), journal);
    QCOMPARE(bench->acts(), acts);
    // devname appears in both rename rows, so the record takes the new name even when the service
    // refused it.
    if (acts.contains("devname")) {
        QVERIFY(hasParameter(bench->commands.service->requests().last(), "devname", "Studio"));
        QCOMPARE(bench->account->devName(), "Studio");
        // One attempt: the next configuration does not rename again.
        bench->journal.clear();
        // Clearing the service's requests and queued replies makes acts() count only the second
        // run, which is why the profile is queued again.
        bench->commands.service->reset();
        bench->reply("profile", profile);
        welcome()->start();
        QTRY_VERIFY(bench->journal.contains("CONFIGURED"));
        // The second configuration sends no devname, even after a refused rename.
        QCOMPARE(bench->acts(), (QStringList{"profile", "getserial"}));
    }
}

void tst_WelcomeCtl::authenticationFailure_data()
{
    QTest::addColumn<bool>("hasPassword");
    QTest::addColumn<QByteArray>("verify");
    QTest::addColumn<QStringList>("acts");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<bool>("passwordKept");

    // 2001 keeps the password and configures again. 2010 and 2011 both drop it: 2010 signals a
    // change made elsewhere, and 2011 reopens the device prompt with the stored name.
    QTest::newRow("2001 configures again")
        << true << QByteArray("<code>2001</code>") << QStringList{"verify_password", "profile", "getserial"}
        << QStringList{"CONFIGURING", "READY", "CONFIGURED"} << true;
    QTest::newRow("2010 password changed elsewhere")
        << true << QByteArray("<code>2010</code>") << QStringList{"verify_password"}
        << QStringList{"CONFIGURING", "PWCHANGED"} << false;
    QTest::newRow("2011 asks for the password")
        << true << QByteArray("<code>2011</code>") << QStringList{"verify_password"}
        << QStringList{"CONFIGURING", "DEVICE " + WelcomeBench::Email + " 1 Desk"} << false;
    // With no stored password nothing is sent and the prompt opens at once, without CONFIGURING.
    QTest::newRow("no password to verify")
        << false << QByteArray() << QStringList() << QStringList{"DEVICE " + WelcomeBench::Email + " 1 Desk"} << false;
}

void tst_WelcomeCtl::authenticationFailure()
{
    QFETCH(bool, hasPassword);
    QFETCH(QByteArray, verify);
    QFETCH(QStringList, acts);
    QFETCH(QStringList, journal);
    QFETCH(bool, passwordKept);
    bench->knownAccount();
    if (!hasPassword)
        bench->account->setPassword(QString());
    bench->reply("profile", bench->profile(true, 2));
    if (!verify.isEmpty())
        bench->reply("verify_password", verify);

    welcome()->onAuthenticationFailure();
    QTRY_COMPARE(bench->journal, journal);
    QCOMPARE(bench->settled(), journal);
    QCOMPARE(bench->acts(), acts);
    QCOMPARE(bench->account->isPasswordValid(), passwordKept);
}

void tst_WelcomeCtl::commandCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("allowErrors");
    QTest::addColumn<QStringList>("signalled");
    // accountKept is whether isEmailValid() still holds after the reply.
    QTest::addColumn<bool>("accountKept");

    // The failure counter starts at 1; 914 has its own signal.
    QTest::newRow("11") << 11 << QByteArray() << true << QStringList{"AUTHERR 1"} << true;
    QTest::newRow("914") << 914 << QByteArray() << true << QStringList{"INCORRECT 1"} << true;
    // Among these codes only 15 drops the account's e-mail.
    QTest::newRow("15 forgets the account")
        << 15 << QByteArray("unknown") << true << QStringList{"ERROR unknown"} << false;
    // 712 without text falls back to a fixed subscription message; with text, the text is used.
    QTest::newRow("712 without text") << 712 << QByteArray() << true
                                      << QStringList{"INACTIVE 712 Your subscription has expired"} << true;
    QTest::newRow("712 with text") << 712 << QByteArray("over") << true << QStringList{"INACTIVE 712 over"} << true;
    QTest::newRow("915") << 915 << QByteArray() << true << QStringList{"LIMIT " + WelcomeBench::Email} << true;
    // 501 is handled without any signal.
    QTest::newRow("501 signals nothing") << 501 << QByteArray() << true << QStringList() << true;
    QTest::newRow("916 with text") << 916 << QByteArray("already there") << true << QStringList{"ERROR already there"}
                                   << true;
    QTest::newRow("unknown code, no text")
        << 4242 << QByteArray() << true << QStringList{"ERROR Command %1 failed. encrypt_password"} << true;
    // With error handling switched off, even code 11 signals nothing and the account is kept.
    QTest::newRow("hidden window: nothing") << 11 << QByteArray() << false << QStringList() << true;
}

// The encryption step's result codes, as the flow judges every command's.
void tst_WelcomeCtl::commandCodes()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QFETCH(bool, allowErrors);
    QFETCH(QStringList, signalled);
    QFETCH(bool, accountKept);
    bench->knownAccount();
    bench->reply("encrypt_password", WelcomeBench::error(code, text));
    // Set before the device answer, so the reply is judged under this setting.
    welcome()->allowHandleCommandErrors(allowErrors);

    // An empty name with true runs only encryption, as acts() checks below.
    welcome()->onWelcomeDevice(QString(), QStringLiteral("Plain-Secret-7"), true);
    // Some codes signal nothing: the reply's handling is what ends the step.
    QTRY_COMPARE(bench->replies(), 1);
    QCOMPARE(bench->settled(), QStringList{"CONFIGURING"} + signalled);
    QCOMPARE(bench->acts(), QStringList{"encrypt_password"});
    QCOMPARE(bench->account->isEmailValid(), accountKept);
}

// Counted attempts add up; an uncounted one and a search reply do not; a
// different e-mail starts again at 0.
void tst_WelcomeCtl::wrongPasswordsAreCounted()
{
    bench->knownAccount();
    bench->reply("encrypt_password", WelcomeBench::error(11));
    const QString password = QStringLiteral("Plain-Secret-7");
    // A step is over once the service's reply to it is handled, whether or not
    // it signalled anything; a step that follows too early replaces its command.
    auto answered = [&](const std::function<void()>& step) {
        const int before = bench->replies();
        step();
        // qWaitFor gives false after its default timeout, which attempt() turns into "no reply".
        const bool replied = QTest::qWaitFor([&] { return bench->replies() > before; });
        bench->settled();
        return replied;
    };
    auto attempt = [&](bool counted) {
        bench->journal.clear();
        if (!answered([&] { welcome()->onWelcomeDevice(QString(), password, counted); }))
            return QStringLiteral("no reply");
        // Index 1 skips CONFIGURING; value() returns an empty string when nothing followed, as the
        // 501 attempt expects.
        return bench->journal.value(1);
    };
    QCOMPARE(attempt(true), "AUTHERR 1");
    QCOMPARE(attempt(true), "AUTHERR 2");
    // An uncounted failure repeats the current count, 2, without raising it.
    QCOMPARE(attempt(false), "AUTHERR 2");
    // Queued with 1, the 501 answers the next attempt only, and 11 answers again afterwards. After
    // the 501, the count restarts, so the next 11 shows 1.
    bench->reply("encrypt_password", WelcomeBench::error(501), 1);
    QCOMPARE(attempt(true), QString());
    QCOMPARE(attempt(true), "AUTHERR 1");
    // Entering the same e-mail again keeps the count, so the next failure is 2.
    QVERIFY(answered([&] { welcome()->onWelcomeEmail(WelcomeBench::Email); }));
    QCOMPARE(attempt(true), "AUTHERR 2");
    // A different e-mail resets the count, so the next failure is 1 again.
    QVERIFY(answered([&] { welcome()->onWelcomeEmail(QStringLiteral("other@example.org")); }));
    QCOMPARE(attempt(true), "AUTHERR 1");
}

// A refused registration stays on the retry list once, however often it fails;
// Retry sends it again and again until it goes through.
void tst_WelcomeCtl::refusedRegistrationIsRetriedOnce()
{
    bench->knownAccount(false);
    bench->reply("profile", bench->profile(true, 1));
    bench->reply("register", WelcomeBench::error(916, "not now"));
    welcome()->onWelcomeDevice(QStringLiteral("Desk"), QStringLiteral("Plain-Secret-7"), false);
    QTRY_VERIFY(bench->journal.contains("ERROR not now"));
    QCOMPARE(bench->acts(), (QStringList{"encrypt_password", "register"}));
    // Each retry resends register and meets the same refusal, so after round r both the error and
    // register appear r + 2 times.
    for (int round = 0; round < 2; ++round) {
        welcome()->onWelcomeRetry();
        QTRY_COMPARE(bench->journal.count("ERROR not now"), round + 2);
        QCOMPARE(bench->acts().count("register"), round + 2);
    }
    // From here register succeeds and returns a serial.
    bench->reply("register", CommandBench::resultOf("<serial>SER-9</serial>"));
    welcome()->onWelcomeRetry();
    QTRY_VERIFY(bench->journal.contains("CONFIGURED"));
    // The first four acts are encrypt_password and three refused registers; the successful
    // register then leads to a profile and getserial.
    QCOMPARE(bench->acts().mid(4), (QStringList{"register", "profile", "getserial"}));
    // A retry after success sends nothing: after 300 ms the total is still 7.
    welcome()->onWelcomeRetry();
    QTest::qWait(300);
    QCOMPARE(bench->acts().size(), 7);
}

// An error reply of the profile step carries no account: the device stays
// registered, and the next device prompt validates instead of registering.
void tst_WelcomeCtl::profileErrorKeepsTheAccount()
{
    bench->knownAccount();
    // Limit 5 and count 3, both checked unchanged after the failed profile step.
    bench->account->setDevicesNumber(5, 3);
    bench->reply("profile", WelcomeBench::error(918, "busy"), 1);
    welcome()->start();
    QTRY_COMPARE(bench->settled(), (QStringList{"CONFIGURING", "ERROR busy"}));
    QVERIFY(bench->account->isMyDeviceRegistered());
    QCOMPARE(bench->account->deviceCount(), 3u);
    QCOMPARE(bench->account->deviceLimit(), 5u);

    bench->reply("profile", bench->profile(true, 2));
    // The device answer validates with encryption and getserial, then configures, and never sends
    // register.
    welcome()->onWelcomeDevice(QString(), QStringLiteral("Plain-Secret-7"), false);
    QTRY_VERIFY(bench->journal.contains("CONFIGURED"));
    QCOMPARE(bench->acts(), (QStringList{"profile", "encrypt_password", "getserial", "profile", "getserial"}));
}

void tst_WelcomeCtl::serialAdoption_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("expected");

    // The token {me} is replaced by the record's deviceId, both in the list sent and in the
    // expected serial.
    const QString me = QStringLiteral("{me}");
    // Among serials starting with the e-mail and this device's id, the first listed is adopted.
    QTest::newRow("first of several") << WelcomeBench::Email << QString()
                                      << QStringList{"x-OTHER", WelcomeBench::Email + "-" + me + "-A",
                                                     WelcomeBench::Email + "-" + me + "-B"}
                                      << WelcomeBench::Email + "-" + me + "-A";
    // A serial already stored is kept, even when a matching one is listed.
    QTest::newRow("stored serial stays") << WelcomeBench::Email << "SER-OLD"
                                         << QStringList{WelcomeBench::Email + "-" + me} << "SER-OLD";
    // A serial with the right e-mail but another device id is not adopted.
    QTest::newRow("e-mail alone is not enough")
        << WelcomeBench::Email << QString() << QStringList{WelcomeBench::Email + "-OTHER"} << QString();
    // With an empty e-mail nothing is adopted, even a serial carrying this device's id.
    QTest::newRow("empty e-mail matches nothing")
        << QString() << QString() << QStringList{"someone@example.org-" + me} << QString();
}

void tst_WelcomeCtl::serialAdoption()
{
    QFETCH(QString, email);
    QFETCH(QString, stored);
    QFETCH(QStringList, serials);
    QFETCH(QString, expected);
    const QString me = bench->account->deviceId();
    QByteArray list;
    for (const QString& serial : serials)
        list += "<item><serial>" + QString(serial).replace("{me}", me).toUtf8() + "</serial></item>";
    // A 701 profile with no existing devices and the built serial list; only this one command is
    // expected.
    bench->reply("profile",
                 "<code>701</code><existing_device_count>0</existing_device_count><seriallist>" + list
                     + "</seriallist>");
    bench->account->setEmail(email);
    bench->account->setSerial(stored);
    welcome()->onWelcomeEmail(email);
    QTRY_COMPARE(bench->replies(), 1);
    bench->settled();
    QCOMPARE(bench->acts(), QStringList{"profile"});
    QCOMPARE(bench->account->serial(), QString(expected).replace("{me}", me));
}

// Down: configuring and disconnected; back: connected and one new configuration.
void tst_WelcomeCtl::networkDownAndUp()
{
    bench->configure();
    // The drop is signalled before report() returns: CONFIGURING, then DOWN 1.
    QVERIFY(bench->network->report(WelcomeBench::Down));
    QCOMPARE(bench->journal, (QStringList{"CONFIGURING", "DOWN 1"}));
    QVERIFY(bench->network->report(WelcomeBench::Wired));
    QTRY_VERIFY(bench->journal.contains("CONFIGURED"));
    // Recovery signals DOWN 0, then exactly one new configuration.
    QCOMPARE(bench->settled(), (QStringList{"CONFIGURING", "DOWN 1", "DOWN 0", "CONFIGURING", "READY", "CONFIGURED"}));
    QCOMPARE(bench->acts(), (QStringList{"profile", "getserial"}));
}

OZM_NAMESPACE_TEST_MAIN(tst_WelcomeCtl, ScriptedNetwork::namespaces())

#include "tst_WelcomeCtl.moc"
