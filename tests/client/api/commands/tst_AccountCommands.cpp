/*
 * Checks the account commands against StandInService through CommandBench, which owns the service
 * and runs each command to completion. It covers the exact query each command sends, how sample
 * and edge-case XML replies become public fields, how password times are read, and that passwords,
 * serials and tokens reach neither the log file nor error text, on success or failure. init resets
 * the service before each test. cleanup checks for service violations and waits until no response
 * is left unfinished. Commands are built through CommandMaker functions so data-driven rows can
 * vary the command type.
 */
#include "client/api/ClientLog.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/ChangePasswordCommand.h"
#include "client/api/commands/DeviceIdMigrationCommand.h"
#include "client/api/commands/EncryptPasswordCommand.h"
#include "client/api/commands/GetManagementPageCommand.h"
#include "client/api/commands/GetSerialCommand.h"
#include "client/api/commands/ProfileCommand.h"
#include "client/api/commands/RegisterCommand.h"
#include "client/api/commands/RenameDeviceCommand.h"
#include "client/api/commands/SetupConnectionCommand.h"
#include "client/api/commands/VerifyPasswordCommand.h"
#include "client/api/host/HostProbes.h"
#include "client/api/host/platform/fake/FakeHostFacts.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpResponse.h"
#include "tests/fakes/StandInService.h"

#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/CommandBench.h"

#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using CommandMaker = std::function<HttpCommand*(const ClientAuthData&)>;

} // namespace

// Registers the function type so QTest can carry it in a data column.
Q_DECLARE_METATYPE(CommandMaker)

class tst_AccountCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rawQueries_data();
    void rawQueries();
    void sampleReplies();
    void profile_data();
    void profile();
    void passwordTime_data();
    void passwordTime();
    void failedStatusStillRead();
    void secretsStayOutOfTheLog();
    void secretsStayOutOfFailures_data();
    void secretsStayOutOfFailures();

private:
    bool run(HttpCommand& command) { return bench->run(command); }

    std::unique_ptr<CommandBench> bench;
    // Points into bench, which owns the service.
    StandInService* service = nullptr;
    std::unique_ptr<ClientAuthData> account;
    QString deviceId;
};

void tst_AccountCommands::initTestCase()
{
    bench = std::make_unique<CommandBench>();
    service = bench->service.get();
    QVERIFY(service->isRunning());
    account = std::make_unique<ClientAuthData>();
    CommandBench::fillAccount(*account);
    deviceId = account->deviceId();
    // The account's device id is the platform id, which the expected queries use for {devid}.
    QCOMPARE(deviceId, GetPlatformUUID());
}

void tst_AccountCommands::init()
{
    service->reset();
}

void tst_AccountCommands::cleanup()
{
    QCOMPARE(service->violations(), QStringList());
    QTRY_COMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

void tst_AccountCommands::rawQueries_data()
{
    QTest::addColumn<CommandMaker>("make");
    QTest::addColumn<bool>("signedIn");
    // {devid}: this device's id.
    QTest::addColumn<QString>("query");

    // Shared fragment; every expected query lists its keys alphabetically, with '+' and '%' in
    // values percent-encoded.
    const QString user = QStringLiteral("appid=MAC-OZM&devid={devid}&email=a%2Bb@x.org");
    QTest::newRow("profile") << CommandMaker([](const ClientAuthData& d) { return new ProfileCommand(d, nullptr); })
                             << true
                             << "act=profile&appid=MAC-OZM&devid={devid}&email=a%2Bb@x.org&fmt=xml&serial=SER-1";
    // A signed-out account omits the email and serial keys entirely rather than sending them
    // empty.
    QTest::newRow("profile, no e-mail or serial")
        << CommandMaker([](const ClientAuthData& d) { return new ProfileCommand(d, nullptr); }) << false
        << "act=profile&appid=MAC-OZM&devid={devid}&fmt=xml";
    QTest::newRow("register")
        << CommandMaker([](const ClientAuthData& d) { return new RegisterCommand(d, nullptr); }) << true
        << "act=register&appid=MAC-OZM&devid={devid}&devname=My%20PC&email=a%2Bb@x.org&encrypted_password=Enc%2BPw%2541"
           "&fmt=xml";
    QTest::newRow("getserial") << CommandMaker([](const ClientAuthData& d) { return new GetSerialCommand(d, nullptr); })
                               << true << "act=getserial&" + user + "&encrypted_password=Enc%2BPw%2541&fmt=xml";
    QTest::newRow("verify_password") << CommandMaker([](const ClientAuthData& d) {
        return new VerifyPasswordCommand(d, nullptr);
    }) << true << "act=verify_password&" + user + "&encrypted_password=Enc%2BPw%2541&fmt=xml";
    // encrypt_password sends the stored password under the password key.
    QTest::newRow("encrypt_password, the plain password")
        << CommandMaker([](const ClientAuthData& d) { return new EncryptPasswordCommand(d, nullptr); }) << true
        << "act=encrypt_password&appid=MAC-OZM&email=a%2Bb@x.org&fmt=xml&password=Enc%2BPw%2541";
    QTest::newRow("devname")
        << CommandMaker([](const ClientAuthData& d) { return new RenameDeviceCommand(d, nullptr); }) << true
        << "act=devname&appid=MAC-OZM&devid={devid}&devname=My%20PC&email=a%2Bb@x.org&encrypted_password=Enc%2BPw%2541"
           "&fmt=xml";
    QTest::newRow("change_password")
        << CommandMaker([](const ClientAuthData& d) { return new ChangePasswordCommand(d, "New+Enc", nullptr); })
        << true
        << "act=change_password&appid=MAC-OZM&email=a%2Bb@x.org&encrypted_new_password=New%2BEnc"
           "&encrypted_password=Enc%2BPw%2541&fmt=xml";
    // Converts an int to ManagementPage; 1 adds menu_item=manage_devices, 2 adds change_password,
    // and 0 adds no menu_item.
    const auto page = [](int page) {
        return CommandMaker([page](const ClientAuthData& d) {
            return new GetManagementPageCommand(d, nullptr, GetManagementPageCommand::ManagementPage(page));
        });
    };
    const QString control = "act=get_device_control_page&" + user + "&encrypted_password=Enc%2BPw%2541&fmt=xml";
    QTest::newRow("device page") << page(1) << true << control + "&menu_item=manage_devices";
    QTest::newRow("password page") << page(2) << true << control + "&menu_item=change_password";
    QTest::newRow("no page in particular") << page(0) << true << control;
    QTest::newRow("devid_migration") << CommandMaker([](const ClientAuthData& d) {
        return new DeviceIdMigrationCommand(d, {"02:00:00:00:00:A0", "02:00:00:00:00:B0"}, "NEW-ID", nullptr);
    }) << true
                                     << "act=devid_migration&appid=MAC-OZM&devid=NEW-ID&email=a%2Bb@x.org&fmt=xml"
                                        "&mac=02:00:00:00:00:A0,02:00:00:00:00:B0";
    // With an empty id and address list, devid, email and mac are still sent, with empty values.
    QTest::newRow("devid_migration, no addresses")
        << CommandMaker([](const ClientAuthData& d) { return new DeviceIdMigrationCommand(d, {}, "", nullptr); })
        << false << "act=devid_migration&appid=MAC-OZM&devid=&email=&fmt=xml&mac=";
}

void tst_AccountCommands::rawQueries()
{
    QFETCH(CommandMaker, make);
    QFETCH(bool, signedIn);
    QFETCH(QString, query);
    ClientAuthData data;
    if (signedIn)
        CommandBench::fillAccount(data);
    // The command reads the account when built, so the change below must not reach the query.
    std::unique_ptr<HttpCommand> command(make(data));
    // Copied when made: later changes are not sent.
    data.setEmail(QStringLiteral("later@x.org"));
    QVERIFY(run(*command));
    const QList<StandInRequest> received = service->requests();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].method, QByteArray("GET"));
    QCOMPARE(received[0].path, HttpCommand::MobilePath);
    // Exactly one GET to the mobile path, with {devid} replaced by this device's id.
    QCOMPARE(QString::fromLatin1(received[0].rawQuery()), query.replace(QLatin1String("{devid}"), deviceId));
}

void tst_AccountCommands::sampleReplies()
{
    // No reply is registered, so each command here reads what the service answers by default.
    ProfileCommand profile(*account, nullptr);
    QVERIFY(run(profile));
    QCOMPARE(profile.resultCode(), 701);
    QVERIFY(profile.subscription && profile.subscription->isPermanent());
    QCOMPARE(profile.devices.size(), 2);
    QCOMPARE(profile.devices[1].devid, QStringLiteral("SAMPLE-DEVICE-2"));
    QCOMPARE(profile.devices[1].deviceName, QStringLiteral("Laptop"));
    QCOMPARE(profile.serials, QStringList({"SAMPLE-SERIAL-1", "SAMPLE-SERIAL-2"}));
    QCOMPARE(profile.emails, QStringList{"user@example.org"});
    QVERIFY(profile.hasPassword);
    QCOMPARE(profile.subMgmtUrl, QStringLiteral("https://account.invalid/subscription"));
    QCOMPARE(profile.existingDeviceCount, 2u);
    QCOMPARE(profile.userDeviceLimit, 5u);
    QCOMPARE(profile.myDeviceId, deviceId);
    // The sample device list does not include this device.
    QVERIFY(!profile.myDeviceRegistered);

    RegisterCommand registration(*account, nullptr);
    QVERIFY(run(registration));
    QCOMPARE(registration.serial, QStringLiteral("SAMPLE-SERIAL-1"));
    QCOMPARE(registration.licType, QStringLiteral("Premium"));
    QCOMPARE(registration.quotaLabel, QStringLiteral("250MB"));
    QCOMPARE(registration.passwordTime, QDateTime::fromSecsSinceEpoch(1700000000));

    GetSerialCommand serial(*account, nullptr);
    QVERIFY(run(serial));
    QCOMPARE(serial.serial, QStringLiteral("SAMPLE-SERIAL-1"));
    QCOMPARE(serial.passwordTime, QDateTime::fromSecsSinceEpoch(1700000000));

    EncryptPasswordCommand encrypt(*account, nullptr);
    QVERIFY(run(encrypt));
    QCOMPARE(encrypt.encryptedPassword, QStringLiteral("SAMPLE-ENCRYPTED"));

    ChangePasswordCommand change(*account, QStringLiteral("NEW"), nullptr);
    QVERIFY(run(change));
    QCOMPARE(change.resultCode(), 2010);
    // newEncryptedPassword is the value passed to the constructor.
    QCOMPARE(change.newEncryptedPassword, QStringLiteral("NEW"));

    RenameDeviceCommand rename(*account, nullptr);
    QVERIFY(run(rename));
    QVERIFY(rename.isSuccess());

    GetManagementPageCommand page(*account, nullptr, GetManagementPageCommand::ChangePasswordPage);
    QVERIFY(run(page));
    // The command keeps the page it was built with.
    QCOMPARE(page.page, GetManagementPageCommand::ChangePasswordPage);
    QCOMPARE(page.url, QStringLiteral("https://account.invalid/devices"));
    QCOMPARE(page.accountMgmtUrl, QStringLiteral("https://account.invalid/"));
    QCOMPARE(page.token, QStringLiteral("SAMPLE-TOKEN"));

    DeviceIdMigrationCommand migration(*account, {}, QStringLiteral("ID"), nullptr);
    QVERIFY(run(migration));
    QCOMPARE(migration.count, 1);
}

void tst_AccountCommands::profile_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serialListed");
    QTest::addColumn<bool>("limitReached");
    QTest::addColumn<bool>("hasPassword");
    QTest::addColumn<bool>("subscribed");

    // Filled with this device's id in lower case.
    const QString devices =
        QStringLiteral("<devlist><device><devid>other-1</devid><device_name>One</device_name></device>"
                       "<item><devid>other-2</devid><device_name>Two</device_name></item>"
                       "<d><devid>%1</devid><device_name>Mine</device_name></d></devlist>");
    const QString twoSerials =
        QStringLiteral("<seriallist><s><serial>A</serial></s><s><serial>B</serial></s></seriallist>");
    const QString threeSerials = QStringLiteral("<seriallist><s><serial>A</serial></s><s><serial>B</serial></s>"
                                                "<s><serial>C</serial></s></seriallist>");
    const QString limit = QStringLiteral("<existing_device_count>%1</existing_device_count>"
                                         "<user_device_limit>%2</user_device_limit>");

    // The device is third in the list and the lower-cased id still matches; with three serials its
    // serial counts as listed, and lictype and has_password 1 set subscription and password.
    QTest::newRow("own device, third, letter case aside")
        << devices + threeSerials + "<lictype>P</lictype><has_password>1</has_password>" << true << "Mine" << true
        << false << true << true;
    // The same device with only two serials is not counted as listed.
    QTest::newRow("own device past the serial list")
        << devices + twoSerials << true << "Mine" << false << false << false << false;
    QTest::newRow("not listed") << QString(devices).replace("%1", "other-3") + threeSerials << false << "" << false
                                << false << false << false;
    QTest::newRow("no device list") << twoSerials + "<has_password>x</has_password>" << false << "" << false << false
                                    << false << false;
    // A count equal to the limit is not reached; 4 over 3 is; a limit of 0 or counts that are not
    // numbers never are.
    QTest::newRow("as many devices as the limit")
        << limit.arg(3).arg(3) << false << "" << false << false << false << false;
    QTest::newRow("more devices than the limit")
        << limit.arg(4).arg(3) << false << "" << false << true << false << false;
    QTest::newRow("no limit") << limit.arg(9).arg(0) << false << "" << false << false << false << false;
    QTest::newRow("counts that are no numbers")
        << limit.arg("x").arg("-1") << false << "" << false << false << false << false;
}

void tst_AccountCommands::profile()
{
    QFETCH(QString, children);
    QFETCH(bool, registered);
    service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath)
                       .act(QStringLiteral("profile"))
                       .xml(CommandBench::resultOf(children.arg(deviceId.toLower()).toUtf8())));
    ProfileCommand command(*account, nullptr);
    const MessageCapture log;
    QVERIFY(run(command));
    QCOMPARE(command.myDeviceRegistered, registered);
    QTEST(command.myDeviceName, "name");
    QTEST(command.mySerialListed, "serialListed");
    QTEST(command.deviceLimitReached, "limitReached");
    QTEST(command.hasPassword, "hasPassword");
    QTEST(!command.subscription.isNull(), "subscribed");
    const QStringList lines = log.messages(QtDebugMsg);
    // The line right after the device lines names this device in lower case, or says it has none.
    const int list = lines.indexOf(QStringLiteral("Profile device list:"));
    QVERIFY(list >= 0);
    QCOMPARE(
        lines.mid(list + 1 + command.devices.size(), 1),
        QStringList{registered ? "My device : " + deviceId.toLower() + " - Mine" : QStringLiteral("No my device")});
}

void tst_AccountCommands::passwordTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");

    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // The text is read as epoch seconds and returned in local time.
    QTest::newRow("0: the start of 1970") << "0" << epoch.toLocalTime();
    QTest::newRow("the top of 32 bits") << "4294967295"
                                        << QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15), Qt::UTC).toLocalTime();
    // 4294967296 is 2^32; keeping only the low 32 bits leaves 0, the epoch.
    QTest::newRow("only the low 32 bits count") << "4294967296" << epoch.toLocalTime();
    QTest::newRow("abc") << "abc" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    // Negative, empty, non-numeric or over-64-bit text gives an invalid time.
    QTest::newRow("negative") << "-1" << QDateTime();
    QTest::newRow("beyond 64 bits") << "18446744073709551616" << QDateTime();
}

void tst_AccountCommands::passwordTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath)
                       .act(QStringLiteral("verify_password"))
                       .xml(CommandBench::resultOf("<passwdtime>" + text.toUtf8() + "</passwdtime>")));
    VerifyPasswordCommand command(*account, nullptr);
    QVERIFY(run(command));
    QCOMPARE(command.passwordTime, time);
    QCOMPARE(command.passwordTime.isValid(), time.isValid());
    // A valid time must use local time and not UTC.
    if (time.isValid())
        QCOMPARE(command.passwordTime.timeSpec(), Qt::LocalTime);
}

// An error status is still a completed run: the code and message are read, and the data fields
// stay empty.
void tst_AccountCommands::failedStatusStillRead()
{
    service->reply(
        StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath)
            .xml("<result><status>error</status><code>914</code><statusmsg>Incorrect password</statusmsg></result>"));
    GetSerialCommand serial(*account, nullptr);
    QVERIFY(run(serial));
    QVERIFY(!serial.isSuccess());
    QCOMPARE(serial.resultCode(), 914);
    QCOMPARE(serial.resultText(), QStringLiteral("Incorrect password"));
    QVERIFY(serial.serial.isEmpty());
    QVERIFY(!serial.passwordTime.isValid());

    DeviceIdMigrationCommand migration(*account, {}, QStringLiteral("ID"), nullptr);
    QVERIFY(run(migration));
    // A failed migration leaves count at 0.
    QCOMPARE(migration.count, 0);
}

void tst_AccountCommands::secretsStayOutOfTheLog()
{
    // Every string that must stay out of the log: the passwords sent, the serial sent, and the
    // serials, tokens and encrypted password returned.
    const QStringList secrets{"Plain-Pw-1", "EncPw-2",    "NewEnc-3",    "SER-REPLY-4", "TOK-5",
                              "TOK-6",      "SER-LIST-7", "ENC-REPLY-8", "SER-SENT-9"};
    // Registers a successful reply for one act with the given children.
    const auto reply = [&](const char* act, const QByteArray& children) {
        service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath)
                           .act(QLatin1String(act))
                           .xml(CommandBench::resultOf(children)));
    };
    reply("encrypt_password", "<encrypted_password>ENC-REPLY-8</encrypted_password>");
    reply("getserial", "<serial>SER-REPLY-4</serial>");
    // TOK-6 sits inside the URL's query, so masking only the token element would not be enough.
    reply("get_device_control_page", "<token>TOK-5</token><url>https://a.invalid/p?menu=1&amp;token=TOK-6</url>");
    reply("profile", "<seriallist><s><serial>SER-LIST-7</serial></s></seriallist>");

    ClientAuthData plain;
    plain.setEmail(QStringLiteral("a@x.org"));
    plain.setPassword(secrets[0]);
    ClientAuthData signedIn;
    signedIn.setEmail(QStringLiteral("a@x.org"));
    signedIn.setPassword(secrets[1]);
    signedIn.setSerial(QStringLiteral("SER-SENT-9"));

    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("log.txt"));
    // Removes the test's handler while the client log is open, then restores it afterwards, so the
    // client log receives the output.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    QVERIFY(ClientLog::open(logPath));
    EncryptPasswordCommand encrypt(plain, nullptr);
    ChangePasswordCommand change(signedIn, secrets[2], nullptr);
    GetSerialCommand serial(signedIn, nullptr);
    GetManagementPageCommand page(signedIn, nullptr, GetManagementPageCommand::ManageDevicesPage);
    ProfileCommand profile(signedIn, nullptr);
    bool done = true;
    for (HttpCommand* command : std::initializer_list<HttpCommand*>{&encrypt, &change, &serial, &page, &profile})
        done = run(*command) && done;
    ClientLog::close();
    qInstallMessageHandler(testHandler);
    QVERIFY(done);
    // Replies were parsed normally; only what was logged is masked.
    QCOMPARE(encrypt.encryptedPassword, secrets[7]);
    QCOMPARE(page.token, secrets[4]);

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    for (const QString& secret : secrets)
        QVERIFY2(!log.contains(secret), qPrintable(secret));
    // Five commands, five request lines.
    QCOMPARE(log.count(QStringLiteral("=====> Requesting")), 5);
    // Each secret is replaced with *** in both the query text and the reply element.
    for (const char* masked : {"&password=***", "encrypted_new_password=***", "<token>***</token>", "serial=***"})
        QVERIFY2(log.contains(QLatin1String(masked)), masked);
}

void tst_AccountCommands::secretsStayOutOfFailures_data()
{
    QTest::addColumn<CommandMaker>("make");
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("failure");

    const QList<QPair<QString, CommandMaker>> commands{
        {QStringLiteral("encrypt_password"),
         [](const ClientAuthData& d) { return new EncryptPasswordCommand(d, nullptr); }},
        {QStringLiteral("verify_password"),
         [](const ClientAuthData& d) { return new VerifyPasswordCommand(d, nullptr); }},
        {QStringLiteral("getserial"), [](const ClientAuthData& d) { return new GetSerialCommand(d, nullptr); }},
        {QStringLiteral("register"), [](const ClientAuthData& d) { return new RegisterCommand(d, nullptr); }},
        {QStringLiteral("profile"), [](const ClientAuthData& d) { return new ProfileCommand(d, nullptr); }},
        {QStringLiteral("change_password"),
         [](const ClientAuthData& d) {
             // A new password with a space and '+', so that splitting on either would leave part
             // of it visible.
             return new ChangePasswordCommand(d, QStringLiteral("Numbat Bilby+Dingo"), nullptr);
         }},
        {QStringLiteral(""),
         [](const ClientAuthData& d) { return new SetupConnectionCommand(d, QStringLiteral("h1"), nullptr); }},
    };
    for (const auto& command : commands) {
        // Six failure kinds for each of seven commands make 42 rows.
        for (const char* failure : {"HTTP 400", "HTTP 503", "timeout", "refused", "TLS failure", "unparsable reply"}) {
            const QString name = command.first.isEmpty() ? QStringLiteral("setup_connection") : command.first;
            QTest::newRow(qPrintable(name + QLatin1String(", ") + QLatin1String(failure)))
                << command.second << command.first << QString::fromLatin1(failure);
        }
    }
}

// Values with blanks, "&" and "+" that a text-level masking of the request's
// address would cut short, leaving the rest in the log.
void tst_AccountCommands::secretsStayOutOfFailures()
{
    QFETCH(CommandMaker, make);
    QFETCH(QString, act);
    QFETCH(QString, failure);
    const QStringList secretWords{"Quokka", "Wombat", "Numbat", "Bilby", "Dingo", "Wallaby", "Possum"};

    ClientAuthData data;
    data.setEmail(QStringLiteral("a@x.org"));
    data.setPassword(QStringLiteral("Quokka Wombat&Wallaby"));
    data.setSerial(QStringLiteral("Possum 1"));

    const QString path = act.isEmpty() ? HttpCommand::SetupConnectionPath : HttpCommand::MobilePath;
    // Every row's reply is registered for its act, even where the failure means it is never
    // reached.
    StandInReply reply = StandInReply(QString(), path).act(act);
    QString baseUrl = service->url();
    if (failure == QLatin1String("HTTP 400"))
        reply.status(400).body("bad request");
    else if (failure == QLatin1String("HTTP 503"))
        reply.status(503).body("down");
    else if (failure == QLatin1String("timeout"))
        reply.stall();
    else if (failure == QLatin1String("unparsable reply"))
        reply.xml("<response><result><status>success");
    else if (failure == QLatin1String("TLS failure"))
        baseUrl = service->url(StandInService::Expired);
    else {
        // The server closes when this block ends, so the port refuses the connection made later.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    }
    service->reply(reply);
    HttpAccess access(baseUrl);

    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("log.txt"));
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    QVERIFY(ClientLog::open(logPath));
    std::unique_ptr<HttpCommand> command(make(data));
    // No retries and a 500 ms attempt, so the stalled row fails well within the 10 s wait.
    command->setupRetries(0, 0, 0);
    command->setAttemptTimeout(500);
    QSignalSpy completed(command.get(), &HttpCommand::completed);
    command->execute(&access);
    const bool ended = completed.wait(10000);
    // The error text is taken before the log closes, and is checked below alongside the log.
    const QString shown = command->qtErrorString();
    ClientLog::close();
    qInstallMessageHandler(testHandler);
    QVERIFY(ended);
    // Every row must report failure through completed.
    QCOMPARE(completed.first().first().toBool(), false);

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    QVERIFY(log.contains(QLatin1String("=====> Requesting")));
    for (const QString& word : secretWords) {
        QVERIFY2(!log.contains(word), qPrintable(word + QLatin1String(" in the log:\n") + log));
        QVERIFY2(!shown.contains(word), qPrintable(word + QLatin1String(" in the error: ") + shown));
    }
}

QTEST_GUILESS_MAIN(tst_AccountCommands)
#include "tst_AccountCommands.moc"
