#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/InitCommand.h"
#include "client/api/commands/ServiceGetCommand.h"
#include "client/api/commands/SetupConnectionCommand.h"
#include "client/api/commands/UsageCommand.h"
#include "client/api/http/HttpResponse.h"

#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/CommandBench.h"

#include <QtTest>

#include <climits>
#include <memory>

namespace {

// Stands for a null string in the tables.
const QString Null = QStringLiteral("<null>");

// QString treats a null and an empty string as equal, so mapping null to Null lets rows tell them
// apart: "no location" expects Null for the ip, while "location, ip without text" expects "".
QString orNull(const QString& text)
{
    return text.isNull() ? Null : text;
}

// Joins name|host|city|country|state without trimming, so rows can see kept white space:
// server("server", " A ") becomes " A |h| Old Town |DE|".
QStringList serverLines(const QList<VpnServer>& servers)
{
    QStringList lines;
    for (const VpnServer& s : servers)
        lines << QStringList{s.name, s.host, s.city, s.country, s.state}.join(QLatin1Char('|'));
    return lines;
}

// Gives name|description|country|servers, with the member servers joined by commas; a cluster with
// no servers ends in "|".
QStringList clusterLines(const QList<VpnCluster>& clusters)
{
    QStringList lines;
    for (const VpnCluster& c : clusters)
        lines << QStringList{c.name, c.description, c.country, c.servers.join(QLatin1Char(','))}.join(QLatin1Char('|'));
    return lines;
}

// "id name on|off [blocks]", then one line per setting kept.
QStringList serviceLines(const std::vector<Service>& services)
{
    QStringList lines;
    for (const Service& service : services) {
        // The multi-argument arg fills %1 to %4 in a single pass, so a "%" inside an id or name is
        // not substituted again.
        lines << QStringLiteral("%1 %2 %3 [%4]")
                     .arg(service.id, service.name, service.active ? "on" : "off", service.block.join(','));
        for (const auto& setting : service.settings) {
            // A setting that is neither a list nor a range adds no line, so an unknown type shows
            // only in the log.
            if (const Service::ListSetting* list = setting->listSetting())
                lines << QStringLiteral("  list %1 %2 %3 of %4")
                             .arg(list->id, list->name, QString::number(list->index), list->values.join(','));
            else if (const Service::RangeSetting* range = setting->rangeSetting())
                lines << QStringLiteral("  range %1 %2 %3 in %4..%5")
                             .arg(range->id, range->name)
                             .arg(range->value)
                             .arg(range->min)
                             .arg(range->max);
        }
    }
    return lines;
}

// Wraps one server in any tag; city has spaces around it and state is empty, so rows can check
// that fields stay untrimmed and that an empty element reads as empty.
QByteArray server(const QByteArray& tag, const QByteArray& name, const QByteArray& host = "h")
{
    return "<" + tag + "><name>" + name + "</name><hostname>" + host
        + "</hostname><city> Old Town </city>"
          "<country>DE</country><state></state></"
        + tag + ">";
}

} // namespace

class tst_ServiceReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initReply_data();
    void initReply();
    void bigAccountsServerListIsTaken();
    void setupReply_data();
    void setupReply();
    void connectionInfoTravels();
    void commandsBuiltTogetherSendTheSame();
    void services_data();
    void services();
    void serviceMoves();
    void sessionFields_data();
    void sessionFields();
    void sessionOrderAndActive();

private:
    // Returns the bench's success flag; setupReply compares it with its "completed" column because
    // some replies must fail.
    bool run(HttpCommand& command) { return bench->run(command); }
    // The connection info's two values sent in the newest request.
    QPair<QString, QString> sentConnectionInfo() const;

    // Created once in initTestCase; the service is reset before each test, not recreated.
    std::unique_ptr<CommandBench> bench;
    // Filled once and shared by every command built in these tests.
    std::unique_ptr<ClientAuthData> account;
};

// Runs once before all tests, so the service must be up before any test queues a reply.
void tst_ServiceReplies::initTestCase()
{
    bench = std::make_unique<CommandBench>();
    QVERIFY(bench->service->isRunning());
    account = std::make_unique<ClientAuthData>();
    CommandBench::fillAccount(*account);
}

void tst_ServiceReplies::init()
{
    // Clears what the previous test queued or recorded, so every test starts from the same service
    // state.
    bench->service->reset();
    // The known pair that rows expect when a reply must leave the info unchanged.
    SetupConnectionCommand::SetConnectionInfo(QStringLiteral("5"), QStringLiteral("198.51.100.1"));
}

void tst_ServiceReplies::cleanup()
{
    // Every test must have made only requests the service accepts.
    QCOMPARE(bench->service->violations(), QStringList());
    // QTRY_COMPARE polls until the count reaches 0 or its timeout ends, so responses that finish
    // late still pass.
    QTRY_COMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

// Scans the query of the last recorded request; at least one request must exist. A key that is
// absent leaves its half null, and a repeated key keeps its last value.
QPair<QString, QString> tst_ServiceReplies::sentConnectionInfo() const
{
    QPair<QString, QString> info;
    const QList<StandInRequest> received = bench->service->requests();
    for (const auto& item : received.last().query) {
        if (item.first == QLatin1String("server_list_version"))
            info.first = item.second;
        else if (item.first == QLatin1String("old_ip"))
            info.second = item.second;
    }
    return info;
}

// version and oldIp give the connection info after the reply; they show that InitCommand writes it
// as well as sending it.
void tst_ServiceReplies::initReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("clusters");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("oldIp");

    // Only an empty result leaves hasData false and the info as init() set it.
    QTest::newRow("empty result: nothing changes")
        << QByteArray("<result/>") << false << QStringList() << QStringList() << Null << "5"
        << "198.51.100.1";
    // With data but no location, the version comes from new_server_list_version and the old IP
    // becomes "Identifying".
    QTest::newRow("no location") << CommandBench::resultOf("<new_server_list_version>8</new_server_list_version>")
                                 << true << QStringList() << QStringList() << Null << "8"
                                 << "Identifying";
    // An ip element with no text gives an empty ip, an empty version and the old IP "Unknown".
    QTest::newRow("location, ip without text")
        << CommandBench::resultOf("<location><ip/></location>") << true << QStringList() << QStringList() << ""
        << ""
        << "Unknown";
    QTest::newRow("location without ip") << CommandBench::resultOf(
        "<location><description>Berlin</description></location>")
                                         << true << QStringList() << QStringList() << Null << ""
                                         << "Identifying";
    QTest::newRow("location with ip") << CommandBench::resultOf("<new_server_list_version>9</new_server_list_version>"
                                                                "<location><ip>203.0.113.9</ip></location>")
                                      << true << QStringList() << QStringList() << "203.0.113.9"
                                      << "9"
                                      << "203.0.113.9";
    // An error reply still counts as data: the version empties and the old IP becomes
    // "Identifying".
    QTest::newRow("error reply sets the info too")
        << QByteArray("<result><status>error</status><code>10</code></result>") << true << QStringList()
        << QStringList() << Null << ""
        << "Identifying";
    // Cluster description and country come out trimmed while names stay as sent. The two literals
    // after "Asia|||" form one expected line, since adjacent C++ string literals join.
    QTest::newRow("entries under any tag, names and server fields untrimmed")
        << CommandBench::resultOf("<vpnlist>" + server("server", " A ") + server("x", "B", " b.invalid ")
                                  + "</vpnlist><clusters><c><name> EU </name><description>\n Europe \t</description>"
                                    "<iso_country_code> EU\n</iso_country_code></c>"
                                    "<y><name>Asia</name><servers><foo>skip</foo><element> A </element>"
                                    "<bar>B</bar></servers></y></clusters>")
        << true << QStringList{" A |h| Old Town |DE|", "B| b.invalid | Old Town |DE|"}
        << QStringList{" EU |Europe|EU|",
                       "Asia|||"
                       " A ,B"}
        << Null << ""
        << "Identifying";
    // Traced: the name's text collects nested "1", the decoded "&" and the CDATA "<b>"; a city of
    // plain spaces reads as empty while a CDATA space stays; the second name and the second
    // servers are ignored.
    QTest::newRow("a field's text: all inside it, entities and CDATA read, white space alone dropped, first one counts")
        << CommandBench::resultOf("<vpnlist><server><name>A<i>1</i>&amp;<![CDATA[<b>]]></name><name>second</name>"
                                  "<hostname>h</hostname><city> </city><country><![CDATA[ ]]></country>"
                                  "<state>\n<x/> S </state></server></vpnlist>"
                                  "<clusters><cluster><servers><element>A1&amp;<![CDATA[<b>]]></element></servers>"
                                  "<servers><element>later</element></servers><name>N</name></cluster></clusters>")
        << true << QStringList{"A1&<b>|h|| | S "} << QStringList{"N|||A1&<b>"} << Null << ""
        << "Identifying";
    // A vpnlist inside location is not read, and of the two direct vpnlists only the first is.
    QTest::newRow("only the result's own lists")
        << CommandBench::resultOf("<location><ip>203.0.113.9</ip><vpnlist>" + server("s", "Inner")
                                  + "</vpnlist></location><vpnlist>" + server("s", "First") + "</vpnlist><vpnlist>"
                                  + server("s", "Second") + "</vpnlist>")
        << true << QStringList{"First|h| Old Town |DE|"} << QStringList() << "203.0.113.9"
        << ""
        << "203.0.113.9";
}

void tst_ServiceReplies::initReply()
{
    QFETCH(QByteArray, reply);
    // Queued for a GET on MobilePath with act "init", which InitCommand's request must match.
    bench->service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath).act("init").xml(reply));
    InitCommand command(account->appId(), nullptr);
    QVERIFY(run(command));
    QTEST(command.hasData, "hasData");
    QTEST(serverLines(command.servers), "servers");
    QTEST(clusterLines(command.clusters), "clusters");
    QTEST(orNull(command.location.ip), "ip");
    // Read from SetupConnectionCommand's statics after InitCommand ran, showing that both commands
    // share this info.
    QTEST(SetupConnectionCommand::GetConnectionInfoServerListVersion(), "version");
    QTEST(SetupConnectionCommand::GetConnectionInfoOldIp(), "oldIp");
}

// 50 000 servers of some 180 bytes each, with their cluster: over 9 MB, as a
// big account's list is.
void tst_ServiceReplies::bigAccountsServerListIsTaken()
{
    // Each entry is padded to the same length, so the size check at the end of the build holds for
    // every run.
    constexpr int Servers = 50000;
    QByteArray servers;
    QByteArray members;
    for (int i = 0; i < Servers; ++i) {
        // Zero-pads to five digits, e.g. 42 becomes "00042", so every name and host has the same
        // length.
        const QByteArray number = QByteArray::number(i).rightJustified(5, '0');
        servers += "<server><name>Server " + number + "</name><hostname>s" + number
            + ".vpn.example.invalid</hostname><city>Springfield</city><country>US</country><state>Illinois"
              "</state></server>";
        members += "<element>Server " + number + "</element>";
    }
    const QByteArray reply = CommandBench::resultOf("<vpnlist>" + servers
                                                    + "</vpnlist><clusters><cluster><name>All"
                                                      "</name><servers>"
                                                    + members + "</servers></cluster></clusters>");
    // Guards that the test really feeds a reply over 9 MB.
    QVERIFY(reply.size() > 9000000);
    bench->service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath).act("init").xml(reply));
    InitCommand command(account->appId(), nullptr);
    command.setupRetries(0, 0, 0);
    // Uses execute and a spy instead of run so the wait can be long enough for the big reply.
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(bench->access.get());
    // Read and parsed whole, which takes a while with the sanitizers.
    QVERIFY(completed.wait(120000));
    // The first emission's first argument is the command's success flag.
    QVERIFY(completed.first().first().toBool());
    QCOMPARE(command.servers.size(), Servers);
    // The last host shows that the list was read in order to its end.
    QCOMPARE(command.servers.last().host, QStringLiteral("s49999.vpn.example.invalid"));
    QCOMPARE(command.clusters.size(), 1);
    QCOMPARE(command.clusters.first().servers.size(), Servers);
    // Kept once: what the servers share is one text, not one a server.
    for (const QString VpnServer::*field : {&VpnServer::city, &VpnServer::country, &VpnServer::state})
        QVERIFY((command.servers.first().*field).isSharedWith(command.servers.last().*field));
}

void tst_ServiceReplies::setupReply_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<bool>("completed");
    // host|user|password
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("hasNewServerList");
    QTest::addColumn<int>("servers");
    QTest::addColumn<int>("clusters");
    QTest::addColumn<bool>("hasNewLocation");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("oldIp");

    // The hostname keeps its spaces, which shows up as " h " in the credentials column.
    const QByteArray glossary = "<glossary><hostname> h </hostname><username>u</username><password>p</password>"
                                "</glossary>";
    const QString before = "198.51.100.1";
    // Without a glossary the command fails, the credentials stay empty, isEncrypted stays true,
    // and the info stays unchanged even though a version and client_ip are present.
    QTest::newRow("no glossary") << QByteArray("<encrypted>0</encrypted><client_ip>1.2.3.4</client_ip>"
                                               "<new_server_list_version>9</new_server_list_version>")
                                 << false << "||" << true << false << 0 << 0 << false << Null << "5" << before;
    QTest::newRow("glossary only") << glossary << true << " h |u|p" << true << false << 0 << 0 << false << Null << "5"
                                   << before;
    // Only the exact text "0" clears isEncrypted; the loop below shows that "1", "false", "", " 0"
    // and "00" all leave it true.
    QTest::newRow("encrypted 0") << glossary + "<encrypted>0</encrypted>" << true << " h |u|p" << false << false << 0
                                 << 0 << false << Null << "5" << before;
    for (const char* text : {"1", "false", "", " 0", "00"})
        QTest::newRow(qPrintable(QStringLiteral("encrypted '%1'").arg(text)))
            << glossary + "<encrypted>" + text + "</encrypted>" << true << " h |u|p" << true << false << 0 << 0 << false
            << Null << "5" << before;
    // encrypted counts only as a direct child of the reply, not inside the glossary.
    QTest::newRow("encrypted inside glossary is not seen")
        << QByteArray("<glossary><encrypted>0</encrypted></glossary>") << true << "||" << true << false << 0 << 0
        << false << Null << "5" << before;
    // The info changes only when a version and a non-empty client_ip come together; the three rows
    // that follow each lack one of them and leave "5".
    QTest::newRow("version and address: the pair changes")
        << glossary + "<client_ip>203.0.113.4</client_ip><new_server_list_version>9</new_server_list_version>" << true
        << " h |u|p" << true << false << 0 << 0 << false << Null << "9"
        << "203.0.113.4";
    QTest::newRow("version without address")
        << glossary + "<new_server_list_version>9</new_server_list_version>" << true << " h |u|p" << true << false << 0
        << 0 << false << Null << "5" << before;
    QTest::newRow("version, empty address")
        << glossary + "<client_ip/><new_server_list_version>9</new_server_list_version>" << true << " h |u|p" << true
        << false << 0 << 0 << false << Null << "5" << before;
    QTest::newRow("address without version") << glossary + "<client_ip>203.0.113.4</client_ip>" << true << " h |u|p"
                                             << true << false << 0 << 0 << false << Null << "5" << before;
    // hasNewServerList is set only when new_server_list holds a list; an empty element leaves it
    // false, while clusters alone set it.
    QTest::newRow("empty new_server_list") << glossary + "<new_server_list/>" << true << " h |u|p" << true << false << 0
                                           << 0 << false << Null << "5" << before;
    QTest::newRow("new_server_list with clusters only")
        << glossary + "<new_server_list><clusters><c><name>EU</name></c></clusters></new_server_list>" << true
        << " h |u|p" << true << true << 0 << 1 << false << Null << "5" << before;
    QTest::newRow("new_server_list with both")
        << glossary + "<new_server_list><vpnlist>" + server("s", "A") + server("t", "B")
            + "</vpnlist><clusters><c/></clusters></new_server_list>"
        << true << " h |u|p" << true << true << 2 << 1 << false << Null << "5" << before;
    // A vpnlist is read only inside new_server_list.
    QTest::newRow("vpnlist beside new_server_list is not seen")
        << glossary + "<vpnlist>" + server("s", "A") + "</vpnlist>" << true << " h |u|p" << true << false << 0 << 0
        << false << Null << "5" << before;
    // An empty new_location leaves hasNewLocation false; any child sets it, and the ip is filled
    // only when given.
    QTest::newRow("empty new_location") << glossary + "<new_location/>" << true << " h |u|p" << true << false << 0 << 0
                                        << false << Null << "5" << before;
    QTest::newRow("new_location without ip")
        << glossary + "<new_location><description>x</description></new_location>" << true << " h |u|p" << true << false
        << 0 << 0 << true << Null << "5" << before;
    QTest::newRow("new_location with ip") << glossary + "<new_location><ip>203.0.113.4</ip></new_location>" << true
                                          << " h |u|p" << true << false << 0 << 0 << true << "203.0.113.4"
                                          << "5" << before;
}

void tst_ServiceReplies::setupReply()
{
    QFETCH(QByteArray, children);
    bench->reply(QStringLiteral("GET"), HttpCommand::SetupConnectionPath, QString(), children);
    SetupConnectionCommand command(*account, QStringLiteral("h"), nullptr);
    // Compared instead of verified because "no glossary" must fail.
    QTEST(run(command), "completed");
    QTEST(QStringList({command.host, command.user, command.password}).join('|'), "credentials");
    QTEST(command.isEncrypted, "encrypted");
    QTEST(command.hasNewServerList, "hasNewServerList");
    QTEST(command.servers.size(), "servers");
    QTEST(command.clusters.size(), "clusters");
    QTEST(command.hasNewLocation, "hasNewLocation");
    QTEST(orNull(command.location.ip), "ip");
    QTEST(SetupConnectionCommand::GetConnectionInfoServerListVersion(), "version");
    QTEST(SetupConnectionCommand::GetConnectionInfoOldIp(), "oldIp");
}

void tst_ServiceReplies::connectionInfoTravels()
{
    // Every start begins here.
    SetupConnectionCommand::SetConnectionInfo(QStringLiteral("0"), QString());
    InitCommand first(account->appId(), nullptr);
    // times(1) lets this reply answer only once; the later InitCommand gets whatever reply the
    // service gives next.
    bench->service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::MobilePath)
                              .act(QStringLiteral("init"))
                              .xml(CommandBench::resultOf("<vpnlist/>"))
                              .times(1));
    QVERIFY(run(first));
    QCOMPARE(sentConnectionInfo(), qMakePair(QStringLiteral("0"), QStringLiteral("")));
    // The init reply had no location, so the old IP became "Identifying" and the version became
    // empty.
    QCOMPARE(SetupConnectionCommand::GetConnectionInfoOldIp(), QStringLiteral("Identifying"));

    // A reply without a version: the next request sends an empty one.
    SetupConnectionCommand setup(*account, QStringLiteral("h"), nullptr);
    bench->reply(QStringLiteral("GET"), HttpCommand::SetupConnectionPath, QString(),
                 "<glossary/><client_ip>203.0.113.4</client_ip><new_server_list_version>9</new_server_list_version>");
    QVERIFY(run(setup));
    QCOMPARE(sentConnectionInfo(), qMakePair(QString(""), QStringLiteral("Identifying")));

    InitCommand next(account->appId(), nullptr);
    QVERIFY(run(next));
    // The setup reply carried both a version and a client_ip, so it replaced the pair, and the
    // next request sends 9 and 203.0.113.4.
    QCOMPARE(sentConnectionInfo(), qMakePair(QStringLiteral("9"), QStringLiteral("203.0.113.4")));
    SetupConnectionCommand again(*account, QStringLiteral("h"), nullptr);
    QVERIFY(run(again));
    // These values were set by the reply that next received.
    QCOMPARE(sentConnectionInfo(), qMakePair(QStringLiteral("7"), QStringLiteral("198.51.100.7")));
}

void tst_ServiceReplies::commandsBuiltTogetherSendTheSame()
{
    InitCommand first(account->appId(), nullptr);
    InitCommand second(account->appId(), nullptr);
    SetupConnectionCommand third(*account, QStringLiteral("h"), nullptr);
    QVERIFY(run(first));
    QCOMPARE(SetupConnectionCommand::GetConnectionInfoServerListVersion(), QStringLiteral("7"));
    const auto sent = sentConnectionInfo();
    QCOMPARE(sent, qMakePair(QStringLiteral("5"), QStringLiteral("198.51.100.1")));
    QVERIFY(run(second));
    QCOMPARE(sentConnectionInfo(), sent);
    QVERIFY(run(third));
    QCOMPARE(sentConnectionInfo(), sent);
}

void tst_ServiceReplies::services_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("critical");

    // A service with user_settings us and the settings given.
    const auto service = [](const QByteArray& us, const QByteArray& settings) {
        return "<services><element><id>1</id><name>S</name><active>1</active><user_settings>" + us
            + "</user_settings><available_settings>" + settings + "</available_settings></element></services>";
    };
    // Builds a list setting whose values are v0 to v(count-1), with its type "list" unless a type
    // is given.
    const auto list = [](const QByteArray& id, const QByteArray& index, int count, const QByteArray& type = "list") {
        QByteArray values;
        for (int i = 0; i < count; ++i)
            values += "<element>v" + QByteArray::number(i) + "</element>";
        return "<element><id>" + id + "</id><name>N" + id + "</name><type>" + type + "</type><default_value_index>"
            + index + "</default_value_index><values>" + values + "</values></element>";
    };
    // info supplies the range_info element, or nothing for an unbounded range.
    const auto range = [](const QByteArray& id, const QByteArray& value, const QByteArray& info) {
        return "<element><id>" + id + "</id><name>R</name><type>range</type><default_value>" + value
            + "</default_value>" + info + "</element>";
    };
    const QByteArray zeroToTen = "<range_info><min>0</min><max>10</max></range_info>";
    // The header line every row expects for the one service built by the service lambda.
    const QString s = QStringLiteral("1 S on []");

    QTest::newRow("no services") << QByteArray() << QStringList() << QStringList();
    // Active texts other than "1" and "2", or a missing active, read as off; a missing name leaves
    // two spaces; only element children count in block and in services.
    QTest::newRow("fields, blocks, active texts")
        << QByteArray("<services><element><name>A</name><id>1</id><description>d</description><active>2</active>"
                      "<block><element>2</element><other>x</other><element>3</element></block></element>"
                      "<x><id>x</id></x><element><id>2</id><active>abc</active></element>"
                      "<element><id>3</id><active>0</active></element><element><id>4</id></element></services>")
        << QStringList{"1 A on [2,3]", "2  off []", "3  off []", "4  off []"} << QStringList();
    // user_settings holds comma-separated "id:index" pairs: 5 moves from its default 0 to 2, "bad"
    // is ignored, and the empty index of 7 drops that setting.
    QTest::newRow("5:2, bad, 7: -> 5 chosen, 7 dropped despite its default")
        << service("5:2,bad,7:", list("5", "0", 3) + list("7", "1", 3)) << QStringList{s, "  list 5 N5 2 of v0,v1,v2"}
        << QStringList();
    // The later "5:1" overrides "5:0", "a:b:c" is ignored, and 6 keeps its default index 1.
    QTest::newRow("later duplicate wins; other ids keep their default")
        << service("5:0,5:1,a:b:c", list("5", "0", 2) + list("6", "1", 2))
        << QStringList{s, "  list 5 N5 1 of v0,v1", "  list 6 N6 1 of v0,v1"} << QStringList();
    // An index must be at least 0 and below the value count: 2 of two values, -1 and "x" are
    // dropped, while 0 of one value stays.
    QTest::newRow("index equal to the count dropped, 0 of one kept, empty type is a list")
        << service("", list("5", "2", 2) + list("6", "0", 1, "") + list("7", "-1", 3) + list("8", "x", 3))
        << QStringList{s, "  list 6 N6 0 of v0"} << QStringList();
    QTest::newRow("a list without id or name is dropped")
        << service("",
                   "<element><name>N</name><default_value_index>0</default_value_index><values><element>v"
                   "</element></values></element><element><id>9</id><default_value_index>0</default_value_index>"
                   "<values><element>v</element></values></element>")
        << QStringList{s} << QStringList();
    // A range is kept only with both bounds and a value inside them, ends included: 0 and 10 stay,
    // while 11, -1 and "x" go.
    QTest::newRow("range ends kept, beyond and unbounded dropped")
        << service("",
                   range("1", "0", zeroToTen) + range("2", "10", zeroToTen) + range("3", "11", zeroToTen)
                       + range("4", "5", "") + range("5", "5", "<range_info><min>0</min></range_info>")
                       + range("6", "5", "<range_info><max>10</max></range_info>") + range("7", "x", zeroToTen)
                       + range("8", "-1", zeroToTen))
        << QStringList{s, "  range 1 R 0 in 0..10", "  range 2 R 10 in 0..10"} << QStringList();
    // The user's 7 replaces the default 1; unlike a list, a range without id or name is kept with
    // both empty, and negative bounds work.
    QTest::newRow("range from the user's choice, without id or name")
        << service("3:7",
                   range("3", "1", zeroToTen)
                       + "<element><type>range</type><default_value>-5</default_value>"
                         "<range_info><min>-9</min><max>-1</max></range_info></element>")
        << QStringList{s, "  range 3 R 7 in 0..10", "  range   -5 in -9..-1"} << QStringList();
    // Type names are matched by case, so "List" is unknown; each unknown setting is logged as
    // critical and skipped.
    QTest::newRow("unknown type logged, the service stays")
        << service("", "<element><id>1</id><name>N</name><type>slider</type></element>" + list("2", "0", 1, "List"))
        << QStringList{s} << QStringList{"Got unknown setting type: slider", "Got unknown setting type: List"};
}

void tst_ServiceReplies::services()
{
    QFETCH(QByteArray, children);
    bench->reply(QStringLiteral("GET"), HttpCommand::ServicePath + "get", QString(), children);
    ServiceGetCommand command(*account, nullptr);
    // Built before run so that it holds what the parsing logs.
    const MessageCapture log;
    QVERIFY(run(command));
    QTEST(serviceLines(command.services), "lines");
    QTEST(log.messages(QtCriticalMsg), "critical");
}

// Uses the reply the service gives by default, which holds two services.
void tst_ServiceReplies::serviceMoves()
{
    ServiceGetCommand command(*account, nullptr);
    QVERIFY(run(command));
    QCOMPARE(command.services.size(), size_t(2));
    // Move construction leaves the source with empty texts, an empty block and no settings.
    Service first = std::move(command.services[0]);
    const Service& source = command.services[0];
    QVERIFY(source.id.isEmpty() && source.name.isEmpty() && source.description.isEmpty());
    QVERIFY(source.block.isEmpty());
    QVERIFY(source.settings.empty());
    QCOMPARE(first.block, QStringList{"2"});
    QCOMPARE(first.settings.size(), size_t(1));
    QVERIFY(first.settings[0]->listSetting());
    QVERIFY(!first.settings[0]->rangeSetting());
    // Move assignment hands the target's old service back, so services[1] now holds id "1".
    first = std::move(command.services[1]);
    QCOMPARE(first.id, QStringLiteral("2"));
    QCOMPARE(command.services[1].id, QStringLiteral("1"));
    const Service::Setting& range = *first.settings[0];
    QCOMPARE(range.type(), Service::Setting::Range);
    QVERIFY(range.rangeSetting() && !range.listSetting());
}

void tst_ServiceReplies::sessionFields_data()
{
    // "h:m:s" text sent as the duration element.
    QTest::addColumn<QString>("duration");
    // Text sent as traffic_mb, savings and ad_hit alike.
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("seconds");
    // What "traffic_mb" and "savings" holding number read as.
    QTest::addColumn<double>("value");

    // 1*3600 + 2*60 + 3 gives 3723.
    QTest::newRow("1:02:03") << "1:02:03"
                             << "12.5" << 3723 << 12.5;
    // Only three parts are read; "62:03" gives 0 and "-1" reads as -1.
    QTest::newRow("two parts") << "62:03"
                               << "-1" << 0 << -1.0;
    QTest::newRow("hours past a day") << "100:00:00"
                                      << "1e3" << 360000 << 1000.0;
    // 596523*3600 + 14*60 + 7 is 2147483647, INT_MAX; "inf", "nan", "-inf" and "1e999" all read as
    // 0.
    QTest::newRow("the largest that fits") << "596523:14:07"
                                           << "inf" << INT_MAX << 0.0;
    // One second past INT_MAX overflows, so the duration becomes 0.
    QTest::newRow("one second more") << "596523:14:08"
                                     << "nan" << 0 << 0.0;
    QTest::newRow("999999999:0:0 overflows 32 bits") << "999999999:0:0"
                                                     << "-inf" << 0 << 0.0;
    QTest::newRow("negative total") << "-1:0:0"
                                    << "1e999" << 0 << 0.0;
    // Parts may be negative if the total is not: 3600 - 60 gives 3540.
    QTest::newRow("negative part, positive total") << "1:-1:0"
                                                   << "" << 3540 << 0.0;
    // An unparsable part counts as 0, so "a:2:b" gives 2*60.
    QTest::newRow("unparsable parts") << "a:2:b"
                                      << "x" << 120 << 0.0;
    QTest::newRow("four parts") << "1:2:3:4"
                                << "0" << 0 << 0.0;
    // An empty duration gives 0.
    QTest::newRow("empty") << ""
                           << "3" << 0 << 3.0;
}

void tst_ServiceReplies::sessionFields()
{
    QFETCH(QString, duration);
    QFETCH(QString, number);
    QFETCH(double, value);
    const QByteArray element = "<element><date_of_usage>2024-01-02 03:04:05</date_of_usage><duration>"
        + duration.toUtf8() + "</duration><traffic_mb>" + number.toUtf8() + "</traffic_mb><savings>" + number.toUtf8()
        + "</savings><ad_hit>" + number.toUtf8() + "</ad_hit></element>";
    bench->reply(QStringLiteral("GET"), HttpCommand::MobilePath, QStringLiteral("usage"),
                 "<sessions>" + element + "</sessions><all_sessions>" + element + "</all_sessions>");
    UsageCommand command(*account, UsageCommand::Days, 365, nullptr);
    QVERIFY(run(command));
    QCOMPARE(command.sessions.size(), 1);
    // value(0) yields a default session if allSessions is empty, so a missing entry fails the
    // comparisons instead of crashing.
    for (const DataSession& session : {command.sessions[0], command.allSessions.value(0)}) {
        QTEST(session.duration, "seconds");
        QCOMPARE(session.traffic, value);
        QCOMPARE(session.savings, value);
        // date_of_usage is read as UTC.
        QCOMPARE(session.start, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }
    // No element carries active, so the active session keeps an invalid start.
    QVERIFY(!command.activeSession.start.isValid());
}

void tst_ServiceReplies::sessionOrderAndActive()
{
    const auto element = [](const QByteArray& date, const QByteArray& traffic, const QByteArray& active) {
        return "<element><date_of_usage>" + date + "</date_of_usage><traffic_mb>" + traffic + "</traffic_mb>" + active
            + "<duration>0:0:1</duration></element>";
    };
    bench->reply(QStringLiteral("GET"), HttpCommand::MobilePath, QStringLiteral("usage"),
                 "<sessions>" + element("2024-03-03 00:00:00", "3", "")
                     + element("2024-13-01 00:00:00", "9", "<active>1</active>")
                     + element("2024-03-02 00:00:00", "2", "<active>1</active>")
                     + element("2024-03-01 00:00:00", "1", "<active>1</active>") + "</sessions>" + "<all_sessions>"
                     + element("2024-02-02 00:00:00", "20", "<active>1</active>")
                     + element("2024-02-01 00:00:00", "10", "") + "</all_sessions>");
    UsageCommand command(*account, UsageCommand::Days, 365, nullptr);
    QVERIFY(run(command));
    QList<double> order;
    for (const DataSession& session : qAsConst(command.sessions))
        order << session.traffic;
    // The unreadable date first, the rest oldest first.
    QCOMPARE(order, QList<double>({9, 1, 2, 3}));
    QVERIFY(!command.sessions[0].start.isValid());
    QCOMPARE(command.allSessions.size(), 2);
    // all_sessions is ordered oldest first too, so 10 comes before 20.
    QCOMPARE(command.allSessions[0].traffic, 10.0);
    // The unreadable active one gave way; of the two readable ones the first counts.
    QCOMPARE(command.activeSession.traffic, 2.0);
    QCOMPARE(command.activeSession.start, QDateTime(QDate(2024, 3, 2), QTime(0, 0), Qt::UTC));
    // The active session keeps 0 for fields its element lacks; the active entry of all_sessions,
    // with traffic 20, is not the one taken.
    QCOMPARE(command.activeSession.savings, 0.0);
    QCOMPARE(command.activeSession.adHits, 0);

    // Running the same command again with a reply without sessions must clear the lists and the
    // active session from the first run.
    bench->reply(QStringLiteral("GET"), HttpCommand::MobilePath, QStringLiteral("usage"), "<other/>");
    QVERIFY(run(command));
    QVERIFY(command.sessions.isEmpty());
    QVERIFY(command.allSessions.isEmpty());
    QVERIFY(!command.activeSession.start.isValid());
    QCOMPARE(command.activeSession.traffic, 0.0);
}

QTEST_GUILESS_MAIN(tst_ServiceReplies)
#include "tst_ServiceReplies.moc"
