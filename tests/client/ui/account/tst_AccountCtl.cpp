// The account controller against the stand-in service: what it asks, what it
// opens on the desktop, what it logs, and what it tells the password dialog.
#include "client/ui/account/AccountCtl.h"
#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/CommandBench.h"
#include "tests/client/ui/DesktopRecorder.h"
#include "tests/client/ui/UiTestKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>

namespace {

// Path of the service endpoint that every command in these tests calls; the replies are told apart
// by their act.
const QString Mobile = "/mobile/licMobile";

// Builds one XML element with the value HTML-escaped, so a URL or token containing & or < keeps
// the reply well formed. For example, "a+b&c#d" becomes <token>a+b&amp;c#d</token>.
QByteArray element(const char* name, const QString& value)
{
    return QByteArray("<") + name + ">" + value.toHtmlEscaped().toUtf8() + "</" + name + ">";
}

// A complete profile reply: only the status and code vary. The device limit 5 and the existing
// count 2 are fixed, and the device list is empty.
QByteArray profileReply(const QByteArray& status, int code)
{
    return "<response><result><status>" + status + "</status><code>" + QByteArray::number(code)
        + "</code><statusmsg>Profile</statusmsg><lictype>Premium</lictype><tariff_name>Premium year</tariff_name>"
          "<account_type>1</account_type><not_before>2024-01-01 00:00:00</not_before>"
          "<not_after>2030-12-31 23:59:59</not_after><total_days>365</total_days><left_days>20</left_days>"
          "<days_before_start>0</days_before_start><existing_device_count>2</existing_device_count>"
          "<user_device_limit>5</user_device_limit><devlist/></result></response>";
}

} // namespace

class tst_AccountCtl : public QObject
{
    Q_OBJECT

private slots:
    // One bench and service serve the whole run. The service must be running before the HttpAccess
    // is pointed at its URL.
    void initTestCase()
    {
        UiTestKit::prepare();
        bench = std::make_unique<CommandBench>();
        service = bench->service.get();
        QVERIFY(service->isRunning());
        access = QSharedPointer<HttpAccess>::create(service->url());
    }
    void init()
    {
        service->reset();
        desktop.opened.clear();
        data = QSharedPointer<ClientAuthData>::create();
        CommandBench::fillAccount(*data);
        ctl = std::make_unique<AccountCtl>();
        ctl->init(access, data);
    }
    // The controller is destroyed first, then whatever the service recorded as violations during
    // the test must be empty.
    void cleanup()
    {
        ctl.reset();
        QCOMPARE(service->violations(), QStringList());
    }

    // Columns: the page index, the url and token the service returns, the exact encoded address
    // expected on the desktop (empty means nothing opens), and the menu_item the request must
    // carry. Page 0 sends no menu_item, 1 sends manage_devices, 2 sends change_password, and 7
    // sends none. A url with its own query keeps it, with token and menu_item appended. An http,
    // empty or file url opens nothing.
    void pageAddresses_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("menuItemSent");

        const QString pages = "https://account.example.org/devices";
        QTest::newRow("account page") << 0 << pages << "TKN-1" << pages + "?token=TKN-1"
                                      << "";
        QTest::newRow("device page") << 1 << pages << "TKN-1" << pages + "?token=TKN-1&menu_item=manage_devices"
                                     << "manage_devices";
        QTest::newRow("password page") << 2 << pages << "TKN-1" << pages + "?token=TKN-1&menu_item=change_password"
                                       << "change_password";
        QTest::newRow("token of delimiters")
            << 1 << pages << "a+b&c#d" << pages + "?token=a%2Bb%26c%23d&menu_item=manage_devices"
            << "manage_devices";
        QTest::newRow("url with a query") << 1 << pages + "?lang=de&x=a%26b"
                                          << "TKN-1" << pages + "?lang=de&x=a%26b&token=TKN-1&menu_item=manage_devices"
                                          << "manage_devices";
        QTest::newRow("http url") << 0 << "http://account.example.org/devices"
                                  << "TKN-1"
                                  << ""
                                  << "";
        QTest::newRow("empty url") << 0 << ""
                                   << "TKN-1"
                                   << ""
                                   << "";
        QTest::newRow("other scheme") << 0 << "file:///etc/passwd"
                                      << "TKN-1"
                                      << ""
                                      << "";
        QTest::newRow("unknown page") << 7 << pages << "TKN-1"
                                      << ""
                                      << "";
    }
    // The address reaches the desktop whole and encoded, only over https, and
    // the token never reaches the log.
    void pageAddresses()
    {
        QFETCH(int, page);
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, opened);
        QFETCH(QString, menuItemSent);
        // The url and token go through element so they arrive escaped.
        bench->reply("GET", Mobile, "get_device_control_page",
                     "<code>401</code>" + element("url", url) + element("token", token));
        // Captures log messages from here on, so the token can be searched for afterwards.
        MessageCapture log;
        ctl->openManagementPage(AccountCtl::ManagementPage(page));
        waitForCommands();

        const QList<StandInRequest> requests = service->requests();
        QCOMPARE(requests.size(), 1);
        // Reads menu_item from the single request's raw query; a missing key yields an empty
        // string, which matches the rows that expect "".
        QCOMPARE(QUrlQuery(QString::fromLatin1(requests[0].rawQuery())).queryItemValue("menu_item"), menuItemSent);
        QCOMPARE(desktop.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty()) {
            // The encoded form is compared whole, so both the percent-encoding (a+b&c#d becomes
            // a%2Bb%26c%23d) and the parameter order count. Decoding must then give back the
            // original token.
            QCOMPARE(QString::fromLatin1(desktop.opened[0].toEncoded()), opened);
            QCOMPARE(QUrlQuery(desktop.opened[0]).queryItemValue("token", QUrl::FullyDecoded), token);
        }
        const QString messages = log.messages().join('\n');
        QVERIFY(messages.contains("getManagementPageCallFinished, STATUS CODE:"));
        // The token must appear in no log message, neither raw nor percent-encoded; a failure
        // prints the messages.
        QVERIFY2(!messages.contains(token), qPrintable(messages));
        QVERIFY2(!messages.contains(QString::fromLatin1(QUrl::toPercentEncoding(token))), qPrintable(messages));
        // Page 7 must log exactly one critical message naming the index; any other address that is
        // not opened logs one warning.
        if (page == 7)
            QCOMPARE(log.messages(QtCriticalMsg)
                         .filter("urlIndex in getManagementPageCallFinished() cannot be matched: 7")
                         .size(),
                     1);
        else if (opened.isEmpty())
            QCOMPARE(log.messages(QtWarningMsg).filter("Management page not opened").size(), 1);
    }

    // A reply with code 11 must raise authenticationError, open nothing, and log the status once
    // as "AuthenticationError".
    void authenticationErrorOpensNothing()
    {
        bench->reply("GET", Mobile, "get_device_control_page",
                     "<code>11</code><url>https://account.example.org/</url><token>TKN-1</token>");
        QSignalSpy refused(ctl.get(), &AccountCtl::authenticationError);
        MessageCapture log;
        ctl->openDeviceManagementPage();
        // wait returns true once the signal arrives, giving up after 10 seconds; the commands are
        // then left to finish.
        QVERIFY(refused.wait(10000));
        waitForCommands();
        QCOMPARE(desktop.opened, QList<QUrl>());
        QCOMPARE(log.messages().filter("getManagementPageCallFinished, STATUS CODE: \"AuthenticationError\"").size(),
                 1);
    }

    // A reply that is not XML opens nothing and logs one execute error.
    void exchangeFailureOpensNothing()
    {
        service->reply(StandInReply("GET", Mobile).act("get_device_control_page").xml("not xml"));
        MessageCapture log;
        ctl->openDeviceManagementPage();
        waitForCommands();
        QCOMPARE(desktop.opened, QList<QUrl>());
        QCOMPARE(log.messages().filter("GetManagementPageCommand execute error:").size(), 1);
    }

    // A second request while the first is on its way replaces it: only the second page opens.
    void newPageRequestReplacesTheRunningOne()
    {
        MessageCapture log;
        // Both calls are made without waiting in between, so the second is issued while the first
        // is still on its way.
        ctl->openAccountManagementPage();
        ctl->openDeviceManagementPage();
        waitForCommands();
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(QUrlQuery(desktop.opened[0]).queryItemValue("menu_item"), QString("manage_devices"));
    }

    // A second refresh while the first is running sends nothing: one request and one
    // devicesNumberChanged carrying (5, 2). A third call, made after the first has finished, sends
    // a new request.
    void refreshDuringRefreshDoesNothing()
    {
        QSignalSpy counts(data.get(), &ClientAuthData::devicesNumberChanged);
        ctl->updateSubscriptionSlot();
        ctl->updateSubscriptionSlot();
        QVERIFY(counts.wait(10000));
        waitForCommands();
        QCOMPARE(service->requests().size(), 1);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.first(), QVariantList({5u, 2u}));

        ctl->updateSubscriptionSlot();
        QVERIFY(counts.wait(10000));
        QCOMPARE(service->requests().size(), 2);
    }

    // Columns: the profile status and code, whether a stored password is kept, whether the name
    // and counts are applied, and whether a subscription is set. "failure" with code 712 still
    // applies everything. Code 15 applies nothing. Without a password the name and counts apply,
    // but no subscription is set.
    void profileReplies_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("passwordValid");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("subscriptionSet");
        QTest::newRow("success") << QByteArray("success") << 701 << true << true << true;
        QTest::newRow("expired account") << QByteArray("failure") << 712 << true << true << true;
        QTest::newRow("success, no password") << QByteArray("success") << 701 << false << true << false;
        QTest::newRow("refused") << QByteArray("failure") << 15 << true << false << false;
    }
    void profileReplies()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, code);
        QFETCH(bool, passwordValid);
        QFETCH(bool, applied);
        QFETCH(bool, subscriptionSet);
        // Clears the stored password before the profile runs.
        if (!passwordValid)
            data->setPassword(QString());
        service->reply(StandInReply("GET", Mobile).act("profile").xml(profileReply(status, code)));
        QSignalSpy names(data.get(), &ClientAuthData::devNameChanged);
        QSignalSpy subscriptions(data.get(), &ClientAuthData::subscriptionChanged);
        QSignalSpy counts(data.get(), &ClientAuthData::devicesNumberChanged);
        MessageCapture log;
        ctl->runProfile();
        waitForCommands();
        QCOMPARE(names.count(), applied ? 1 : 0);
        QCOMPARE(counts.count(), applied ? 1 : 0);
        QCOMPARE(subscriptions.count(), subscriptionSet ? 1 : 0);
        // Only a reply that is not applied logs the "true false" line. An unparseable reply, in
        // the next test, logs "false false" instead.
        QCOMPARE(log.messages().filter("Profile command failed: true false").size(), applied ? 0 : 1);
    }

    // A reply that is not XML must leave the device name "My PC" set by fillAccount.
    void profileExchangeFailureChangesNothing()
    {
        service->reply(StandInReply("GET", Mobile).act("profile").xml("not xml"));
        QSignalSpy names(data.get(), &ClientAuthData::devNameChanged);
        MessageCapture log;
        ctl->runProfile();
        waitForCommands();
        QCOMPARE(names.count(), 0);
        QCOMPARE(data->devName(), QString("My PC"));
        QCOMPARE(log.messages().filter("Profile command failed: false false").size(), 1);
    }

    // Columns: the reply, then the success flag and text passpasswordResetFinished must carry.
    // With no exchange the text is empty.
    void passwordReset_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        QTest::newRow("done") << QByteArray("<response><result><status>success</status>"
                                            "<statusmsg>Mail sent</statusmsg></result></response>")
                              << true << "Mail sent";
        QTest::newRow("refused") << QByteArray("<response><result><status>failure</status>"
                                               "<statusmsg>No such user</statusmsg></result></response>")
                                 << false << "No such user";
        QTest::newRow("no exchange") << QByteArray("not xml") << false << "";
    }
    void passwordReset()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, text);
        service->reply(StandInReply("GET", Mobile).act("reset_password").xml(reply));
        QSignalSpy finished(ctl.get(), &AccountCtl::passwordResetFinished);
        MessageCapture log;
        ctl->resetPassword();
        QVERIFY(finished.wait(10000));
        // The first emission's arguments in order, the flag and then the text.
        QCOMPARE(finished.first(), QVariantList({success, text}));
        QCOMPARE(service->requests().first().act, QString("reset_password"));
    }

    // Columns: the replies to encrypt_password and change_password, the dialog page expected (1
    // after a failed exchange, otherwise 0), the status text, the stored password afterwards and
    // the number of requests. The one encrypt reply answers both encryption requests, which is why
    // both encrypted values are ENC. Only a completed change stores ENC. A refused or failed
    // validation stops after one request.
    void passwordChange_data()
    {
        QTest::addColumn<QByteArray>("encryptReply");
        QTest::addColumn<QByteArray>("changeReply");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<int>("requests");

        const QByteArray encrypted = "<response><result><status>success</status>"
                                     "<encrypted_password>ENC</encrypted_password></result></response>";
        const QByteArray refused = "<response><result><status>failure</status><code>2011</code>"
                                   "<statusmsg>Password is incorrect</statusmsg></result></response>";
        const QByteArray changed = "<response><result><status>success</status><code>2010</code>"
                                   "<statusmsg>Password changed</statusmsg></result></response>";
        QTest::newRow("changed") << encrypted << changed << 0 << "Password changed"
                                 << "ENC" << 3;
        QTest::newRow("change refused") << encrypted << refused << 0 << "Password is incorrect"
                                        << "Enc+Pw%41" << 3;
        QTest::newRow("change without exchange")
            << encrypted << QByteArray("not xml") << 1 << "Failed to connect to server, please try again"
            << "Enc+Pw%41" << 3;
        QTest::newRow("validation refused") << refused << QByteArray() << 0 << "Password is incorrect"
                                            << "Enc+Pw%41" << 1;
        QTest::newRow("validation without exchange")
            << QByteArray("not xml") << QByteArray() << 1 << "Failed to connect to server, please try again"
            << "Enc+Pw%41" << 1;
    }
    // The chain as the dialog shows it and as the account data keeps it.
    void passwordChange()
    {
        QFETCH(QByteArray, encryptReply);
        QFETCH(QByteArray, changeReply);
        QFETCH(int, page);
        QFETCH(QString, status);
        QFETCH(QString, storedPassword);
        QFETCH(int, requests);
        service->reply(StandInReply("GET", Mobile).act("encrypt_password").xml(encryptReply));
        service->reply(StandInReply("GET", Mobile).act("change_password").xml(changeReply));

        ctl->showChangePassword();
        // The dialog belongs to the controller; showChangePassword has just shown it.
        ChangePassword* dialog = ctl->changePasswordDialog();
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(dialog->findChild<QLineEdit*>("oldPasswordEdit"), "old secret");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("newPasswordEdit"), "new secret");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("newPasswordConfirmEdit"), "new secret");
        MessageCapture log;
        QTest::mouseClick(dialog->findChild<QPushButton*>("changePasswordButton"), Qt::LeftButton);
        // Processing starts at the click itself. It is then polled for up to 20 seconds until the
        // chain ends.
        QVERIFY(dialog->isProcessing());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isProcessing(), 20000);

        QCOMPARE(dialog->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), page);
        QCOMPARE(dialog->findChild<QLabel*>("lbPassResetStatus")->text(), status);
        QCOMPARE(data->password(), storedPassword);
        const QList<StandInRequest> sent = service->requests();
        QCOMPARE(sent.size(), requests);
        // FullyDecoded undoes whatever percent-encoding the client used, so the values compare as
        // typed.
        const auto value = [&sent](int i, const char* key) {
            return QUrlQuery(QString::fromLatin1(sent[i].rawQuery())).queryItemValue(key, QUrl::FullyDecoded);
        };
        // The first request validates the old password with the account email. The second encrypts
        // the new password, and the third sends both encrypted values.
        QCOMPARE(value(0, "password"), QString("old secret"));
        QCOMPARE(value(0, "email"), QString("a+b@x.org"));
        if (requests == 3) {
            QCOMPARE(value(1, "password"), QString("new secret"));
            QCOMPARE(sent[2].act, QString("change_password"));
            QCOMPARE(value(2, "encrypted_password"), QString("ENC"));
            QCOMPARE(value(2, "encrypted_new_password"), QString("ENC"));
        }
        // No part of either typed password may reach the log.
        QVERIFY(!log.messages().join('\n').contains("secret"));
    }

private:
    // Running commands are children of the controller, so an empty list means every command has
    // finished and been deleted.
    bool hasCommands() const { return !ctl->findChildren<HttpCommand*>().isEmpty(); }
    // Every command of the controller has had its answer and is gone.
    void waitForCommands() { QTRY_VERIFY_WITH_TIMEOUT(!hasCommands(), 20000); }

    std::unique_ptr<CommandBench> bench;
    StandInService* service = nullptr;
    QSharedPointer<HttpAccess> access;
    QSharedPointer<ClientAuthData> data;
    std::unique_ptr<AccountCtl> ctl;
    // Records each address the code hands to the desktop instead of opening it.
    DesktopRecorder desktop;
};

// Runs the private slots in order; the .moc include serves the Q_OBJECT class declared in this
// file.
QTEST_MAIN(tst_AccountCtl)
#include "tst_AccountCtl.moc"
