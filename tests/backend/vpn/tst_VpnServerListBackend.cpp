/*
 * Tests how VpnServerListBackend picks the next server after failed attempts, tallies failures per
 * cluster, and looks up a cluster by position. Each test fills a fresh list from a compact layout
 * string through fill(), which builds servers and clusters and hands both to set(). It then calls
 * one method and compares the result, and nextServer also checks a piece of the captured log.
 */
#include "backend/vpn/VpnServerListBackend.h"
#include "tests/backend/vpn/LogCapture.h"

#include <QtTest>

namespace {

using FailureTable = QMap<QString, QPair<int, int>>;

// "A:a1,a2;B:b1" lists clusters with the hosts of their servers; a server's name is
// its host with "n-" in front, so a mix-up of names and hosts shows.
void fill(VpnServerListBackend& list, const QString& layout)
{
    QList<VpnServer> servers;
    QList<VpnCluster> clusters;
    // Clusters split on ';' and hosts on ',', with empty parts skipped, so an empty layout gives
    // an empty list and "A:" a cluster with no servers.
    for (const QString& part : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        VpnCluster cluster;
        // Text before the first ':' is the cluster name; section(':', 1) keeps everything after
        // it, later colons included.
        cluster.name = part.section(QLatin1Char(':'), 0, 0);
        for (const QString& host : part.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            VpnServer server;
            server.name = "n-" + host;
            server.host = host;
            servers << server;
            // Clusters list their servers by name, not by host.
            cluster.servers << server.name;
        }
        clusters << cluster;
    }
    list.set(servers, clusters);
}

// TwoAndOne holds three servers and ThreeClusters four: a1, a2, b1 and c1.
const QString TwoAndOne = QStringLiteral("A:a1,a2;B:b1");
const QString ThreeClusters = QStringLiteral("A:a1,a2;B:b1;C:c1");

} // namespace

class tst_VpnServerListBackend : public QObject
{
    Q_OBJECT
private slots:
    void nextServer_data();
    void nextServer();
    void failureTable_data();
    void failureTable();
    void positionOutsideTheList();
};

void tst_VpnServerListBackend::nextServer_data()
{
    // The columns are the failed hosts, the cluster set now (empty for none), the host expected
    // next (empty for the null server), and log text that must appear, checked only when
    // non-empty.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logLine");

    // Three failures end the search even though two of the hosts belong to no cluster.
    QTest::newRow("limit of three")
        << TwoAndOne << QStringList{"a1", "x", "y"} << ""
        << ""
        << "VPN re-connection: limit(= 3 ) of the failed vpn instances is reached so vpn reconnection was breaked";
    QTest::newRow("limit also with a cluster set") << ThreeClusters << QStringList{"a1", "b1", "c1"} << "A"
                                                   << ""
                                                   << "limit(= 3 )";
    QTest::newRow("cluster set: next of it") << TwoAndOne << QStringList{"a1"} << "A"
                                             << "a2"
                                             << "VPN re-connection: find next available instance in the cluster = A";
    // With A set and both its servers failed, the result is null although b1 is untried.
    QTest::newRow("cluster set: exhausted, others ignored") << TwoAndOne << QStringList{"a1", "a2"} << "A"
                                                            << ""
                                                            << "";
    // Hosts compare case-sensitively: "A1" is not a1, so a1 is still returned.
    QTest::newRow("cluster set: hosts compared exactly") << TwoAndOne << QStringList{"A1"} << "A"
                                                         << "a1"
                                                         << "";
    // A cluster name absent from the list yields the null server.
    QTest::newRow("stale cluster name") << TwoAndOne << QStringList{"a1"} << "Z"
                                        << ""
                                        << "cluster = Z";
    // With no cluster set, the failed host's cluster is kept while one of its servers is untried.
    QTest::newRow("no cluster: one failure keeps the cluster") << TwoAndOne << QStringList{"a1"} << ""
                                                               << "a2"
                                                               << "VPN re-connection: cluster is not set, clarify it";
    QTest::newRow("no cluster: two failures move on") << TwoAndOne << QStringList{"a1", "a2"} << ""
                                                      << "b1"
                                                      << "cluster = B";
    QTest::newRow("no cluster, nothing failed: first server") << TwoAndOne << QStringList() << ""
                                                              << "a1"
                                                              << "";
    // b1 was B's only server, so the search moves on to the following cluster C rather than back
    // to A.
    QTest::newRow("only server of its cluster failed") << ThreeClusters << QStringList{"b1"} << ""
                                                       << "c1"
                                                       << "";
    QTest::newRow("clusters after the failure come first") << ThreeClusters << QStringList{"a1", "b1"} << ""
                                                           << "c1"
                                                           << "";
    // No cluster follows C, so the search turns back to A.
    QTest::newRow("backward when nothing follows") << ThreeClusters << QStringList{"b1", "c1"} << ""
                                                   << "a1"
                                                   << "";
    QTest::newRow("no acceptable cluster") << "B:b1;C:c1" << QStringList{"b1", "c1"} << ""
                                           << ""
                                           << "VPN re-connection: next cluster for re-connection was not found";
    // A failed host found in no cluster gives nothing to start from.
    QTest::newRow("unknown failed host") << TwoAndOne << QStringList{"zz"} << ""
                                         << ""
                                         << "";
    QTest::newRow("empty list") << "" << QStringList() << ""
                                << ""
                                << "";
}

void tst_VpnServerListBackend::nextServer()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, failed);
    QFETCH(QString, cluster);
    QFETCH(QString, expected);
    QFETCH(QString, logLine);
    VpnServerListBackend list;
    fill(list, layout);
    LogCapture log;
    const VpnServer next = list.findNextServerForReconnection(failed, cluster);
    QCOMPARE(next.host, expected);
    // A null result must equal VpnServerList::nullServer, not merely have an empty host; a found
    // one must carry the name fill() gave its host.
    if (expected.isEmpty())
        QVERIFY(next == VpnServerList::nullServer);
    else
        QCOMPARE(next.name, "n-" + expected);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
}

void tst_VpnServerListBackend::failureTable_data()
{
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<FailureTable>("expected");
    // Each entry maps a cluster name to a pair: the failures counted against it and, as the rows
    // show, its number of servers in ThreeClusters.
    QTest::newRow("one failure") << QStringList{"a1"} << FailureTable{{"A", {1, 2}}};
    QTest::newRow("two in one cluster") << QStringList{"a1", "a2"} << FailureTable{{"A", {2, 2}}};
    QTest::newRow("single-server cluster") << QStringList{"c1"} << FailureTable{{"C", {1, 1}}};
    // a1 listed twice counts twice, so A reaches 2 of 2.
    QTest::newRow("mixed") << QStringList{"a1", "b1", "a1"} << FailureTable{{"A", {2, 2}}, {"B", {1, 1}}};
    // An unknown host counts under the empty name, paired with 4, the count of all servers in
    // ThreeClusters.
    QTest::newRow("unknown host counts under no name") << QStringList{"zz"} << FailureTable{{"", {1, 4}}};
}

void tst_VpnServerListBackend::failureTable()
{
    QFETCH(QStringList, failed);
    QFETCH(FailureTable, expected);
    VpnServerListBackend list;
    fill(list, ThreeClusters);
    QCOMPARE(list.createClusterListByFailedHosts(failed), expected);
}

void tst_VpnServerListBackend::positionOutsideTheList()
{
    VpnServerListBackend list;
    fill(list, ThreeClusters);
    // Positions -1 and 4 give an empty name, while 3 gives C, the last of the three clusters; no
    // failed entries are passed.
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(-1, {}), QString());
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(4, {}), QString());
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(3, {}), QStringLiteral("C"));
}

QTEST_GUILESS_MAIN(tst_VpnServerListBackend)
#include "tst_VpnServerListBackend.moc"
