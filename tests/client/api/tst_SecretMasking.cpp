#include "client/api/SecretMasking.h"

#include <QScopeGuard>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamWriter>
#include <QtTest>

namespace {
// The secret as an XML writer puts it in an element (attribute false) or in an
// attribute's value.
QString xmlEscaped(const QString& secret, bool attribute)
{
    QString document;
    QXmlStreamWriter writer(&document);
    writer.writeStartElement(QStringLiteral("e"));
    if (attribute)
        writer.writeAttribute(QStringLiteral("a"), secret);
    else
        writer.writeCharacters(secret);
    writer.writeEndElement();
    return document;
}
} // namespace

class tst_SecretMasking : public QObject
{
    Q_OBJECT
private slots:
    void maskSecrets_data();
    void maskSecrets();
    void rememberedSecrets();
    void rememberedSecretsEncoded_data();
    void rememberedSecretsEncoded();
};

void tst_SecretMasking::maskSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("query") << "https://h/p?act=x&password=Pw1%2B&serial=S-1&email=a%2Bb@x.org"
                           << "https://h/p?act=x&password=***&serial=***&email=a%2Bb@x.org";
    QTest::newRow("first in a form body") << "encrypted_password=abc&encrypted_new_password=def&k=v"
                                          << "encrypted_password=***&encrypted_new_password=***&k=v";
    QTest::newRow("token in a URL inside XML") << "<url>https://h/c?a=1&amp;token=T0k#top</url>"
                                               << "<url>https://h/c?a=1&amp;token=***#top</url>";
    QTest::newRow("any case") << "?Password=x&TOKEN=y"
                              << "?Password=***&TOKEN=***";
    QTest::newRow("empty value stays empty") << "?password=&k=v"
                                             << "?password=&k=v";
    QTest::newRow("other words alone") << "?serials_total=3&passwordless=1x"
                                       << "?serials_total=***&passwordless=***";
    QTest::newRow("not a parameter") << "the serial number=none"
                                     << "the serial number=none";
    QTest::newRow("elements") << "<r><username>u1</username><password>p w</password><code>0</code></r>"
                              << "<r><username>***</username><password>***</password><code>0</code></r>";
    QTest::newRow("element with attributes, markup and CDATA") << "<token kind=\"a/b\"><v>1</v><![CDATA[</x>]]></token>"
                                                               << "<token kind=\"a/b\">***</token>";
    QTest::newRow("multi-line element") << "<serial>\n  S-1\n</serial>"
                                        << "<serial>***</serial>";
    QTest::newRow("empty element stays") << "<token/><code>5</code><token />"
                                         << "<token/><code>5</code><token />";
    QTest::newRow("other elements stay") << "<email>a@x.org</email><status>ok</status>"
                                         << "<email>a@x.org</email><status>ok</status>";
    QTest::newRow("options of a command line")
        << "d --password=hunter2 -key=K1 --secret s3cr3t --pass pw9 --passwd=p https://x/?token=abc 100"
        << "d --password=*** -key=*** --secret *** --pass *** --passwd=*** https://x/?token=*** 100";
    QTest::newRow("an option without a value keeps the next one") << "run --key --verbose"
                                                                  << "run --key --verbose";
    QTest::newRow("words that only hold the names") << "--keyboard=us passive=1 monkey=3"
                                                    << "--keyboard=us passive=1 monkey=3";
    QTest::newRow("database client's attached password") << "mysql -uroot -pMyDbPass db"
                                                         << "mysql -uroot -p*** db";
    QTest::newRow("sshpass") << "sshpass -e x; sshpass -p X9 ssh h; sshpass -v -pY8 ssh"
                             << "sshpass -e x; sshpass -p *** ssh h; sshpass -v -p*** ssh";
    QTest::newRow("user and password of curl") << "curl -u bob:X7 https://h --user=amy:Z6 -u carl"
                                               << "curl -u bob:*** https://h --user=amy:*** -u carl";
    QTest::newRow("password in an address") << "git clone https://bob:X5@host/r.git ftp://h:21/a@b"
                                            << "git clone https://bob:***@host/r.git ftp://h:21/a@b";
    QTest::newRow("JSON members") << R"({"password":"X\"4","Token" : "T3","user":"bob"})"
                                  << R"({"password":"***","Token" : "***","user":"bob"})";
    QTest::newRow("openvpn's user name line")
        << "MANAGEMENT: CMD 'username Auth vpn-user'\nMANAGEMENT: CMD 'username \"Auth\" \"a b\"'"
        << "MANAGEMENT: CMD 'username Auth ***'\nMANAGEMENT: CMD 'username \"Auth\" ***'";
    QTest::newRow("authorization headers") << "GET /\r\nAuthorization: Basic dTpw\r\nproxy-authorization: x y\nHost: h"
                                           << "GET /\r\nAuthorization: ***\r\nproxy-authorization: ***\nHost: h";
}

void tst_SecretMasking::maskSecrets()
{
    QFETCH(QString, text);
    QTEST(::maskSecrets(text), "masked");
}

void tst_SecretMasking::rememberedSecrets()
{
    rememberSecret(QStringLiteral("abc"));
    rememberSecret(QStringLiteral("Pa55"));
    rememberSecret(QStringLiteral("xPa55y"));
    const QString text = QStringLiteral("abc Pa55 and xPa55y, then Pa55word; abcd, (abc)");
    // A short one only where it stands alone.
    QCOMPARE(::maskSecrets(text), QStringLiteral("*** *** and ***, then ***word; abcd, (***)"));
    forgetRememberedSecrets();
    QCOMPARE(::maskSecrets(text), text);
}

void tst_SecretMasking::rememberedSecretsEncoded_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    const QString quoted = QStringLiteral("Pa\"ss+w0rd\\x");
    QTest::newRow("percent-encoded") << quoted << "sent Pa%22ss%2Bw0rd%5Cx."
                                     << "sent ***.";
    QTest::newRow("percent-encoded, small hex digits") << quoted << "sent Pa%22ss%2bw0rd%5cx."
                                                       << "sent ***.";
    QTest::newRow("partly encoded") << quoted << "sent Pa%22ss+w0rd%5Cx."
                                    << "sent ***.";
    QTest::newRow("XML-escaped") << quoted << "<a>Pa&quot;ss+w0rd\\x</a>"
                                 << "<a>***</a>";
    QTest::newRow("by number") << quoted << "Pa&#34;ss&#x2b;w0rd&#92;x"
                               << "***";
    QTest::newRow("encoded by the query encoder")
        << quoted << "?x=" + QString::fromLatin1(QUrl::toPercentEncoding(quoted)) + "&y"
        << "?x=***&y";
    const QString special = QStringLiteral("my pass&<>'\"");
    QTest::newRow("form body with a space") << special << "x my+pass%26%3C%3E%27%22 y"
                                            << "x *** y";
    QTest::newRow("HTML-escaped") << special << special.toHtmlEscaped() << "***";
    QTest::newRow("XML element") << special << xmlEscaped(special, false) << "<e>***</e>";
    QTest::newRow("XML attribute") << special << xmlEscaped(special, true) << "<e a=\"***\"/>";
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("x"), QString::fromLatin1(QUrl::toPercentEncoding(special)));
    QTest::newRow("URL query") << special << query.toString(QUrl::FullyEncoded) << "x=***";
    const QString nonLatin = QString::fromUtf8("Grüße-1");
    QTest::newRow("not ASCII, percent-encoded") << nonLatin << "a Gr%C3%BC%C3%9Fe-1 b"
                                                << "a *** b";
    QTest::newRow("not ASCII, by number") << nonLatin << "a Gr&#252;&#xdf;e-1 b"
                                          << "a *** b";
    QTest::newRow("short, encoded, alone") << "a&b"
                                           << "x a%26b y a&amp;bc"
                                           << "x *** y a&amp;bc";
}

// A remembered secret is hidden in the forms a URL, a form body or a document
// gives it, and in any mix of them.
void tst_SecretMasking::rememberedSecretsEncoded()
{
    QFETCH(QString, secret);
    QFETCH(QString, text);
    rememberSecret(secret);
    const auto forget = qScopeGuard([] { forgetRememberedSecrets(); });
    QTEST(::maskSecrets(text), "masked");
}

QTEST_APPLESS_MAIN(tst_SecretMasking)
#include "tst_SecretMasking.moc"
