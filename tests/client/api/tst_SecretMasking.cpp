#include "client/api/SecretMasking.h"

#include <QtTest>

class tst_SecretMasking : public QObject
{
    Q_OBJECT
private slots:
    void maskSecrets_data();
    void maskSecrets();
    void rememberedSecrets();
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
    QTest::newRow("any case") << "?Password=x&TOKEN=y" << "?Password=***&TOKEN=***";
    QTest::newRow("empty value stays empty") << "?password=&k=v" << "?password=&k=v";
    QTest::newRow("other words alone") << "?serials_total=3&passwordless=1x" << "?serials_total=***&passwordless=***";
    QTest::newRow("not a parameter") << "the serial number=none" << "the serial number=none";
    QTest::newRow("elements") << "<r><username>u1</username><password>p w</password><code>0</code></r>"
                              << "<r><username>***</username><password>***</password><code>0</code></r>";
    QTest::newRow("element with attributes, markup and CDATA")
        << "<token kind=\"a/b\"><v>1</v><![CDATA[</x>]]></token>" << "<token kind=\"a/b\">***</token>";
    QTest::newRow("multi-line element") << "<serial>\n  S-1\n</serial>" << "<serial>***</serial>";
    QTest::newRow("empty element stays") << "<token/><code>5</code><token />" << "<token/><code>5</code><token />";
    QTest::newRow("other elements stay") << "<email>a@x.org</email><status>ok</status>"
                                         << "<email>a@x.org</email><status>ok</status>";
    QTest::newRow("options of a command line")
        << "d --password=hunter2 -key=K1 --secret s3cr3t --pass pw9 --passwd=p https://x/?token=abc 100"
        << "d --password=*** -key=*** --secret *** --pass *** --passwd=*** https://x/?token=*** 100";
    QTest::newRow("an option without a value keeps the next one") << "run --key --verbose" << "run --key --verbose";
    QTest::newRow("words that only hold the names") << "--keyboard=us passive=1 monkey=3"
                                                   << "--keyboard=us passive=1 monkey=3";
    QTest::newRow("database client's attached password") << "mysql -uroot -pMyDbPass db" << "mysql -uroot -p*** db";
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

QTEST_APPLESS_MAIN(tst_SecretMasking)
#include "tst_SecretMasking.moc"
