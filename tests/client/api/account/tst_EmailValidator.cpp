/*
 * Checks EmailValidator against a table of addresses, each row pairing an input with whether
 * validate() must call it Acceptable. The rows require a top-level label of 2 to 63 letters, or an
 * xn-- form with something after the prefix. Other labels may not start or end with a hyphen or
 * reach 64 characters. The local part may not start, end or double a dot. Blanks, bracketed
 * address literals, a missing or repeated at sign and the empty string are refused.
 */
#include "client/api/account/EmailValidator.h"

#include <QtTest>

// The one rule for the addresses the sign-in screen and the support report take:
// what the service accepts, and nothing obviously malformed.
class tst_EmailValidator : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
};

void tst_EmailValidator::rule_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "user@example.com" << true;
    QTest::newRow("dots and a plus tag") << "jo.doe+vpn@mail.example.org" << true;
    QTest::newRow("underscore and hyphen") << "jo_doe-1@my-host.example.net" << true;
    QTest::newRow("capitals") << "Jo.Doe@Example.COM" << true;
    QTest::newRow("two letters") << "user@example.co" << true;
    QTest::newRow("four letters") << "user@example.info" << true;
    QTest::newRow("five letters") << "user@example.email" << true;
    QTest::newRow("online") << "user@example.online" << true;
    QTest::newRow("photography") << "user@studio.photography" << true;
    // 63 letters is the longest top-level label accepted; the 64-letter row below is refused.
    QTest::newRow("63 letters") << "user@example." + QString(63, 'a') << true;
    QTest::newRow("internationalised top level") << "user@example.xn--p1ai" << true;
    QTest::newRow("internationalised domain") << "user@xn--bcher-kva.example" << true;
    QTest::newRow("digit in a label") << "user@1and1.example.de" << true;

    QTest::newRow("one-letter top level") << "user@example.c" << false;
    QTest::newRow("64 letters") << "user@example." + QString(64, 'a') << false;
    QTest::newRow("digits at the top") << "user@example.123" << false;
    QTest::newRow("hyphen in a top level of letters") << "user@example.co-m" << false;
    QTest::newRow("no dot after the at sign") << "jo@localhost" << false;
    QTest::newRow("no at") << "user.example.com" << false;
    QTest::newRow("two at signs") << "jo@doe@example.org" << false;
    QTest::newRow("nothing before the at") << "@example.com" << false;
    QTest::newRow("leading dot") << ".jo@example.com" << false;
    QTest::newRow("trailing dot in the local part") << "jo.@example.com" << false;
    QTest::newRow("two dots in a row") << "jo..doe@example.com" << false;
    QTest::newRow("empty label") << "jo@example..com" << false;
    QTest::newRow("label starting with a hyphen") << "jo@-example.com" << false;
    QTest::newRow("label ending with a hyphen") << "jo@example-.com" << false;
    QTest::newRow("label of 64") << "jo@" + QString(64, 'a') + ".com" << false;
    QTest::newRow("trailing dot") << "jo@example.com." << false;
    QTest::newRow("blank inside") << "us er@example.com" << false;
    QTest::newRow("address literal") << "jo@[10.1.2.3]" << false;
    QTest::newRow("address literal, no closing bracket") << "jo@[10.1.2.3" << false;
    QTest::newRow("bare xn--") << "user@example.xn--" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_EmailValidator::rule()
{
    QFETCH(QString, email);
    QFETCH(bool, accepted);
    EmailValidator validator;
    // validate() takes the cursor position by non-const reference, so it needs a variable. Only
    // Acceptable counts as accepted, so Intermediate and Invalid both compare as false.
    int position = 0;
    QCOMPARE(validator.validate(email, position) == QValidator::Acceptable, accepted);
}

QTEST_GUILESS_MAIN(tst_EmailValidator)
#include "tst_EmailValidator.moc"
