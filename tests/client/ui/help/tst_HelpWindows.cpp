// The help window as a person sees it, each tab grabbed from a private X server.
#include "client/ui/browser/Browser.h"
#include "client/ui/help/MainHelp.h"
#include "client/ui/help/MainHelpTab.h"
#include "tests/client/ui/ScriptedBrowserImpl.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/WindowShot.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QTest>

namespace {

// The client's grey button face, plain or lit by the focus, beside the text.
bool clientGrey(const WindowShot& shot, const QString& button)
{
    const QRect rect = shot.rectOf(button);
    // Sampling 6 px inside the button's left edge at mid-height lands on the face before the text
    // starts; for a rect at left 10, top 100, height 30 the point is (16, 114), since QRect's
    // bottom is top + height - 1.
    const QColor face = shot.colourAt(QPoint(rect.left() + 6, rect.center().y()));
    // Only the exact plain or focused face colour passes; any other shade fails.
    return face == QColor("#DDDCE1") || face == QColor("#E8E6E7");
}

} // namespace

class tst_HelpWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        ScriptedBrowserImpl::install();
        // The title prefix makes the help window read "Ozmira - Help", which the accessible tree
        // check looks for.
        OZDialog::windowTitle_ = "Ozmira";
    }

    // Each row pairs a tab index with the object names that must show on that tab; the first name
    // is the tab's top content, which the close button must sit below.
    void everyTab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("widgets");
        QTest::newRow("online help") << 0 << QStringList{"lbLogoImage", "label_5",   "quickStartButton",
                                                         "helpButton",  "faqButton", "btnPrivacyTipsOpen",
                                                         "closeButton"};
        QTest::newRow("customer support")
            << 1 << QStringList{"lbSupport1", "Email_static", "btnSupportEmail", "closeButton"};
        QTest::newRow("connectivity test") << 2 << QStringList{"label", "testBtn", "closeBtn_2"};
        QTest::newRow("feedback") << 3 << QStringList{"feedbackLabel", "btnFeedbacLink", "closeButton"};
    }

    void everyTab()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, widgets);
        MainHelp help;
        help.display();
        auto* tabs = help.findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentIndex(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&help));

        const WindowShot shot(&help);
        // check returns an empty string when every named widget passes, so any text it returns is
        // the failure; the tab widget and wgtHmbrgrMenu are required on every tab.
        QCOMPARE(shot.check(widgets + QStringList{"tabWidget", "wgtHmbrgrMenu"}), QString());
        QVERIFY(!shot.save().isEmpty());
        QCOMPARE(shot.rectOf("tabWidget").width(), 505);
        // The buttons run along the bottom, under the tab's content.
        const QString close = tab == 2 ? "closeBtn_2" : "closeButton";
        QVERIFY(shot.rectOf(close).top() > shot.rectOf(widgets.first()).bottom());
        // The close button must end inside the grabbed image, so the window is not cut off below
        // it.
        QVERIFY(shot.rectOf(close).bottom() < shot.image().height());
        QVERIFY2(clientGrey(shot, close), qPrintable(close));

        // The visible top-level windows, written out as JSON text, must hold both the window title
        // and the selected tab's label.
        const QString tree = QString::fromUtf8(QJsonDocument(AccessibleTree::visibleTopLevels()).toJson());
        QVERIFY(tree.contains("Ozmira - Help"));
        QVERIFY(tree.contains(tabs->tabText(tab)));
    }

    void browserButtons_data()
    {
        QTest::addColumn<int>("content");
        QTest::addColumn<QStringList>("buttons");
        // The content type travels as an int in the table and is cast back for display.
        QTest::newRow("help page") << int(OnlineHelp) << QStringList{"btnCloseBrowser"};
        QTest::newRow("quick start guide")
            << int(OnlineQuickStartGuide) << QStringList{"btnOpenHelp", "btnPrintGuide", "btnCloseBrowserQSG"};
    }
    void browserButtons()
    {
        QFETCH(int, content);
        QFETCH(QStringList, buttons);
        Browser browser;
        browser.display(OnlineContentTypes(content));
        const WindowShot shot(&browser);
        QCOMPARE(shot.check(buttons), QString());
        QVERIFY(!shot.save().isEmpty());
        for (const QString& button : buttons)
            QVERIFY2(clientGrey(shot, button), qPrintable(button));
    }

    void testDockedInTheTab()
    {
        MainHelp help;
        hMainHelp = MainHelpTab();
        help.displayAndRunConnectivityTest();
        auto* docked = new QLabel("Performing Connectivity Test", hMainHelp.tabHost);
        docked->setObjectName("dockedDialog");
        docked->setMinimumSize(300, 200);
        docked->setStyleSheet("background: white; border: 1px solid #DBDBDB;");
        hMainHelp.tabHost->layout()->addWidget(docked);
        // Delivering the pending layout requests before the grab lays the docked label out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(QTest::qWaitForWindowExposed(&help));

        const WindowShot shot(&help);
        QCOMPARE(shot.check({"dockedDialog", "tabWidget"}), QString());
        // While the test holds the tab the button stack is hidden, so the shot finds no rectangle
        // for it.
        QVERIFY(shot.rectOf("swButtons").isNull());
        QVERIFY(!shot.save().isEmpty());
        // State goes back to 0, the idle value, before the label made here is deleted by hand.
        hMainHelp.state = 0;
        delete docked;
    }
};

QTEST_MAIN(tst_HelpWindows)
#include "tst_HelpWindows.moc"
