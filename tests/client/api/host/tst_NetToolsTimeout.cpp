/*
 * Checks that dns_resolve against a name server that never answers returns no addresses after
 * about NetTools::DnsTimeoutMs and logs the failed lookup. The test runs in a private network
 * namespace.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/host/NetTools.h"
#include "tests/fakes/DnsResponder.h"
#include "tests/support/PrivateNamespaces.h"

#include <QElapsedTimer>
#include <QtTest>

class tst_NetToolsTimeout : public QObject
{
    Q_OBJECT
private slots:
    void silentNameServerIsGivenUp();
};

void tst_NetToolsTimeout::silentNameServerIsGivenUp()
{
    // In silent mode the responder never replies, so only the client's own timeout can end the
    // lookup.
    const DnsResponder silent(QStringLiteral("127.0.0.1"), {}, DnsResponder::Silent);
    QVERIFY(silent.isRunning());
    MessageCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(NetTools::dns_resolve(QStringLiteral("service.test"), QStringLiteral("127.0.0.1")), QList<QHostAddress>());
    const qint64 elapsed = clock.elapsed();
    // A coarse timer may fire up to 5 % early; the resolver itself would ask
    // again and go on for 15 s.
    QVERIFY2(elapsed >= NetTools::DnsTimeoutMs * 95 / 100 && elapsed < 12000, qPrintable(QString::number(elapsed)));
    QVERIFY(
        log.messages().contains(QStringLiteral("NetTools::dns_resolve: failed lookup service.test from 127.0.0.1")));
}

OZM_NAMESPACE_TEST_MAIN(tst_NetToolsTimeout, PrivateNamespaces::Options())
#include "tst_NetToolsTimeout.moc"
