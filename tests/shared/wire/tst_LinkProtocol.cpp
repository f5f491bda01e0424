/*
 * Tests LinkProtocol's list encoding and its error report. splitList cuts text at the full
 * separator "<<<>>>", and joinList puts records back together. errorReport builds host, tag and
 * the base64 of a trimmed, masked log.
 */
#include "shared/wire/LinkProtocol.h"

#include <QtTest>

class tst_LinkProtocol : public QObject
{
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void errorReport_data();
    void errorReport();
};

void tst_LinkProtocol::lists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<bool>("joinsBack");

    QTest::newRow("two records") << "<a/><<<>>><b/>" << QStringList{"<a/>", "<b/>"} << true;
    QTest::newRow("one record") << "<a/>" << QStringList{"<a/>"} << true;
    QTest::newRow("empty list") << "" << QStringList() << true;
    // Empty parts vanish on split, so joining cannot restore the leading, doubled and trailing
    // separators.
    QTest::newRow("empty parts dropped") << "<<<>>><a/><<<>>><<<>>><b/><<<>>>" << QStringList{"<a/>", "<b/>"} << false;
    // An incomplete separator is ordinary text.
    QTest::newRow("separator fragments stay") << "a<<<>>b" << QStringList{"a<<<>>b"} << true;
}

void tst_LinkProtocol::lists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, records);
    QFETCH(bool, joinsBack);

    QCOMPARE(LinkProtocol::splitList(text), records);
    // The round trip is checked only on rows where joining restores the input.
    if (joinsBack)
        QCOMPARE(LinkProtocol::joinList(records), text);
}

void tst_LinkProtocol::errorReport_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("reported");

    // Non-ASCII bytes pass through unchanged.
    const QByteArray text = "Fri Dec 10 Z\xc3\xbcrich: AUTH_FAILED \xe2\x9c\x93\n";
    QTest::newRow("non-ASCII log") << text << text;
    QTest::newRow("empty log") << QByteArray() << QByteArray();
    const QByteArray head(1000, 'h');
    // Only the last MaxReportedLogBytes survive, so the 1000-byte head is dropped.
    const QByteArray tail(LinkProtocol::MaxReportedLogBytes, 't');
    QTest::newRow("long log keeps its end") << head + tail << tail;
    // The value after "username Auth" is replaced by ***, quoted or not. The line after it is
    // untouched.
    QTest::newRow("VPN user name hidden")
        << QByteArray("MANAGEMENT: CMD 'username Auth vpn-user'\nMANAGEMENT: CMD 'username \"Auth\" \"a b\"'\nx")
        << QByteArray("MANAGEMENT: CMD 'username Auth ***'\nMANAGEMENT: CMD 'username \"Auth\" ***'\nx");
}

void tst_LinkProtocol::errorReport()
{
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, reported);

    // The expected report is the host, the tag ":opnevpn_log:" as spelled here, then the base64 of
    // the reported bytes.
    QCOMPARE(LinkProtocol::errorReport("vpn1.example.net", log),
             "vpn1.example.net:opnevpn_log:" + QString::fromLatin1(reported.toBase64()));
}

QTEST_GUILESS_MAIN(tst_LinkProtocol)
#include "tst_LinkProtocol.moc"
