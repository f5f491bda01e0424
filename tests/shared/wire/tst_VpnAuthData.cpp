/*
 * Checks that VpnAuthData writes its four fields as one line of XML and reads back only that exact
 * shape. The text test fixes the written form, including escaping. The round trips show that each
 * value returns unchanged apart from dropped line feeds. The reading rows feed hand-made documents
 * to fromString and expect either the fields or no record. Rows with a changed declaration, root,
 * field order, field name, attribute, namespace, comment, stray text or flag value each expect no
 * record.
 */
#include "shared/VpnServer.h"
#include "shared/wire/VpnAuthData.h"

#include <QtTest>

// Registered so that records and optional records can be columns in the data-driven tests.
Q_DECLARE_METATYPE(VpnAuthData)
Q_DECLARE_METATYPE(std::optional<VpnAuthData>)

char* toString(const std::optional<VpnAuthData>& data)
{
    // QCOMPARE prints optionals through this overload: a record as its own XML, an empty one as
    // "no record".
    return QTest::toString(data ? data->toString() : QStringLiteral("no record"));
}

namespace {
// Builds a record from its four fields, to keep the rows below short.
VpnAuthData authData(const QString& host, const QString& user, const QString& password, bool encrypted)
{
    VpnAuthData data;
    data.host = host;
    data.user = user;
    data.password = password;
    data.is_encrypted = encrypted;
    return data;
}

// The declaration every written record starts with; rows below add to it, strip it with mid or
// change it.
const QString Declaration = QStringLiteral("<?xml version=\"1.0\"?>");
} // namespace

class tst_VpnAuthData : public QObject
{
    Q_OBJECT
private slots:
    void text();
    void roundTrip_data();
    void roundTrip();
    void reading_data();
    void reading();
};

void tst_VpnAuthData::text()
{
    // Markup characters in values are written as entities and the flag as 1, with nothing between
    // the elements.
    QCOMPARE(authData("vpn1.example.net", "u-17", "p&<>\"", true).toString(),
             Declaration
                 + "<VpnAuthData><host>vpn1.example.net</host><user>u-17</user>"
                   "<password>p&amp;&lt;&gt;&quot;</password><is_encrypted>1</is_encrypted></VpnAuthData>");
}

void tst_VpnAuthData::roundTrip_data()
{
    QTest::addColumn<VpnAuthData>("written");
    QTest::addColumn<VpnAuthData>("read");

    const VpnAuthData plain = authData("vpn1.example.net", "u-17", "secret", true);
    QTest::newRow("plain") << plain << plain;
    // Leading blanks, tabs, markup characters and non-ASCII letters must survive the trip
    // unchanged.
    const VpnAuthData marked = authData(" h ", "ü\tß", "<separator>&\"'", false);
    QTest::newRow("blanks, tabs, markup, non-ASCII") << marked << marked;
    QTest::newRow("all empty") << VpnAuthData() << VpnAuthData();
    const VpnAuthData awkward = authData("  ", "&amp; ]]> \\x", "\t'\"<\xF0\x9F\x94\x91>", true);
    QTest::newRow("blank, entity-like and emoji values") << awkward << awkward;
    // The only lossy row: a line feed in a value is dropped on writing, so what is read back
    // differs from what was written.
    QTest::newRow("line feeds go, the text stays one line")
        << authData("h", "u", "pa\nss", true) << authData("h", "u", "pass", true);
}

void tst_VpnAuthData::roundTrip()
{
    QFETCH(VpnAuthData, written);
    QFETCH(VpnAuthData, read);
    const QString text = written.toString();
    // Written text never holds a line feed, whatever the values are.
    QVERIFY(!text.contains('\n'));
    QCOMPARE(VpnAuthData::fromString(text), std::optional(read));
}

void tst_VpnAuthData::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<VpnAuthData>>("read");
    const std::optional<VpnAuthData> none;

    // Wraps field elements in the declaration and root element, as toString writes them.
    const auto record = [](const QString& fields) { return Declaration + "<VpnAuthData>" + fields + "</VpnAuthData>"; };
    const QString host = "<host>h</host>";
    const QString user = "<user>u</user>";
    const QString password = "<password>p</password>";
    const QString flag = "<is_encrypted>1</is_encrypted>";
    const QString fields = host + user + password + flag;
    // Builds a record whose flag element holds the given text, for the rows on flag values.
    const auto flagged = [&](const QString& value) {
        return record(host + user + password + "<is_encrypted>" + value + "</is_encrypted>");
    };
    QTest::newRow("the four fields") << record(fields) << std::optional(authData("h", "u", "p", true));
    QTest::newRow("unencrypted") << flagged("0") << std::optional(authData("h", "u", "p", false));
    // Whitespace between elements, a line feed included, is accepted even though the writer never
    // produces it.
    QTest::newRow("blanks between the fields") << Declaration + "<VpnAuthData> " + host + "\t" + user + "\n" + password
            + "  " + flag + " </VpnAuthData> " << std::optional(authData("h", "u", "p", true));
    // Self-closed fields read as empty strings.
    QTest::newRow("self-closed empty fields")
        << record("<host/><user/><password/>" + flag) << std::optional(authData("", "", "", true));

    // Read by position, each of these would hand openvpn fields other than those sent.
    QTest::newRow("element inside the password")
        << record(host + user + "<password>s3cret<b/></password>" + flag) << none;
    QTest::newRow("no user") << record(host + password + flag) << none;
    QTest::newRow("unknown element before the host") << record("<x>elsewhere</x>" + fields) << none;

    // The fields must all be present, in this order, named exactly and without attributes or
    // namespaces.
    QTest::newRow("no host") << record(user + password + flag) << none;
    QTest::newRow("no flag") << record(host + user + password) << none;
    QTest::newRow("renamed fields") << record("<h>h</h><u>u</u><p>p</p><e>1</e>") << none;
    QTest::newRow("user before host") << record(user + host + password + flag) << none;
    QTest::newRow("extra element after the fields") << record(fields + "<port>1194</port>") << none;
    QTest::newRow("attribute on a field")
        << record(host + user + "<password encoding=\"plain\">p</password>" + flag) << none;
    QTest::newRow("attribute on the root")
        << QString(record(fields)).replace("<VpnAuthData>", "<VpnAuthData v=\"2\">") << none;
    QTest::newRow("namespace on the root")
        << QString(record(fields)).replace("<VpnAuthData>", "<VpnAuthData xmlns=\"urn:x\">") << none;
    QTest::newRow("prefixed field") << record("<a:host xmlns:a=\"urn:x\">h</a:host>" + user + password + flag) << none;
    // Only 0 and 1 are accepted as the flag, with no blanks or leading zeros.
    QTest::newRow("flag 2") << flagged("2") << none;
    QTest::newRow("empty flag") << flagged("") << none;
    QTest::newRow("flag true") << flagged("true") << none;
    QTest::newRow("flag with a blank") << flagged(" 1") << none;
    QTest::newRow("flag 01") << flagged("01") << none;
    QTest::newRow("markup inside a field") << record("<host><i>h</i></host>" + user + password + flag) << none;
    QTest::newRow("comment inside a field") << record(host + user + "<password>p<!-- x --></password>" + flag) << none;
    // Comments and text outside the field values are refused, wherever they stand.
    QTest::newRow("comment between fields") << record(host + "<!-- x -->" + user + password + flag) << none;
    QTest::newRow("text between fields") << record(host + user + "x" + password + flag) << none;
    QTest::newRow("text after the fields") << record(fields + "x") << none;
    QTest::newRow("comment after the root") << record(fields) + "<!-- x -->" << none;
    QTest::newRow("comment before the root")
        << Declaration + "<!-- x -->" + record(fields).mid(Declaration.size()) << none;

    // The document must be XML 1.0, start with the declaration, have VpnAuthData as its root and
    // hold no DTD.
    QTest::newRow("other version") << QString(record(fields)).replace("1.0", "1.1") << none;
    QTest::newRow("other root") << VpnServer().toString() << none;
    QTest::newRow("no declaration") << record(fields).mid(Declaration.size()) << none;
    QTest::newRow("doctype before the root")
        << Declaration + "<!DOCTYPE VpnAuthData [<!ENTITY x \"y\">]>" + record(fields).mid(Declaration.size()) << none;
    // A reference to character 0 is refused even though the rest of the record is well formed.
    const QString nulInPassword = Declaration
        + "<VpnAuthData><host>vpn1.example.net</host><user>u-17</user><password>s3&#0;cret</password>"
          "<is_encrypted>1</is_encrypted></VpnAuthData>";
    QTest::newRow("character reference to NUL") << nulInPassword << none;
    // Truncated input, trailing markup, non-XML input and an empty string all give no record.
    QTest::newRow("cut short") << record(fields).chopped(20) << none;
    QTest::newRow("markup after the root") << record(fields) + "<x>" << none;
    QTest::newRow("garbage") << "<<<>>>\x01" << none;
    QTest::newRow("empty") << QString() << none;
}

void tst_VpnAuthData::reading()
{
    QFETCH(QString, text);
    QFETCH(std::optional<VpnAuthData>, read);
    QCOMPARE(VpnAuthData::fromString(text), read);
}

QTEST_GUILESS_MAIN(tst_VpnAuthData)
#include "tst_VpnAuthData.moc"
