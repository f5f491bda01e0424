/*
 * Tests VpnServerList lookups by name, host and cluster, the servers a cluster resolves to, the
 * host getClosestServerHost falls back to, and the updated signal. Each test builds its own list
 * through fill, so no state is shared between tests. The fixture holds a cluster name used twice,
 * a cluster listing an unknown server name, a cluster with no names, a server in no cluster and a
 * server with an empty host, so first-match and skip rules can be observed.
 */
#include "shared/VpnServerList.h"

#include <QtTest>

namespace {

// Only name and host are set; every other field keeps its default.
VpnServer server(const QString& name, const QString& host)
{
    VpnServer s;
    s.name = name;
    s.host = host;
    return s;
}

VpnCluster cluster(const QString& name, const QStringList& servers)
{
    VpnCluster c;
    c.name = name;
    c.servers = servers;
    return c;
}

// Servers a1, a2 in A; b1 in B; "empty" lists only an unknown name; orphan belongs nowhere.
void fill(VpnServerList& list)
{
    // Server order gives indexes a1=0, a2=1, b1=2, orphan=3, blank=4. The second cluster named "A"
    // holds only b1, so a lookup that takes the first same-named cluster sees a1 and a2, never b1.
    list.set(
        {server("a1", "ha1"), server("a2", "ha2"), server("b1", "hb1"), server("orphan", "ho"), server("blank", "")},
        {cluster("A", {"a1", "a2"}), cluster("B", {"b1", "ghost"}), cluster("Empty", {}), cluster("A", {"b1"})});
}

// Keeps order and duplicates, so comparisons check both.
QStringList hostsOf(const QList<VpnServer>& servers)
{
    QStringList hosts;
    for (const VpnServer& s : servers)
        hosts << s.host;
    return hosts;
}

} // namespace

class tst_VpnServerList : public QObject
{
    Q_OBJECT
private slots:
    void lookups();
    void emptyHostFindsNothing();
    void serversOfCluster_data();
    void serversOfCluster();
    void closestHost_data();
    void closestHost();
    void closestHostOnEmptyList();
    void everyChangeSignals();
};

void tst_VpnServerList::lookups()
{
    VpnServerList list;
    fill(list);
    QCOMPARE(list.findByName("a2").host, QString("ha2"));
    // A failed lookup returns the shared static nullServer by reference, so the test compares
    // addresses rather than field values.
    QVERIFY(&list.findByName("nope") == &VpnServerList::nullServer);
    QCOMPARE(list.findByHost("hb1").name, QString("b1"));
    QCOMPARE(list.indexFromHost("hb1"), 2);
    // Host matching is case-sensitive.
    QCOMPARE(list.indexFromHost("HB1"), -1);
    // The argument's host is empty, yet B is found, so the lookup goes by server name. B is listed
    // before the second "A", which also names b1.
    QCOMPARE(list.findClusterByServer(server("b1", "")).name, QString("B"));
    QVERIFY(&list.findClusterByServer(server("orphan", "ho")) == &VpnServerList::nullCluster);
    QVERIFY(list.hasCluster("Empty"));
    // Cluster names are case-sensitive: "a" does not find "A".
    QVERIFY(!list.hasCluster("a"));
    QVERIFY(list.hasServer("ha1", "A"));
    // hb1 is only in the second "A", so hasServer checks just the first cluster of that name.
    QVERIFY(!list.hasServer("hb1", "A"));
    // An empty cluster name searches the whole list, which is why the host of the server in no
    // cluster is found.
    QVERIFY(list.hasServer("ho", ""));

    // The first server of a name is the one the name finds, and a new list forgets the old names.
    list.set({server("x", "h1"), server("x", "h2")}, {cluster("X", {"x", "x"})});
    QCOMPARE(list.findByName("x").host, QString("h1"));
    // Both entries "x" resolve to the first server named x (h1), so h2 never shows up.
    QCOMPARE(hostsOf(list.servers("X")), (QStringList{"h1", "h1"}));
    // set replaces servers and clusters together: the old name x is gone.
    list.set({server("y", "h3")}, {});
    QVERIFY(&list.findByName("x") == &VpnServerList::nullServer);
    QCOMPARE(list.findByName("y").host, QString("h3"));
}

void tst_VpnServerList::emptyHostFindsNothing()
{
    VpnServerList list;
    fill(list);
    // The blank server's empty host is not matched by an empty search.
    QVERIFY(&list.findByHost("") == &VpnServerList::nullServer);
    QCOMPARE(list.indexFromHost(""), -1);
}

void tst_VpnServerList::serversOfCluster_data()
{
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QStringList>("hosts");
    // An empty name yields every server in set order, including the one with an empty host.
    QTest::newRow("whole list") << "" << QStringList{"ha1", "ha2", "hb1", "ho", ""};
    QTest::newRow("first of two same-named clusters") << "A" << QStringList{"ha1", "ha2"};
    // The unknown name "ghost" is dropped rather than producing a null server.
    QTest::newRow("unknown name skipped") << "B" << QStringList{"hb1"};
    QTest::newRow("unknown cluster") << "Z" << QStringList{};
    QTest::newRow("no servers") << "Empty" << QStringList{};
}

void tst_VpnServerList::serversOfCluster()
{
    QFETCH(QString, cluster);
    QFETCH(QStringList, hosts);
    VpnServerList list;
    fill(list);
    QCOMPARE(hostsOf(list.servers(cluster)), hosts);
}

void tst_VpnServerList::closestHost_data()
{
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host in cluster stays") << "A"
                                           << "ha2"
                                           << "ha2";
    // hb1 is not in the first "A", so the first server of that cluster, ha1, replaces it.
    QTest::newRow("host outside cluster replaced") << "A"
                                                   << "hb1"
                                                   << "ha1";
    QTest::newRow("known cluster, no host") << "B"
                                            << ""
                                            << "hb1";
    // With an unknown cluster, a host found anywhere in the list is kept.
    QTest::newRow("unknown cluster, known host") << "Z"
                                                 << "ho"
                                                 << "ho";
    // Neither the cluster nor the host is found, so the answer falls back to the first server of
    // the whole list.
    QTest::newRow("unknown cluster, unknown host") << "Z"
                                                   << "nowhere"
                                                   << "ha1";
    QTest::newRow("no cluster, no host") << ""
                                         << ""
                                         << "ha1";
    // A known cluster that yields no server gives an empty answer, not the whole-list fallback
    // ha1.
    QTest::newRow("cluster whose first name has no server") << "Empty"
                                                            << ""
                                                            << "";
}

void tst_VpnServerList::closestHost()
{
    QFETCH(QString, cluster);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    VpnServerList list;
    fill(list);
    QCOMPARE(list.getClosestServerHost(cluster, host), expected);
}

void tst_VpnServerList::closestHostOnEmptyList()
{
    VpnServerList list;
    // With no servers at all, the result is a null QString.
    QCOMPARE(list.getClosestServerHost("A", "h"), QString());

    // No clusters at all: the first server of the whole list is the fallback.
    list.set({server("x", "hx"), server("y", "hy")}, {});
    QCOMPARE(list.getClosestServerHost("", ""), QString("hx"));
    QCOMPARE(list.getClosestServerHost("", "hy"), QString("hy"));

    // A first listed name that matches no server leaves the answer empty.
    list.set({server("x", "hx")}, {cluster("G", {"ghost", "x"})});
    // G's first name, ghost, matches no server. The answer stays empty even though x, the second
    // name, exists.
    QCOMPARE(list.getClosestServerHost("G", ""), QString());
}

void tst_VpnServerList::everyChangeSignals()
{
    VpnServerList list;
    // Every set emits updated, even when the contents are unchanged, and copy assignment emits on
    // the target only.
    QSignalSpy updated(&list, &VpnServerList::updated);
    fill(list);
    fill(list);
    VpnServerList copy;
    QSignalSpy copyUpdated(&copy, &VpnServerList::updated);
    copy = list;
    // Two fills give two emissions on list. The assignment adds none to the source.
    QCOMPARE(updated.count(), 2);
    QCOMPARE(copyUpdated.count(), 1);
    QCOMPARE(copy.allServers().size(), list.allServers().size());
    QCOMPARE(copy.clusters().size(), list.clusters().size());
}

QTEST_GUILESS_MAIN(tst_VpnServerList)
#include "tst_VpnServerList.moc"
