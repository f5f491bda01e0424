// The status window in each of its seven states, About and the update notice,
// as a person sees them on a private X server.
#include "client/ui/About.h"
#include "client/ui/status/Status.h"
#include "client/ui/UpdateNotify.h"
#include "client/ui/status/platform/fake/CountingWarningSound.h"
#include "client/ui/status/platform/fake/ScriptedWifiNameProbe.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/WindowShot.h"

#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"
#include "client/api/brand/coBranding.h"
#include "client/link/NetworkCtlClient.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// Shows real Status, About and UpdateNotify windows and uses WindowShot to check that named
// widgets are laid out, to sample banner colours, and to save an image of each. Unlike tst_Status,
// one client instance and one app data folder serve every row.
class tst_StatusWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Created once in initTestCase, so each statusBanners row's report replaces the previous one.
    void cleanupTestCase() { NetworkCtlClient::dropInstance(); }

    void statusBanners_data();
    void statusBanners();
    void about();
    void update_data();
    void update();

private:
    QTemporaryDir m_data;
};

void tst_StatusWindows::initTestCase()
{
    UiTestKit::prepare();
    QVERIFY(m_data.isValid());
    // Settings written during the run go into a temporary folder that is removed with the test
    // object.
    Folders::setAppDataFolder(m_data.path());
    coBranding::inst()->loadDefaultImages();
    NetworkCtlClient::initDetachedInstance(nullptr);
}

void tst_StatusWindows::statusBanners_data()
{
    // The same reports as in tst_Status.
    const QStringList wiredUnsecured{"0", "0", "1", "Wired connection", "", "0", "1", "0"};
    const QStringList wiredSecured{"0", "1", "1", "Wired connection", "", "0", "1", "0"};
    const QStringList openWifi{"0", "0", "1", "Unencrypted wireless", "Airport Free", "1", "1", "1"};
    QTest::addColumn<QStringList>("network");
    QTest::addColumn<ActivationState>("state");
    QTest::addColumn<QColor>("banner");
    // Each row name begins with the swTop page index it draws. Pages 0 and 5 share the red.
    QTest::newRow("0-deactivated") << wiredUnsecured << Deactivated << QColor("#D6002D");
    QTest::newRow("1-activating") << wiredUnsecured << Activating << QColor("#EDC43B");
    QTest::newRow("2-activated") << wiredUnsecured << Activated << QColor("#0EA34B");
    QTest::newRow("3-deactivating") << wiredUnsecured << Deactivating << QColor("#EDC43B");
    QTest::newRow("4-secure") << wiredSecured << StateSecure << QColor("#1371B7");
    QTest::newRow("5-unsecure") << openWifi << Deactivated << QColor("#D6002D");
    QTest::newRow("6-disconnected") << wiredUnsecured << Disconnected << QColor("#BBBBBB");
}

void tst_StatusWindows::statusBanners()
{
    QFETCH(QStringList, network);
    QFETCH(ActivationState, state);
    QFETCH(QColor, banner);
    NetworkCtlClient::inst()->takeReport(network);
    // Built on the stack, so each row gets a new window that is gone when the row ends.
    Status status(nullptr, std::make_unique<ScriptedWifiNameProbe>(), std::make_unique<CountingWarningSound>());
    status.setLocation(Location{"192.0.2.7", "Berlin, Germany", "DE"});
    status.setActivatingServer(QStringLiteral("Frankfurt"));
    status.setActivationState(state);
    status.move(100, 100);
    status.displayByManualClick();

    const WindowShot shot(&status);
    // Success is an empty string, so any message check returns is printed by QCOMPARE as the
    // failure.
    QCOMPARE(shot.check({"lbLogoImage", "swTop", "lbLocation", "lbIpAddress", "lbSecurity", "btnClose"}), QString());
    const QRect banner_ = shot.rectOf("swTop");
    QCOMPARE(banner_.width(), 440);
    // Sampled 3 px inside opposite corners, so a banner coloured only in part fails.
    QCOMPARE(shot.colourAt(banner_.topLeft() + QPoint(3, 3)), banner);
    QCOMPARE(shot.colourAt(banner_.bottomRight() - QPoint(3, 3)), banner);
    QVERIFY(!shot.save().isEmpty());
}

void tst_StatusWindows::about()
{
    About about;
    about.move(100, 100);
    about.display();
    const WindowShot shot(&about);
    QCOMPARE(shot.check({"lbLogoImage", "lbVersion", "lbBuild", "lbInfo", "lbCopyright", "btnClose"}), QString());
    QVERIFY(!shot.save().isEmpty());
}

void tst_StatusWindows::update_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("scrolls");
    const QString sentence = "Faster connections and a clearer status window. ";
    QTest::newRow("one line") << sentence << false;
    // Eight sentences still fit without a scroll bar; sixty overflow the window.
    QTest::newRow("five lines") << sentence.repeated(8) << false;
    QTest::newRow("longer than the window") << sentence.repeated(60) << true;
}

void tst_StatusWindows::update()
{
    QFETCH(QString, description);
    QFETCH(bool, scrolls);
    // The stored last hidden version is set to 0 before the notice for 5400 is built.
    ClientConfig::instanceClient()->setLastHiddenVersion(0);
    // A QPointer, because the notice is heap-made with no parent and is expected to delete itself
    // after close, which the final check waits for.
    QPointer<UpdateNotify> notice = new UpdateNotify(description, "https://example.invalid/ozm.dmg", 5400);
    notice->move(100, 100);
    notice->display();
    {
        const WindowShot shot(notice);
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.check({"lbLogoImage", "lbUpdateCaption", scrolls ? "descriptionArea" : "lbUpdateDescription",
                             "lbUpdateToDo", "btnUpdate", "cbDontShowAgain", "btnCancel"}),
                 QString());
        // Every line of the text is laid out, and what the window cannot hold scrolls.
        const auto* label = notice->findChild<QLabel*>("lbUpdateDescription");
        // The label is never shorter than its text needs at its width, so no line is cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        const auto* area = notice->findChild<QScrollArea*>("descriptionArea");
        QCOMPARE(area->verticalScrollBar()->isVisible(), scrolls);
        if (!scrolls)
            QCOMPARE(area->viewport()->height(), label->height());
        // Whatever the text length, the whole window fits the screen's available height.
        QVERIFY(shot.image().height() < notice->screen()->availableGeometry().height());
    }
    notice->close();
    QTRY_VERIFY(notice.isNull());
}

QTEST_MAIN(tst_StatusWindows)
#include "tst_StatusWindows.moc"
