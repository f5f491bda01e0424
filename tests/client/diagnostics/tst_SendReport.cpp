/*
 * Tests the report dialog against the bench's scripted HTTP service. initTestCase builds the bench
 * once. Before each test, init resets the service and the global help tab, makes fresh account
 * data and a new dialog wired to the bench, and cleanup destroys that dialog. Most tests open the
 * dialog with send(text), fill the form and click Send. They then check which stacked page shows
 * and what form body reached the service.
 */
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/SendReportCommand.h"
#include "client/api/http/HttpCommand.h"
#include "client/diagnostics/SendReport.h"
#include "client/ui/help/MainHelpTab.h"
#include "tests/client/api/CommandBench.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

class tst_SendReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emailPattern_data();
    void emailPattern();
    void serialArrivingLater();
    void emptyFieldsAtSend();
    void openingAgain();
    void progressWithoutTotal();
    void completion_data();
    void completion();
    void noNetwork();
    void cancelWhileSending();
    void tryAgain();

private:
    // Looks a dialog widget up by object name; a name that matches nothing gives null.
    template <typename T>
    T* child(const char* name) const
    {
        return dlg->findChild<T*>(QLatin1String(name));
    }
    // The tests read page 0 as the form, 1 as sending, 2 as sent and 3 as the error page.
    int page() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    void fill(const QString& name, const QString& subject, const QString& text);
    QUrlQuery lastForm() const;

    // Made once in initTestCase and kept across tests; only its service is reset per test.
    std::unique_ptr<CommandBench> bench;
    QSharedPointer<ClientAuthData> auth;
    std::unique_ptr<SendReport> dlg;
};

void tst_SendReport::initTestCase()
{
    bench = std::make_unique<CommandBench>();
}

void tst_SendReport::init()
{
    // The help tab is global, so it is reset here so that one test's state doesn't leak into the
    // next.
    hMainHelp = MainHelpTab();
    bench->service->reset();
    auth = QSharedPointer<ClientAuthData>::create();
    // The form checks later rely on this data: serial SER-1 and an email beginning with a+b.
    CommandBench::fillAccount(*auth);
    dlg = std::make_unique<SendReport>();
    // The bench owns its access point; the dialog only borrows it here.
    dlg->init(QSharedPointer<HttpAccess>(bench->access.get(), [](HttpAccess*) {}), auth);
    // Runs the account email through the change handler, so Send starts enabled when that email
    // passes validation.
    dlg->onEmailChanged(auth->email());
}

void tst_SendReport::cleanup()
{
    dlg.reset();
}

void tst_SendReport::fill(const QString& name, const QString& subject, const QString& text)
{
    child<QLineEdit>("leName")->setText(name);
    child<QLineEdit>("leSubject")->setText(subject);
    child<QPlainTextEdit>("ptMessage")->setPlainText(text);
}

QUrlQuery tst_SendReport::lastForm() const
{
    // Decodes the newest request body as a URL-encoded form; with no request yet the query is
    // empty, so every lookup gives an empty string.
    const QList<StandInRequest> received = bench->service->requests();
    return received.isEmpty() ? QUrlQuery() : QUrlQuery(QString::fromLatin1(received.last().body));
}

void tst_SendReport::emailPattern_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("accepted");

    // Surrounding blanks are accepted, but a blank inside the address or a one-letter top level is
    // refused.
    QTest::newRow("plain") << "user@example.com" << true;
    QTest::newRow("plus in the local part") << "a+b@x.org" << true;
    QTest::newRow("blanks around") << "  user@example.com " << true;
    QTest::newRow("one-letter domain") << "user@example.c" << false;
    QTest::newRow("internationalised top level") << "user@example.xn--p1ai" << true;
    QTest::newRow("no at") << "user.example.com" << false;
    QTest::newRow("blank inside") << "us er@example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SendReport::emailPattern()
{
    QFETCH(QString, email);
    QFETCH(bool, accepted);

    dlg->onEmailChanged(email);
    QCOMPARE(dlg->validateEmail(), accepted);
    // Send and Retry are enabled or disabled together, following the validation result.
    QCOMPARE(child<QPushButton>("btnSend")->isEnabled(), accepted);
    QCOMPARE(child<QPushButton>("btnRetry")->isEnabled(), accepted);
}

void tst_SendReport::serialArrivingLater()
{
    // Without a serial, Send stays disabled even for a valid email. Setting the serial alone
    // doesn't change that; only the next send() enables it.
    auth->setSerial(QString());
    dlg->onEmailChanged("user@example.com");
    QVERIFY(!child<QPushButton>("btnSend")->isEnabled());
    auth->setSerial("SER-2");
    QVERIFY(!child<QPushButton>("btnSend")->isEnabled());
    dlg->send("report");
    QVERIFY(child<QPushButton>("btnSend")->isEnabled());
}

void tst_SendReport::emptyFieldsAtSend()
{
    // Opening on an empty form puts in a default subject and starts every field with isNotEmpty
    // true, so nothing is flagged before a send is tried.
    dlg->send("report");
    QCOMPARE(child<QLineEdit>("leSubject")->text(), QStringLiteral("Connectivity report"));
    for (const char* name : {"leName", "leSubject", "ptMessage"})
        QCOMPARE(child<QWidget>(name)->property("isNotEmpty").toBool(), true);
    // Typing does not change the flag; it is evaluated at Send.
    QTest::keyClicks(child<QLineEdit>("leName"), "  ");
    QCOMPARE(child<QWidget>("leName")->property("isNotEmpty").toBool(), true);
    // At Send, the two blanks in the name count as empty, along with the cleared subject and the
    // empty message.
    child<QLineEdit>("leSubject")->clear();
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    for (const char* name : {"leName", "leSubject", "ptMessage"})
        QCOMPARE(child<QWidget>(name)->property("isNotEmpty").toBool(), false);
    // The email field carries no isNotEmpty property at all.
    QVERIFY(!child<QWidget>("leEmail")->property("isNotEmpty").isValid());
    // Focus goes to the first empty field, and the dialog stays on the form.
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("leName"));
    QCOMPARE(page(), 0);

    // With only the subject empty, focus moves to it and no request reaches the service.
    fill("Ann", "", "text");
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("leSubject"));
    QVERIFY(bench->service->requests().isEmpty());
}

void tst_SendReport::openingAgain()
{
    // A second send() keeps name and subject, clears the message and goes back to the form.
    dlg->send("first");
    fill("Ann", "Mine", "text");
    QCOMPARE(child<QLineEdit>("leName")->maxLength(), 50);
    dlg->send("second");
    QCOMPARE(child<QLineEdit>("leName")->text(), QStringLiteral("Ann"));
    QCOMPARE(child<QLineEdit>("leSubject")->text(), QStringLiteral("Mine"));
    QCOMPARE(child<QPlainTextEdit>("ptMessage")->toPlainText(), QString());
    QCOMPARE(page(), 0);
}

void tst_SendReport::progressWithoutTotal()
{
    auto* bar = child<QProgressBar>("progressBar");
    // The bar shows done*100/total truncated: 50 of 200 gives 25 and 2 of 3 gives 66. A zero or
    // negative total leaves the bar as it was.
    dlg->onSendReportProgress(50, 200);
    QCOMPARE(bar->value(), 25);
    dlg->onSendReportProgress(90, 0);
    dlg->onSendReportProgress(90, -1);
    QCOMPARE(bar->value(), 25);
    dlg->onSendReportProgress(2, 3);
    QCOMPARE(bar->value(), 66);
}

void tst_SendReport::completion_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("error");

    // Each row pairs a service answer with the page it leads to and the error label text; a
    // failure's message becomes that text.
    QTest::newRow("sent") << QByteArray("<response><result><status>success</status></result></response>") << 2 << "";
    QTest::newRow("refused") << QByteArray(
        "<response><result><status>failure</status><message>Too many reports</message></result></response>")
                             << 3 << "Too many reports";
}

void tst_SendReport::completion()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, page);
    QFETCH(QString, error);

    // The answer is queued before sending so that the sendreport POST receives it.
    bench->service->reply(StandInReply("POST", HttpCommand::MobilePath).act("sendreport").xml(reply));
    dlg->send("the report");
    fill("Ann", "Help", "It broke");
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    // Clicking Send switches to the sending page at once, before any answer.
    QCOMPARE(this->page(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(this->page(), page, 20000);
    QCOMPARE(child<QLabel>("lbSendError")->text(), error);
    const QUrlQuery form = lastForm();
    QCOMPARE(form.queryItemValue("act"), QStringLiteral("sendreport"));
    // The report text sent is the one passed to send(), not text typed into a field.
    QCOMPARE(form.queryItemValue("request_text", QUrl::FullyDecoded), QStringLiteral("the report"));
    QCOMPARE(form.queryItemValue("name"), QStringLiteral("Ann"));
    QCOMPARE(form.queryItemValue("user_subject"), QStringLiteral("Help"));
    QCOMPARE(form.queryItemValue("serial"), QStringLiteral("SER-1"));
    // The raw body is checked because a '+' in the email must be percent-encoded; a bare '+' in a
    // form decodes as a space.
    const QByteArray body = bench->service->requests().last().body;
    QVERIFY2(body.contains("request_email=a%2Bb"), body.constData());
}

void tst_SendReport::noNetwork()
{
    // A port nothing listens on: every attempt is refused, and the command
    // gives up after its own retries.
    HttpAccess nowhere(QStringLiteral("https://127.0.0.1:9"));
    // Rewires the same dialog to an access point that lives only in this test. The 120-second wait
    // below leaves room for the command's retries.
    dlg->init(QSharedPointer<HttpAccess>(&nowhere, [](HttpAccess*) {}), auth);
    dlg->send("the report");
    fill("Ann", "Help", "It broke");
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page(), 3, 120000);
    QCOMPARE(child<QLabel>("lbSendError")->text(), QStringLiteral("Failed to communicate with server"));
}

void tst_SendReport::cancelWhileSending()
{
    // The service holds its answer back, so the command is still running when Cancel is clicked.
    bench->service->reply(StandInReply("POST", HttpCommand::MobilePath).act("sendreport").stall());
    dlg->send("the report");
    fill("Ann", "Help", "It broke");
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    // Waits until the request has reached the service, so the command is known to be in flight.
    QTRY_COMPARE_WITH_TIMEOUT(bench->service->requests().size(), 1, 20000);
    // QPointer becomes null when the command is deleted, which lets the next checks see that
    // Cancel removed it.
    QPointer<SendReportCommand> running = dlg->findChild<SendReportCommand*>();
    QVERIFY(running);
    QTest::mouseClick(child<QPushButton>("btnCancelSend"), Qt::LeftButton);
    QVERIFY(!running);
    QVERIFY(!dlg->isVisible());
    // An answer that would have come now finds no command to complete.
    dlg->onSendReportCommandCompleted(true);
    // A late completion leaves the dialog on the sending page.
    QCOMPARE(page(), 1);
}

void tst_SendReport::tryAgain()
{
    // times(1) limits the failure to the first sendreport; the retry below is expected to reach
    // the sent page.
    bench->service->reply(
        StandInReply("POST", HttpCommand::MobilePath)
            .act("sendreport")
            .xml("<response><result><status>failure</status><message>Busy</message></result></response>")
            .times(1));
    dlg->send("the report");
    fill("Ann", "Help", "It broke");
    QTest::mouseClick(child<QPushButton>("btnSend"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page(), 3, 20000);
    child<QLineEdit>("leSubject")->setText("Help again");
    // Retry sends again with the fields as they are now: the edited subject goes out with the
    // report text first given to send().
    QTest::mouseClick(child<QPushButton>("btnRetry"), Qt::LeftButton);
    QCOMPARE(page(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(page(), 2, 20000);
    QCOMPARE(bench->service->requests().size(), 2);
    QCOMPARE(lastForm().queryItemValue("user_subject"), QStringLiteral("Help again"));
    QCOMPARE(lastForm().queryItemValue("request_text"), QStringLiteral("the report"));
}

QTEST_MAIN(tst_SendReport)
#include "tst_SendReport.moc"
