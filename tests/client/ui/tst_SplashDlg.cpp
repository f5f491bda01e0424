/*
 * Tests for the progress dialog SplashDlg: its default form, the looping bar that loopProgressBar
 * advances and its timer drives, reported progress, cancelling, and where display puts the dialog.
 * LentTab builds a window holding the stacks and host that the global hMainHelp points at, so
 * display docks the dialog into that host instead of showing it as its own window. Both cleanup
 * and LentTab's destructor reset hMainHelp to a default MainHelpTab, so no test sees another
 * test's stacks. The first constructor argument decides whether the dialog can be cancelled, as
 * nonCancellableStays shows.
 */
#include "tests/client/ui/UiTestKit.h"

#include "client/ui/help/MainHelpTab.h"
#include "client/ui/SplashDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The test tab as the Help window lends it: a host with a layout, the tab's
// stack and the window's outer stack.
struct LentTab
{
    // Lends the tab the way docksIntoLentTab expects. The tab stack gets a placeholder at index 0
    // and the host at index 1, and the outer stack gets two pages, so index 1 exists there too.
    // The outer stack starts hidden, so the test can see the cancel show it again.
    LentTab()
    {
        new QVBoxLayout(host);
        tabStack->addWidget(new QWidget(tabStack));
        tabStack->addWidget(host);
        topStack->addWidget(new QWidget(topStack));
        topStack->addWidget(new QWidget(topStack));
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(topStack);
        layout->addWidget(tabStack);
        hMainHelp.tabStack = tabStack;
        hMainHelp.topStack = topStack;
        hMainHelp.tabHost = host;
        topStack->hide();
        window.resize(420, 320);
        window.show();
    }
    // Clears the global before the members go, so nothing keeps pointing at stacks that die with
    // window.
    ~LentTab() { hMainHelp = MainHelpTab(); }

    // Declaration order matters: window is built before the stacks that take it as parent, and
    // tabStack before host, which it parents. Every widget here is owned through that parent
    // chain, none is deleted by hand.
    QWidget window;
    QStackedWidget* tabStack = new QStackedWidget(&window);
    QWidget* host = new QWidget(tabStack);
    QStackedWidget* topStack = new QStackedWidget(&window);
};

// Reads the value of the dialog's child named progressBar.
int barValue(const SplashDlg& splash)
{
    return splash.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value();
}

QPushButton* cancelButton(const SplashDlg& splash)
{
    return splash.findChild<QPushButton*>(QStringLiteral("cancelButton"));
}

} // namespace

class tst_SplashDlg : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any widget is made.
    void initTestCase() { UiTestKit::prepare(); }
    void cleanup() { hMainHelp = MainHelpTab(); }

    void form();
    void loopTicks_data();
    void loopTicks();
    void loopRunsOnItsTimer();
    void followsReportedProgress();
    void cancelSendsCancelTwice();
    void nonCancellableStays();
    void standsAloneWithoutTab();
    void docksIntoLentTab();
};

void tst_SplashDlg::form()
{
    // No display call, so this checks the form as constructed: bar hidden, cancel visible, empty
    // title.
    SplashDlg splash(true, false, nullptr);
    QCOMPARE(splash.objectName(), QStringLiteral("SplashDlg"));
    QCOMPARE(splash.size(), QSize(300, 259));
    const auto* bar = splash.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QCOMPARE(bar->size(), QSize(300, 15));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QVERIFY(!bar->isTextVisible());
    QVERIFY(bar->isHidden());
    QCOMPARE(cancelButton(splash)->text(), QStringLiteral("Cancel"));
    QVERIFY(!cancelButton(splash)->isHidden());
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QString());
}

// The loop is expected to count 0 to 99, hold 99 for one more tick, then restart. Ticks 1, 100,
// 101, 102 and 103 give 0, 99, 99, 0 and 1, so one round is 101 ticks.
void tst_SplashDlg::loopTicks_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("value");

    QTest::newRow("first") << 1 << 0;
    QTest::newRow("100th") << 100 << 99;
    QTest::newRow("101st holds") << 101 << 99;
    QTest::newRow("102nd starts again") << 102 << 0;
    QTest::newRow("103rd") << 103 << 1;
}

void tst_SplashDlg::loopTicks()
{
    QFETCH(int, ticks);
    SplashDlg splash(true, true, nullptr);
    // The reported 50 is set first to show that the loop ignores it: the first tick still gives 0.
    splash.progress(50);
    for (int tick = 0; tick < ticks; ++tick)
        splash.loopProgressBar();
    QTEST(barValue(splash), "value");
}

void tst_SplashDlg::loopRunsOnItsTimer()
{
    SplashDlg splash(true, true, nullptr);
    // Takes the dialog's first QTimer child.
    auto* timer = splash.findChild<QTimer*>();
    splash.runProgressBar(true);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 50);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Two timeouts, each awaited up to 5 s. The final value 1 matches two ticks (0, then 1).
    QVERIFY(ticks.wait(5000));
    QVERIFY(ticks.wait(5000));
    splash.runProgressBar(false);
    QVERIFY(!timer->isActive());
    QCOMPARE(barValue(splash), 1);
}

void tst_SplashDlg::followsReportedProgress()
{
    SplashDlg splash(true, true, nullptr);
    splash.progress(42);
    QCOMPARE(barValue(splash), 42);
}

void tst_SplashDlg::cancelSendsCancelTwice()
{
    SplashDlg splash(true, true, nullptr);
    QSignalSpy cancel(&splash, &SplashDlg::cancel);
    splash.display(QStringLiteral("Title"), QStringLiteral("Text"));
    splash.progress(60);
    QVERIFY(splash.isVisible());
    // One click is expected to leave cancel emitted twice, the bar at 0, the dialog hidden and the
    // button disabled.
    QTest::mouseClick(cancelButton(splash), Qt::LeftButton);
    // Once from the button, once from the close that follows.
    QCOMPARE(cancel.size(), 2);
    QCOMPARE(barValue(splash), 0);
    QVERIFY(!splash.isVisible());
    QVERIFY(!cancelButton(splash)->isEnabled());
    // Shown again, it can be cancelled again.
    splash.display(QStringLiteral("Title"), QStringLiteral("Text"));
    QVERIFY(cancelButton(splash)->isEnabled());
}

void tst_SplashDlg::nonCancellableStays()
{
    // Not cancellable: Escape and close leave it shown and cancel is never emitted.
    SplashDlg splash(false, true, nullptr);
    QSignalSpy cancel(&splash, &SplashDlg::cancel);
    splash.display(QStringLiteral("Title"), QStringLiteral("Text"));
    QVERIFY(cancelButton(splash)->isHidden());
    splash.progress(70);
    QTest::keyClick(&splash, Qt::Key_Escape);
    QVERIFY(splash.isVisible());
    // close returns false because the dialog refuses the close.
    QVERIFY(!splash.close());
    QVERIFY(splash.isVisible());
    // Closing only empties the bar.
    QCOMPARE(barValue(splash), 0);
    QCOMPARE(cancel.size(), 0);
}

void tst_SplashDlg::standsAloneWithoutTab()
{
    // Without a lent tab (hMainHelp was reset by cleanup) and with no parent, display shows it as
    // a top-level window.
    SplashDlg splash(true, true, nullptr);
    splash.display(QStringLiteral("Generating Report"), QStringLiteral("Please wait."));
    QVERIFY(splash.isWindow());
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Generating Report"));
    QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("contentLabel"))->text(), QStringLiteral("Please wait."));
}

void tst_SplashDlg::docksIntoLentTab()
{
    const LentTab tab;
    // The tab is declared first, so it outlives the dialog. display reparents the dialog into
    // tab.host, and destroying the tab first would delete the dialog under the unique_ptr.
    auto splash = std::make_unique<SplashDlg>(true, true, nullptr);
    QSignalSpy cancel(splash.get(), &SplashDlg::cancel);
    splash->display(QStringLiteral("Title"), QStringLiteral("Text"));
    QCOMPARE(splash->parentWidget(), tab.host);
    QVERIFY(!splash->isWindow());
    QVERIFY(splash->isVisible());
    // Docking switches the tab stack to the host page at index 1.
    QCOMPARE(tab.tabStack->currentIndex(), 1);

    QTest::mouseClick(cancelButton(*splash), Qt::LeftButton);
    // The tab goes back to the Help window.
    QCOMPARE(tab.topStack->currentIndex(), 1);
    QCOMPARE(tab.tabStack->currentIndex(), 0);
    QVERIFY(!tab.topStack->isHidden());
    // After the cancel the lend is over: the global no longer points at the outer stack.
    QCOMPARE(hMainHelp.topStack, nullptr);
    QVERIFY(!splash->isVisible());
    // The tab's page is gone before the close, so the close finds nothing shown to reject.
    QCOMPARE(cancel.size(), 1);
}

QTEST_MAIN(tst_SplashDlg)
#include "tst_SplashDlg.moc"
