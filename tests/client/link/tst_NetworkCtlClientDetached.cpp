// The network state client with no backend behind it, fed reports directly.
#include "tests/client/link/LinkTestKit.h"

#include "client/link/NetworkCtlClient.h"
#include "client/link/transport/Ozm.h"

#include <QtTest>

namespace {

// A well-formed eight-field report; reports expects it held unchanged, and its first take raises
// no currentNetworkChanged, since it differs from what the client held before.
const QStringList Wifi{"0", "0", "1", "Unencrypted wireless", "Caf\u00e9", "1", "1", "1"};
// What a new client holds, and what it falls back to when a report cannot be read; in reports each
// take of it raises currentNetworkChanged.
const QStringList Initial{"1", "0", "0", "Unknown connection type", "", "0", "0", "0"};

} // namespace

class tst_NetworkCtlClientDetached : public QObject
{
    Q_OBJECT
private slots:
    // The singleton goes after every case, so each initDetachedInstance in the next case finds
    // none and builds anew.
    void cleanup() { NetworkCtlClient::dropInstance(); }

    void madeWithoutLink();
    void reports_data();
    void reports();
};

void tst_NetworkCtlClientDetached::madeWithoutLink()
{
    // No transport exists, so the client is built with nothing behind it.
    QVERIFY(!Ozm::inst());
    NetworkCtlClient* const network = NetworkCtlClient::initDetachedInstance(this);
    QVERIFY(network);
    QCOMPARE(NetworkCtlClient::inst(), network);
    // A second call hands back the existing instance instead of making another.
    QCOMPARE(NetworkCtlClient::initDetachedInstance(this), network);
    QCOMPARE(heldNetworkReport(), Initial);
}

void tst_NetworkCtlClientDetached::reports_data()
{
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("wifi") << Wifi << Wifi << false;
    // One non-numeric field makes the whole report unreadable: nothing of it is kept and the
    // client falls back to Initial.
    QTest::newRow("garbled number") << QStringList{"0", "x", "1", "Wired connection", "", "0", "1", "0"} << Initial
                                    << true;
    QTest::newRow("empty, as from a lost link") << QStringList() << Initial << true;
}

// Each report is signalled; the same network once more as the current one.
void tst_NetworkCtlClientDetached::reports()
{
    QFETCH(QStringList, report);
    QFETCH(QStringList, expected);
    QFETCH(bool, unreadable);
    NetworkCtlClient* const network = NetworkCtlClient::initDetachedInstance(this);
    QSignalSpy changed(network, &NetworkCtlClient::localConnectionIsChanged);
    QSignalSpy current(network, &NetworkCtlClient::currentNetworkChanged);
    // ignoreMessage both silences this warning and fails the case if the warning never comes.
    if (unreadable)
        QTest::ignoreMessage(QtWarningMsg,
                             "NetworkCtlClient: unreadable network report, taken as no Internet connection");
    network->takeReport(report);
    QCOMPARE(heldNetworkReport(), expected);
    // localConnectionIsChanged fires on every take, whatever the content; for the garbled row
    // currentNetworkChanged counts go 1 then 2, for wifi 0 then 1.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(current.count(), expected == Initial ? 1 : 0);
    network->takeReport(expected);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(current.count(), expected == Initial ? 2 : 1);
}

QTEST_GUILESS_MAIN(tst_NetworkCtlClientDetached)
#include "tst_NetworkCtlClientDetached.moc"
