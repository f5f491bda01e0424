// The account window following the shared account data, as the user reads it.
#include "client/api/account/MeteredSubscription.h"
#include "client/api/account/UnlimitedSubscription.h"
#include "client/api/Clock.h"
#include "client/ui/account/Account.h"
#include "tests/client/ui/UiTestKit.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// Fixed instant, UTC noon. Every subscription date in this file is counted from it, and
// initTestCase pins the client clock to it, so spans such as "ends in 30 days" come out the same
// on every run.
const QDateTime Now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Builds an unlimited subscription that started 300 days before Now and ends daysToEnd days after
// it. leftDays is passed on its own, so a row can pair 500 days left with an end 500 days off, or
// 0 days left with an end two days past.
SubscriptionPointer unlimited(float leftDays, int daysToEnd = 30, const QString& name = "Premium year")
{
    return SubscriptionPointer(
        new UnlimitedSubscription(name, "Premium", Now.addDays(-300), Now.addDays(daysToEnd), 365, leftDays, 0));
}

// Metered subscription whose first name is empty, with the byte figures 300 * 1024 * 1024 and 1024
// * 1024 * 1024. Because the name is empty, the rows below expect the second text, "Pay as you
// go", on the account label.
SubscriptionPointer metered()
{
    return SubscriptionPointer(new MeteredSubscription("", "Pay as you go", 300 * 1024 * 1024, 1024 * 1024 * 1024));
}

} // namespace

class tst_Account : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test. The short title set here is the prefix of "Ozmira - Account"
    // expected in waitsForData. The clock is pinned before any window exists, so every window
    // reads Now.
    void initTestCase()
    {
        UiTestKit::prepare();
        OZDialog::windowTitleShort_ = "Ozmira";
        Clock::pin(Now);
    }
    // Each test gets new, empty account data and a new window bound to it before any setter runs,
    // so the changes a test makes reach only its own window.
    void init()
    {
        data = QSharedPointer<ClientAuthData>::create();
        window = std::make_unique<Account>();
        window->init(data);
    }
    // Releases the window before the test's share of the data, so no window is left bound to data
    // that is being dropped.
    void cleanup()
    {
        window.reset();
        data.reset();
    }

    // The state init leaves behind, with no data set: the title and all five value labels show the
    // waiting text.
    void waitsForData()
    {
        QCOMPARE(window->windowTitle(), QString("Ozmira - Account"));
        for (const char* name : {"lbAccount", "email", "deviceName", "devicesAuthNumber", "devicesRegNumber"})
            QCOMPARE(label(name)->text(), QString("Identifying"));
    }

    // Device limits around the threshold. 999 is printed as a number, 1000 and anything above as
    // "Unlimited", and 0 as "0". 4000000000 only fits because the column is uint.
    void devicesNumber_data()
    {
        QTest::addColumn<uint>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0u << "0";
        QTest::newRow("999") << 999u << "999";
        QTest::newRow("1000") << 1000u << "Unlimited";
        QTest::newRow("above") << 4000000000u << "Unlimited";
    }
    void devicesNumber()
    {
        QFETCH(uint, limit);
        QFETCH(QString, shown);
        // The second argument, 7, is the registered count. Every row expects it printed as given,
        // whatever the limit.
        data->setDevicesNumber(limit, 7);
        QCOMPARE(label("devicesAuthNumber")->text(), shown);
        QCOMPARE(label("devicesRegNumber")->text(), QString("7"));
    }

    // A line break follows the 36th character when no blank comes before it: 40 unbroken
    // characters give 36, a break, then 4; 80 give 36, 36, then 8. A blank or a no-break space
    // starts the count again. The emoji is one code point but two UTF-16 units. In "emoji at the
    // boundary", 35 a's plus the emoji make 36, so the break follows the emoji and the pair stays
    // whole. In "emoji across the boundary", 36 a's push the emoji to the next line.
    void deviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString a36(36, 'a'), b4(4, 'b');
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("36 characters") << a36 << a36;
        QTest::newRow("40 without a blank") << a36 + b4 << a36 + "\n" + b4;
        QTest::newRow("80 without a blank") << a36 + a36 + b4 + b4 << a36 + "\n" + a36 + "\n" + b4 + b4;
        QTest::newRow("blank at 20, 40 long")
            << QString(20, 'a') + " " + QString(19, 'b') << QString(20, 'a') + " " + QString(19, 'b');
        // From the blank at 20 on, the 36th position after it takes the break.
        QTest::newRow("blank at 20, 60 long") << QString(20, 'a') + " " + QString(39, 'b')
                                              << QString(20, 'a') + " " + QString(35, 'b') + "\n" + QString(4, 'b');
        QTest::newRow("no-break space counts")
            << QString(20, 'a') + QChar(0xA0) + QString(19, 'b') << QString(20, 'a') + QChar(0xA0) + QString(19, 'b');
        QTest::newRow("emoji at the boundary")
            << QString(35, 'a') + emoji + "bcd" << QString(35, 'a') + emoji + "\nbcd";
        QTest::newRow("emoji across the boundary") << QString(36, 'a') + emoji << a36 + "\n" + emoji;
        QTest::newRow("markup stays text") << "<b>Desk</b>"
                                           << "<b>Desk</b>";
    }
    // Checks the text format as well as the text, so "<b>Desk</b>" must show its tags literally.
    void deviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        data->setDevName(name);
        QCOMPARE(label("deviceName")->text(), shown);
        QCOMPARE(label("deviceName")->textFormat(), Qt::PlainText);
    }

    // An address containing a tag must come back unchanged and in plain-text format, so the tag is
    // shown and not rendered.
    void emailIsPlainText()
    {
        data->setEmail("<img src=x>@example.org");
        QCOMPARE(label("email")->text(), QString("<img src=x>@example.org"));
        QCOMPARE(label("email")->textFormat(), Qt::PlainText);
    }

    // Columns: the account label text, whether the expiry label is visible, and the objectName of
    // the action panel (empty means the stack is hidden). Then the expiry alignment (-1 skips that
    // check) and the form row count (5 with the devices-authorized row, 4 without). Across the
    // rows, 500 days to the end hides the expiry, an expired subscription shows the renewal panel
    // with left-aligned expiry, and metered shows the top-up panel.
    void subscriptionLook_data()
    {
        QTest::addColumn<SubscriptionPointer>("subscription");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("expiryShown");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("rows");
        // Alignment is compared as an int because it is a combination of flags: left plus vertical
        // centre.
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("unlimited, running")
            << unlimited(30) << "Premium year" << true << "" << int(Qt::AlignCenter) << 5;
        QTest::newRow("unlimited, far end")
            << unlimited(500, 500) << "Premium year" << false << "" << int(Qt::AlignCenter) << 5;
        QTest::newRow("unlimited, no name")
            << unlimited(30, 30, "") << "Premium" << true << "" << int(Qt::AlignCenter) << 5;
        QTest::newRow("unlimited, expired")
            << unlimited(0, -2) << "Premium year" << true << "subsExpiredPanel" << left << 5;
        QTest::newRow("metered") << metered() << "Pay as you go" << true << "paygPanel" << -1 << 4;
    }
    void subscriptionLook()
    {
        QFETCH(SubscriptionPointer, subscription);
        QFETCH(QString, account);
        QFETCH(bool, expiryShown);
        QFETCH(QString, actions);
        QFETCH(int, alignment);
        QFETCH(int, rows);
        // The window is shown first, because Qt reports a child as visible only when its window is
        // shown as well.
        window->display();
        data->setSubscription(subscription);
        QCOMPARE(label("lbAccount")->text(), account);
        QCOMPARE(label("lbExpiration")->isVisible(), expiryShown);
        auto* stack = window->findChild<QStackedWidget*>("actionButtonsStack");
        QCOMPARE(stack->isVisible(), !actions.isEmpty());
        if (!actions.isEmpty())
            QCOMPARE(stack->currentWidget()->objectName(), actions);
        if (alignment >= 0)
            QCOMPARE(int(label("lbExpiration")->alignment()), alignment);
        // The devices-authorized label must be visible exactly when the form has five rows.
        QCOMPARE(form()->rowCount(), rows);
        QCOMPARE(label("devicesAuth")->isVisible(), rows == 5);
    }

    // The "Devices authorized" row leaves for a metered subscription and comes
    // back as the fourth row, once, however often a subscription is applied.
    void devicesAuthorizedRowComesBackOnce()
    {
        window->display();
        // The sequence includes two repeats of the same type and an expired unlimited
        // subscription. A row that was removed twice or added twice would change the count or the
        // order checked below.
        const QList<SubscriptionPointer> sequence{unlimited(30), unlimited(30), metered(),        metered(),
                                                  unlimited(30), metered(),     unlimited(0, -2), unlimited(30)};
        for (const SubscriptionPointer& subscription : sequence) {
            data->setSubscription(subscription);
            // Expects five rows for any unlimited subscription, running or expired, and four
            // otherwise.
            const bool counted = subscription->type() == UnlimitedSubscription::Type;
            QCOMPARE(form()->rowCount(), counted ? 5 : 4);
            if (counted) {
                // Index 3 is the fourth row and must hold the authorized label and its number; the
                // registered row follows at index 4.
                QCOMPARE(form()->itemAt(3, QFormLayout::LabelRole)->widget(), label("devicesAuth"));
                QCOMPARE(form()->itemAt(3, QFormLayout::FieldRole)->widget(), label("devicesAuthNumber"));
                QCOMPARE(form()->itemAt(4, QFormLayout::LabelRole)->widget(), label("devicesReg"));
            }
        }
    }

    // Each display() emits updateSubscription once, even when the window is already open and after
    // a close, so the count goes 1, 2, 3.
    void everyOpeningRefreshes()
    {
        QSignalSpy refresh(window.get(), &Account::updateSubscription);
        window->display();
        QCOMPARE(refresh.count(), 1);
        window->display();
        QCOMPARE(refresh.count(), 2);
        window->close();
        window->display();
        QCOMPARE(refresh.count(), 3);
    }

    // The valid subscription is applied first so the window is open with content; the empty
    // pointer must then close it.
    void nullSubscriptionCloses()
    {
        window->display();
        data->setSubscription(unlimited(30));
        QVERIFY(window->isVisible());
        data->setSubscription(SubscriptionPointer());
        QVERIFY(!window->isVisible());
    }

    // A metered subscription with -1 figures is ignored. The window keeps the waiting text and all
    // five rows, not the four-row metered layout.
    void invalidSubscriptionShowsNothing()
    {
        data->setSubscription(SubscriptionPointer(new MeteredSubscription("Broken", "Pay", -1, -1)));
        QCOMPARE(label("lbAccount")->text(), QString("Identifying"));
        QCOMPARE(form()->rowCount(), 5);
    }

    // Pairs each button's objectName with the signal one click must emit. Both the top-up and the
    // renewal buttons emit buy().
    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("top up") << "btnTopUpNow" << QByteArray(SIGNAL(buy()));
        QTest::newRow("renew") << "btnSubscriptionExpired" << QByteArray(SIGNAL(buy()));
        QTest::newRow("password") << "btnChngPasswd" << QByteArray(SIGNAL(showChangePasswd()));
        QTest::newRow("management") << "btnAdminPage" << QByteArray(SIGNAL(openAccountManagementPage()));
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        // The spy is built from the signature string, so one test body serves all four rows.
        QSignalSpy spy(window.get(), signal.constData());
        window->findChild<QPushButton*>(button)->click();
        QCOMPARE(spy.count(), 1);
    }

    void closeButtonCloses()
    {
        window->display();
        window->findChild<QPushButton*>("close")->click();
        QVERIFY(!window->isVisible());
    }

private:
    // Both helpers find children by objectName; findChild returns null when no child has that
    // name.
    QLabel* label(const char* name) const { return window->findChild<QLabel*>(name); }
    QFormLayout* form() const { return window->findChild<QFormLayout*>("accountLayout"); }

    // Shared with the window, which is given this pointer in init.
    QSharedPointer<ClientAuthData> data;
    // Owned here, so each test's window is destroyed in cleanup.
    std::unique_ptr<Account> window;
};

// QTEST_MAIN creates the application and runs the private slots. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_Account)
#include "tst_Account.moc"
