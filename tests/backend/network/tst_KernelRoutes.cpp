// The routes read over rtnetlink against what ip(8) reports for the same table,
// in a namespace of the test's own: a veth pair v0 (10.201.0.2) / v1, a second
// pair w0 (10.202.0.2) / w1, and a tun device without a process behind it, so
// without carrier (10.201.8.1).
#include "backend/network/platform/linux/KernelRoutes.h"
#include "tests/support/PrivateNamespaces.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using PrivateNamespaces::ipBatch;

namespace {

// What "ip -4 -j ARGUMENTS" prints, parsed; nothing when it fails.
std::optional<QJsonArray> ipJson(const QStringList& arguments)
{
    // Runs /usr/sbin/ip with "-4 -j" put before the arguments and waits up to 5 s. A timeout, a
    // crash or a non-zero exit gives nullopt, so a caller can tell a failed tool from an empty
    // table. Output that is not a JSON array comes back as an empty array.
    QProcess tool;
    tool.start(QStringLiteral("/usr/sbin/ip"), QStringList{"-4", "-j"} + arguments);
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
}

// Builds a Route from one ip(8) JSON entry, using the same fields KernelRoutes fills, so both
// readings are printed through Route::text. An entry without "type" counts as unicast. A missing
// metric becomes 0 through toInt's default. linkDown is set only when "linkdown" is among the
// entry's flags.
KernelRoutes::Route fromIp(const QJsonObject& entry)
{
    KernelRoutes::Route route;
    route.type = entry.value("type").toString(QStringLiteral("unicast"));
    route.gateway = entry.value("gateway").toString();
    route.device = entry.value("dev").toString();
    route.metric = quint32(entry.value("metric").toInt());
    route.linkDown = entry.value("flags").toArray().contains(QStringLiteral("linkdown"));
    return route;
}

// Prints every route against the same destination label and keeps the input order, so comparing
// two lists also compares their order, as the metric-order row needs.
QStringList lines(const QList<KernelRoutes::Route>& routes, const QString& destination)
{
    QStringList texts;
    for (const KernelRoutes::Route& route : routes)
        texts << route.text(destination);
    return texts;
}

// The default routes as ip(8) shows them, one line each.
QStringList shownByIp()
{
    QList<KernelRoutes::Route> routes;
    // A failed ip call counts as an empty table here, so it reads as "no default routes" rather
    // than as an error.
    for (const QJsonValue& entry : ipJson({"route", "show", "default"}).value_or(QJsonArray()))
        routes << fromIp(entry.toObject());
    return lines(routes, "default");
}

// On failure the list holds just the problem text, so the comparison fails with the reason in its
// output instead of passing on two empty lists.
QStringList readOverRtnetlink()
{
    QList<KernelRoutes::Route> routes;
    QString problem;
    if (!KernelRoutes::defaultRoutes(routes, &problem))
        return {problem};
    return lines(routes, "default");
}

// The route to the address as ip(8) gets it; "none" when it gets none.
QString gotByIp(const QString& address)
{
    const std::optional<QJsonArray> got = ipJson({"route", "get", address});
    // Uses the asked address as the destination label, as askedOverRtnetlink does, so the two
    // answers print alike.
    return got ? fromIp(got->at(0).toObject()).text(address) : QStringLiteral("none");
}

// The table's entry the kernel takes for a packet to the address, as ip(8) gets it
// with "fibmatch"; "nowhere" when the kernel refuses the question.
QString entryGotByIp(const QString& address)
{
    // Runs without "-4", so IPv6 addresses are asked too. A timeout or crash of ip gives
    // "unasked", the same text described() uses for an Unknown way.
    QProcess tool;
    tool.start(QStringLiteral("/usr/sbin/ip"), {"-j", "route", "get", "fibmatch", address});
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("unasked");
    if (tool.exitCode() != 0)
        return QStringLiteral("nowhere");
    const QJsonObject entry = QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
    QString destination = entry.value("dst").toString();
    if (destination == QLatin1String("default"))
        destination = address.contains(QLatin1Char(':')) ? QStringLiteral("::/0") : QStringLiteral("0.0.0.0/0");
    else if (!destination.contains(QLatin1Char('/')))
        destination += address.contains(QLatin1Char(':')) ? QStringLiteral("/128") : QStringLiteral("/32");
    return fromIp(entry).text(destination);
}

QString described(const KernelRoutes::Way& way)
{
    switch (way.kind) {
    case KernelRoutes::Way::Kind::Route:
        // Adds the prefix length to the text, so that comparing waysTo with wayTo also checks
        // prefix lengths.
        return way.route.text(way.route.destination) + QStringLiteral(" (/%1)").arg(way.route.prefixLength);
    case KernelRoutes::Way::Kind::Nowhere:
        return QStringLiteral("nowhere");
    case KernelRoutes::Way::Kind::Unknown:
        // Unknown leaves the switch and falls through to the "unasked" text below.
        break;
    }
    return QStringLiteral("unasked");
}

QString wayOverRtnetlink(const QString& address)
{
    const KernelRoutes::Way way = KernelRoutes::wayTo(QHostAddress(address));
    // A route is printed without the prefix suffix here, to match the form entryGotByIp gives.
    // Every other kind goes through described().
    return way.kind == KernelRoutes::Way::Kind::Route ? way.route.text(way.route.destination) : described(way);
}

QString askedOverRtnetlink(const QString& address)
{
    const std::optional<KernelRoutes::Route> route = KernelRoutes::routeTo(QHostAddress(address));
    // No route reads as "none", the same word gotByIp uses when ip gets nothing.
    return route ? route->text(address) : QStringLiteral("none");
}

} // namespace

class tst_KernelRoutes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void defaultRoutesAsIpShowsThem_data();
    void defaultRoutesAsIpShowsThem();
    void routeToAsIpGetsIt_data();
    void routeToAsIpGetsIt();
    void wayToIsTheEntryTaken_data();
    void wayToIsTheEntryTaken();
    void waysToAnswersEachInItsPlace();
};

void tst_KernelRoutes::initTestCase()
{
    // Runs once for the whole test case. tun7 is set up but has no process attached, so it has no
    // carrier and its routes show "linkdown".
    QVERIFY(ipBatch({"link add v0 type veth peer name v1", "addr add 10.201.0.2/24 dev v0",
                     "link add w0 type veth peer name w1", "addr add 10.202.0.2/24 dev w0",
                     "tuntap add dev tun7 mode tun", "addr add 10.201.8.1/24 dev tun7", "link set tun7 up"}));
}

void tst_KernelRoutes::init()
{
    // Runs before every row. It raises the links again, because a row may take w1 down. It then
    // flushes the default routes, table 100, and each prefix the rows add, so no row sees another
    // row's routes.
    QVERIFY(ipBatch({"link set v0 up", "link set v1 up", "link set w0 up", "link set w1 up",
                     "route flush exact 0.0.0.0/0", "route flush table 100", "route flush exact 16.0.0.0/4",
                     "route flush exact 64.0.0.0/2", "route flush exact 200.0.0.0/8"}));
    QVERIFY(PrivateNamespaces::ip("-6 route flush exact 2000::/3"));
    // Its result is not checked, because most rows add no rule at pref 100 for it to delete.
    PrivateNamespaces::ip("rule del pref 100");
}

void tst_KernelRoutes::defaultRoutesAsIpShowsThem_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("count");

    QTest::newRow("none") << QStringList{} << 0;
    QTest::newRow("gateway") << QStringList{"route add default via 10.201.0.1"} << 1;
    QTest::newRow("several, in metric order")
        << QStringList{"route add default via 10.201.0.1 metric 100", "route add default via 10.202.0.1 metric 50"}
        << 2;
    // tun7 has no carrier, so both readings must show the route flagged linkdown.
    QTest::newRow("no gateway") << QStringList{"route add default dev tun7"} << 1;
    // Taking w1 down takes carrier from its peer w0. The route stays in the table with a linkdown
    // flag, and that flag shows up only after a moment, hence the QTRY below.
    QTest::newRow("link down") << QStringList{"route add default via 10.202.0.1", "link set w1 down"} << 1;
    // "onlink" makes the kernel accept a gateway that lies outside v0's subnet.
    QTest::newRow("gateway on link") << QStringList{"route add default via 192.0.2.1 dev v0 onlink"} << 1;
    QTest::newRow("protocol and source")
        << QStringList{"route add default via 10.201.0.1 proto dhcp src 10.201.0.2 metric 700"} << 1;
    QTest::newRow("blackhole and unreachable")
        << QStringList{"route add blackhole default metric 300", "route add unreachable default metric 500"} << 2;
    QTest::newRow("several next hops")
        << QStringList{"route add default metric 400 nexthop via 10.201.0.7 dev v0 nexthop via 10.202.0.8 dev w0"} << 1;
    // A default route in table 100 appears in neither reading, so the expected count is 0.
    QTest::newRow("other table") << QStringList{"route add default via 10.201.0.5 table 100"} << 0;
}

void tst_KernelRoutes::defaultRoutesAsIpShowsThem()
{
    QFETCH(QStringList, commands);
    QFETCH(int, count);
    QVERIFY(ipBatch(commands));

    // A lost carrier reaches the routes a moment later: both readings are taken again
    // until the kernel has settled.
    QTRY_COMPARE(readOverRtnetlink(), shownByIp());
    // Checks that the commands actually took effect, so two readings that agree on an empty table
    // do not pass a row that expects routes.
    QCOMPARE(readOverRtnetlink().size(), count);
}

void tst_KernelRoutes::routeToAsIpGetsIt_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("routed");

    // Only a default route covers this address, so without one nothing routes it.
    const QString far = QStringLiteral("198.51.100.7");
    QTest::newRow("through the gateway") << QStringList{"route add default via 10.201.0.1"} << far << true;
    QTest::newRow("gateway by metric") << QStringList{"route add default via 10.201.0.1 metric 100",
                                                      "route add default via 10.202.0.1 metric 50"}
                                       << far << true;
    QTest::newRow("on the link") << QStringList{} << "10.202.0.9" << true;
    QTest::newRow("over the tunnel") << QStringList{"route add default dev tun7"} << far << true;
    QTest::newRow("own address") << QStringList{} << "10.201.0.2" << true;
    QTest::newRow("no route") << QStringList{} << far << false;
    // ip cannot get a route through a blackhole, so the expected result is "none".
    QTest::newRow("blackhole") << QStringList{"route add blackhole default"} << far << false;
}

void tst_KernelRoutes::routeToAsIpGetsIt()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, address);
    QFETCH(bool, routed);
    QVERIFY(ipBatch(commands));

    QCOMPARE(askedOverRtnetlink(address), gotByIp(address));
    QCOMPARE(askedOverRtnetlink(address) != QLatin1String("none"), routed);
}

void tst_KernelRoutes::wayToIsTheEntryTaken_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString far = QStringLiteral("16.0.0.1");
    QTest::newRow("default route") << QStringList{"route add default via 10.201.0.1"} << far
                                   << "0.0.0.0/0 via 10.201.0.1 dev v0";
    // The longer prefix wins over the default, whatever the metric.
    QTest::newRow("narrower route ahead of the default")
        << QStringList{"route add default via 10.201.0.1", "route add 16.0.0.0/4 via 10.202.0.1 metric 5"} << far
        << "16.0.0.0/4 via 10.202.0.1 dev w0 metric 5";
    QTest::newRow("another table by a rule")
        << QStringList{"route add default via 10.201.0.1", "route add default via 10.202.0.1 table 100",
                       "rule add to 16.0.0.0/8 table 100 pref 100"}
        << far << "0.0.0.0/0 via 10.202.0.1 dev w0";
    QTest::newRow("tunnel device") << QStringList{"route add default dev tun7"} << far << "0.0.0.0/0 dev tun7 linkdown";
    QTest::newRow("unreachable") << QStringList{"route add unreachable 16.0.0.0/4"} << far << "nowhere";
    // The kernel answers a blackhole as a question it could not take; the tables
    // tell the two apart.
    QTest::newRow("blackhole") << QStringList{"route add blackhole 16.0.0.0/4"} << far << "nowhere";
    QTest::newRow("blackhole of another table by a rule")
        << QStringList{"route add default via 10.201.0.1", "route add blackhole 16.0.0.0/8 table 100",
                       "rule add to 16.0.0.0/8 table 100 pref 100"}
        << far << "nowhere";
    // The throw in table 100 ends the lookup there, and the lookup goes on to the main table,
    // where the blackhole is met.
    QTest::newRow("blackhole behind a throw")
        << QStringList{"route add throw 16.0.0.0/8 table 100", "rule add table 100 pref 100",
                       "route add blackhole 16.0.0.0/4"}
        << far << "nowhere";
    // The same answer for a rule that drops: no entry tells it.
    QTest::newRow("rule that drops, blackhole of a table no rule leads to")
        << QStringList{"route add blackhole 16.0.0.0/4 table 100", "rule add to 16.0.0.0/8 blackhole pref 100"} << far
        << "unasked";
    QTest::newRow("prohibit") << QStringList{"route add prohibit 16.0.0.0/4"} << far << "nowhere";
    QTest::newRow("no route") << QStringList{} << far << "nowhere";
    // The expected text includes metric 1024, the metric ip gives an IPv6 route when none is
    // stated.
    QTest::newRow("IPv6 route") << QStringList{"route add 2000::/3 dev tun7"} << "2600::1"
                                << "2000::/3 dev tun7 metric 1024 linkdown";
    QTest::newRow("IPv6 unreachable") << QStringList{"route add unreachable 2000::/3"} << "2600::1"
                                      << "nowhere";
    QTest::newRow("IPv6 blackhole") << QStringList{"route add blackhole 2000::/3"} << "2600::1"
                                    << "nowhere";
    QTest::newRow("no IPv6 route") << QStringList{} << "2600::1"
                                   << "nowhere";
}

// The entry, not a copy for the one address: its prefix is what the guard removes.
void tst_KernelRoutes::wayToIsTheEntryTaken()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QVERIFY(ipBatch(commands));

    QCOMPARE(wayOverRtnetlink(address), expected);
    // entryGotByIp gives "unasked" only when ip itself times out or crashes. For "unasked" rows,
    // only the expected text is checked.
    if (expected != QLatin1String("unasked"))
        QCOMPARE(wayOverRtnetlink(address), entryGotByIp(address));
}

// Many questions at once, over several datagrams, of both families and with an
// address of neither among them: each answer is the one asked alone.
void tst_KernelRoutes::waysToAnswersEachInItsPlace()
{
    // The table gives each kind of answer: the default route, a narrower route, unreachable, and
    // blackhole. The IPv6 route below covers 2000::/3.
    QVERIFY(ipBatch({"route add default via 10.201.0.1", "route add 16.0.0.0/4 via 10.202.0.1",
                     "route add unreachable 64.0.0.0/2", "route add blackhole 200.0.0.0/8"}));
    QVERIFY(PrivateNamespaces::ip("-6 route add 2000::/3 dev tun7"));
    QList<QHostAddress> addresses;
    // first takes the values 1, 4, … 223, which is 75 values, giving 150 addresses. IPv4 addresses
    // are first.0.0.1. IPv6 addresses start at 0x2000 + first·0x20 in hex: first=1 gives 2020::1,
    // and first=223 gives 3be0::1. All of them lie inside 2000::/3.
    for (quint32 first = 1; first < 224; first += 3) {
        addresses << QHostAddress((first << 24) | 1);
        addresses << QHostAddress(QStringLiteral("%1::1").arg(0x2000 + first * 0x20, 0, 16));
    }
    // A null address, of neither family, is put among the others, so its answer has to stay in its
    // own place.
    addresses.insert(50, QHostAddress());

    const QList<KernelRoutes::Way> ways = KernelRoutes::waysTo(addresses);
    // waysTo gives one answer per address, in the same order.
    QCOMPARE(ways.size(), addresses.size());
    QStringList kinds;
    for (int index = 0; index < addresses.size(); ++index) {
        QCOMPARE(described(ways.at(index)), described(KernelRoutes::wayTo(addresses.at(index))));
        // Keeps the first word of each answer: the destination of a route, or "nowhere" /
        // "unasked".
        kinds << described(ways.at(index)).section(QLatin1Char(' '), 0, 0);
    }
    // Makes sure the batch actually produced each kind of answer, so the comparison above cannot
    // pass on answers that are all alike.
    for (const char* kind : {"0.0.0.0/0", "16.0.0.0/4", "nowhere", "unasked", "2000::/3"})
        QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
}

OZM_NAMESPACE_TEST_MAIN(tst_KernelRoutes, PrivateNamespaces::Options())
#include "tst_KernelRoutes.moc"
