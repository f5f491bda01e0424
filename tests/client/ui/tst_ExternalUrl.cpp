/*
 * Checks ozm::openExternalUrl, which returns whether it passed an address on to the desktop. A
 * DesktopRecorder member counts what actually reaches the desktop, and every refusal must log a
 * warning starting "Refused to open an address". Per the rows, only two kinds pass: http or https
 * with a host, with the scheme matched regardless of case, and mailto with a single bare address.
 * Anything more after mailto is refused, including a query, an '&', a second '@' (even
 * percent-encoded), a space or a slash.
 */
#include "client/ui/ExternalUrl.h"
#include "tests/client/ui/DesktopRecorder.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

// Each data row calls handOff once, and all rows share the same recorder.
class tst_ExternalUrl : public QObject
{
    Q_OBJECT

private slots:
    void handOff_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("https page") << "https://help.example.net/faq?lang=de#top" << true;
        QTest::newRow("http page") << "http://example.net/" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.net/" << true;
        // A mailto passes only as one bare address. A subject, a second address, encoded
        // separators, a space or a slash each make it fail.
        QTest::newRow("plain mail") << "mailto:support@example.net" << true;
        QTest::newRow("mail with a subject") << "mailto:support@example.net?subject=x" << false;
        QTest::newRow("mail with a body by &") << "mailto:support@example.net&body=x" << false;
        QTest::newRow("two addresses") << "mailto:a@example.net,b@example.net@x" << false;
        QTest::newRow("no address") << "mailto:" << false;
        QTest::newRow("an encoded second @") << "mailto:a%40b@example.net" << false;
        QTest::newRow("an encoded subject") << "mailto:support@example.net%3Fsubject=x" << false;
        QTest::newRow("space in the address") << "mailto:sup port@example.net" << false;
        QTest::newRow("slash in the address") << "mailto:a/b@example.net" << false;
        // No scheme outside web and mail is handed on, whatever follows it.
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("another scheme") << "smb://host/share" << false;
        QTest::newRow("web without a host") << "https:///path" << false;
        QTest::newRow("bare text") << "support@example.net" << false;
        QTest::newRow("empty") << "" << false;
    }
    void handOff()
    {
        QFETCH(QString, address);
        QFETCH(bool, handedOn);
        // The list is cleared so each row counts only its own hand-off.
        m_desktop.opened.clear();
        // The warning is declared only for refused rows, where the call must log it.
        if (!handedOn)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refused to open an address"));
        QCOMPARE(ozm::openExternalUrl(QUrl(address)), handedOn);
        // The recorder is checked as well as the return value, so a true result without a hand-off
        // would still fail.
        QCOMPARE(m_desktop.opened.size(), handedOn ? 1 : 0);
    }

private:
    // Lives as long as the test object, so it spans all rows.
    DesktopRecorder m_desktop;
};

QTEST_MAIN(tst_ExternalUrl)
#include "tst_ExternalUrl.moc"
