// The usage dialog against the stand-in service: the request it sends, the
// table, the averages and the live traffic texts, under a fixed clock.
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/UsageCommand.h"
#include "client/api/Clock.h"
#include "client/ui/usage/Usage.h"
#include "client/ui/usage/UsageGraph.h"
#include "tests/client/api/CommandBench.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/client/ui/UsageReply.h"
#include "tests/support/QtWarningsFail.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

using Row = UsageReply::Row;

// n sessions of one hour each, an hour apart, ending before noon today.
QList<Row> todaysSessions(int n, const QString& traffic = "2")
{
    // Session i starts at (i + 1):00 and lasts 3600 s, so with n = 3 the starts are 01:00, 02:00
    // and 03:00, and every session ends before the noon clock that init pins.
    QList<Row> rows;
    for (int i = 0; i < n; ++i)
        rows << Row{QStringLiteral("2026-06-10T%1:00:00").arg(i + 1, 2, 10, QLatin1Char('0')), "3600", traffic};
    return rows;
}

// A cell with no item reads as an empty string, so the list still has one entry per row.
QStringList columnTexts(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Every column is expected to have a header item, since the result of horizontalHeaderItem is used
// without a null check.
QStringList headerTexts(const QTableWidget* table)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->horizontalHeaderItem(column)->text();
    return texts;
}

} // namespace

// Each test gets a fresh Usage dialog from init and a service reset to no requests and no replies,
// with the clock pinned at noon on 10 June 2026.
class tst_Usage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local time is fixed before any date text is built, so the expected local texts such as
        // "2026-06-09 00:30:00" hold on any machine.
        UsageReply::useBerlinTime();
        UiTestKit::prepare();
        // The bench and its service live for the whole run; if the service is not running, no test
        // can get a reply.
        bench = std::make_unique<CommandBench>();
        QVERIFY(bench->service->isRunning());
        CommandBench::fillAccount(account);
        access = QSharedPointer<HttpAccess>::create(bench->service->url());
        // Sets the short window title, which the window title check in emptyRangeHidesTheTable
        // expects as its prefix.
        OZDialog::windowTitleShort_ = "Ozmira";
    }
    void init()
    {
        // Clears the replies and recorded requests of earlier tests; twoDisplaysSendOneRequest
        // counts requests and relies on this.
        bench->service->reset();
        Clock::pin(QDateTime(QDate(2026, 6, 10), QTime(12, 0)));
        usage = std::make_unique<Usage>();
        // The account is a member of the test, so the shared pointer gets a deleter that does
        // nothing and never frees it.
        usage->init(access, QSharedPointer<ClientAuthData>(&account, [](ClientAuthData*) {}));
        // Looked up by object name; the same pointer is used until the next init replaces the
        // dialog.
        table = usage->findChild<QTableWidget*>("twSessions");
    }
    void cleanup()
    {
        // The dialog goes before the clock is unpinned, so it never runs against the real clock.
        usage.reset();
        Clock::pin(QDateTime());
        QVERIFY2(bench->service->violations().isEmpty(), qPrintable(bench->service->violations().join('\n')));
    }

    void emptyRangeHidesTheTable()
    {
        // At +02:00, Berlin's summer offset, the local text stays 10:00. The session is from
        // yesterday, so the default filter leaves it out and the average is 0.0.
        replyWith({Row{"2026-06-09T10:00:00+02:00", "600", "4"}});
        QVERIFY(displayAndWait());
        QVERIFY(table->isHidden());
        QCOMPARE(label("lbAverage"), QString("Average: 0.0 MB"));
        QCOMPARE(usage->windowTitle(), QString("Ozmira - Usage"));

        // The seven-day filter takes in yesterday, so the session shows and the average becomes
        // its 4 MB.
        clickFilter("btnDays7");
        QVERIFY(!table->isHidden());
        QCOMPARE(columnTexts(table, 0), QStringList{"2026-06-09 10:00:00"});
        QCOMPARE(label("lbAverage"), QString("Average: 4.0 MB"));
    }

    void atMostFiveRowsShow_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::newRow("five") << 5;
        QTest::newRow("six") << 6;
    }
    void atMostFiveRowsShow()
    {
        QFETCH(int, sessions);
        replyWith(todaysSessions(sessions));
        usage->show();
        QVERIFY(displayAndWait());
        QCOMPARE(table->rowCount(), sessions);
        // The first row holds the newest session: with six sessions it is the one starting at
        // 06:00.
        QCOMPARE(columnTexts(table, 0).first(), QStringLiteral("2026-06-10 %1:00:00").arg(sessions, 2, 10, QChar('0')));
        // The viewport is capped at five rows: six sessions still give a height of 5 × the row
        // height.
        QCOMPARE(table->viewport()->height(), std::min(sessions, 5) * table->rowHeight(0));
        // Only above five rows does a vertical scroll bar take width; the date column gives up
        // that width so the three columns still fill the table.
        const int scrollBar = sessions > 5 ? table->verticalScrollBar()->sizeHint().width() : 0;
        QVERIFY(scrollBar > 0 || sessions <= 5);
        QCOMPARE(table->columnWidth(0), table->width() - table->columnWidth(1) - table->columnWidth(2) - scrollBar);
        // Every session carries 2 MB, so the average is 2.0 MB whatever the count.
        QCOMPARE(label("lbAverage"), QString("Average: 2.0 MB"));
    }

    void sessionTexts()
    {
        // 22:30 UTC on 8 June is 00:30 on 9 June in Berlin, 90000 s is 25 hours, and 12.345 MB is
        // shown with one decimal.
        replyWith({Row{"2026-06-08T22:30:00Z", "90000", "12.345", "1.25", "7"}});
        QVERIFY(displayAndWait());
        clickFilter("btnDays7");
        // Local time; total hours for a session longer than a day.
        QCOMPARE(columnTexts(table, 0), QStringList{"2026-06-09 00:30:00"});
        QCOMPARE(columnTexts(table, 1), QStringList{"25:00:00"});
        QCOMPARE(columnTexts(table, 2), QStringList{"12.3 MB"});
    }

    void serviceColumnsStay()
    {
        replyWith({Row{"2026-06-10T08:00:00", "600", "3", "1.5", "7"}});
        QVERIFY(displayAndWait());
        // After the services list is updated, the last two reply fields fill the Compression
        // Savings and Ads Blocked columns.
        usage->updateServicesList({"10", "100000"});
        QCOMPARE(headerTexts(table),
                 (QStringList{"Date and Time", "Duration", "Traffic", "Compression Savings", "Ads Blocked"}));
        QCOMPARE(columnTexts(table, 3), QStringList{"1.5"});
        QCOMPARE(columnTexts(table, 4), QStringList{"7"});
        // The date column keeps 160 px: table, graph and dialog grow instead.
        QCOMPARE(table->columnWidth(0), 160);
        QVERIFY(table->minimumWidth() > 520);
        const auto* graph = usage->findChild<UsageGraph*>("wGraph");
        QCOMPARE(graph->minimumWidth(), table->minimumWidth());
        // The graph keeps the 520 × 240 shape: a table minimum width of 650 would give 240 × 650 /
        // 520 = 300.
        QCOMPARE(graph->minimumHeight(), 240 * table->minimumWidth() / 520);
        // Shorter or empty services lists do not drop the two added columns.
        usage->updateServicesList({"100000"});
        usage->updateServicesList({});
        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(headerTexts(table).at(3), QString("Compression Savings"));
    }

    void currentTraffic_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("figure");
        // Zero bytes hides the current-session widgets, but the labels still show "0.0".
        QTest::newRow("none") << quint64(0) << false << "0.0";
        QTest::newRow("1 240 000 bytes") << quint64(1240000) << true << "1.2";
        // Bytes are shown as MB with one decimal: 18446744073709551615 / 1e6 = 18446744073709.55…,
        // which rounds to "18446744073709.6". Likewise 1240000 gives "1.2".
        QTest::newRow("largest count") << std::numeric_limits<quint64>::max() << true << "18446744073709.6";
    }
    void currentTraffic()
    {
        QFETCH(quint64, bytes);
        QFETCH(bool, shown);
        QFETCH(QString, figure);
        usage->setTraffic(bytes, 0);
        for (const char* name : {"widgetCurrentSessionCaption", "line", "wgAmountEncrypted"})
            QCOMPARE(usage->findChild<QWidget*>(name)->isHidden(), !shown);
        // Both labels show the same figure.
        QCOMPARE(label("lbAmountEncrypted"), "Amount encrypted: " + figure + " MB");
        QCOMPARE(label("lbCurrentSession"), "Current session: " + figure + " MB");
    }

    void twoDisplaysSendOneRequest()
    {
        replyWith(todaysSessions(1));
        // The second display comes while the first request is still open. The test expects it to
        // send no second request.
        usage->display();
        usage->display();
        QSignalSpy done(usage->findChild<UsageCommand*>(), &HttpCommand::completed);
        QVERIFY(done.wait(10000));
        const QList<StandInRequest> requests = bench->service->requests();
        QCOMPARE(requests.size(), 1);
        // The one request asks for a span of 365 days.
        QVERIFY(requests.first().query.contains(qMakePair(QString("spanflag"), QString("days"))));
        QVERIFY(requests.first().query.contains(qMakePair(QString("span"), QString("365"))));
        // Once the reply is in, the next display asks again.
        QVERIFY(displayAndWait());
        QCOMPARE(bench->service->requests().size(), 2);
    }

    void failureLogsAndEmptiesTheList()
    {
        replyWith(todaysSessions(2));
        QVERIFY(displayAndWait());
        QCOMPARE(table->rowCount(), 2);
        // From now on, the service answers the usage call with a failure result.
        bench->service->reply(StandInReply("GET", "/mobile/licMobile")
                                  .act("usage")
                                  .xml("<response><result><status>failure</status><code>1402</code>"
                                       "<message>No usage</message></result></response>"));
        // The expected debug line must appear exactly as given; its text includes the service's
        // message "No usage".
        QTest::ignoreMessage(QtDebugMsg, "Usage command failed: true false No usage");
        QVERIFY(displayAndWait());
        // What was shown stays until the next filter change.
        QCOMPARE(table->rowCount(), 2);
        // A filter change rebuilds the table from the list the failure emptied, so no rows are
        // left and the table hides.
        clickFilter("btnDays1");
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(table->isHidden());
    }

    void hostileTrafficCountsAsZero()
    {
        QList<Row> current = todaysSessions(3);
        // Session 1 gets a negative figure and session 2 a NaN; session 3 keeps 2 MB.
        current[0].traffic = "-5";
        current[1].traffic = "nan";
        replyWith(current, {Row{"2026-06-10T09:00:00", "60", "1e308"}});
        // The expected warning counts two figures replaced by 0.
        QtWarningsFail::expect(QtWarningMsg, "Usage: traffic figures that are no sane number count as 0: 2");
        QVERIFY(displayAndWait());
        // Rows are newest first: session 3 (2 MB), then the NaN and the negative figure, each
        // shown as 0.
        QCOMPARE(columnTexts(table, 2), (QStringList{"2.0 MB", "0.0 MB", "0.0 MB"}));
        // (2 + 0 + 0) / 3 = 0.67, shown as 0.7.
        QCOMPARE(label("lbAverage"), QString("Average: 0.7 MB"));
        const auto* graph = usage->findChild<UsageGraph*>("wGraph");
        // The 1e308 all-devices figure does not stretch the y axis: its top label stays at 5 MB.
        QCOMPARE(graph->data().yAxisLabels().last().text, QString("5 MB"));
    }

private:
    // The current and all-devices lists go into one reply to GET /mobile/licMobile with act
    // "usage"; an empty second list means no all-devices rows.
    void replyWith(const QList<Row>& current, const QList<Row>& all = {})
    {
        bench->reply("GET", "/mobile/licMobile", "usage", UsageReply::children(current, all));
    }
    // Returns false if no completed signal arrives within 10 s.
    bool displayAndWait()
    {
        usage->display();
        // The newest: a finished one may wait for its deletion.
        QSignalSpy done(usage->findChildren<UsageCommand*>().last(), &HttpCommand::completed);
        return done.wait(10000);
    }
    // The tests read the table right after the click, with no wait.
    void clickFilter(const char* name) { usage->findChild<QPushButton*>(name)->click(); }
    QString label(const char* name) const { return usage->findChild<QLabel*>(name)->text(); }

    std::unique_ptr<CommandBench> bench;
    ClientAuthData account;
    QSharedPointer<HttpAccess> access;
    // Rebuilt in every init and destroyed in cleanup; table points into it.
    std::unique_ptr<Usage> usage;
    QTableWidget* table = nullptr;
};

QTEST_MAIN(tst_Usage)
#include "tst_Usage.moc"
