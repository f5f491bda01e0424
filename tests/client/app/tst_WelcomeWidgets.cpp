// The welcome banner and the privacy tip panel of the main window's main page.
#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"
#include "client/app/PrivacyTipPanel.h"
#include "client/app/WelcomeWidget.h"
#include "client/i18n/SharedTexts.h"
#include "tests/client/ui/UiTestKit.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Wraps every source text in «», so a retranslated label can be told apart. Answering isEmpty
// false lets installing it count as a language change.
class MarkingTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        return QStringLiteral("«%1»").arg(QString::fromUtf8(source));
    }
};

QLabel* label(QWidget* widget, const char* name)
{
    return widget->findChild<QLabel*>(QLatin1String(name));
}

// Inserted just before href in each anchor that has one; other attributes stay in front of it, and
// anchors without href are left as they are.
const QString LinkStyle = " style=\"font-family: KievitComp-Bold;color: #49C4E9;text-decoration: none;\"";

} // namespace

class tst_WelcomeWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        QVERIFY(m_data.isValid());
        // Configuration written by the panel goes to the temporary folder, and cleanupTestCase
        // drops Config so nothing outlives the run.
        Folders::app_data_folder = m_data.path();
    }
    void cleanupTestCase() { Config::drop(); }

    void quickStartLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("emitted");
        QTest::newRow("as written") << "link:QuickStart" << 1;
        // The link matches regardless of case but must be the whole text: "link:QuickStart2" does
        // not emit.
        QTest::newRow("other case") << "LINK:quickstart" << 1;
        QTest::newRow("another link") << "link:Support" << 0;
        QTest::newRow("longer") << "link:QuickStart2" << 0;
    }

    void quickStartLink()
    {
        QFETCH(QString, link);
        QFETCH(int, emitted);
        WelcomeWidget banner;
        QSignalSpy spy(&banner, &WelcomeWidget::quickStartActivated);
        // Emitting the label's signal directly stands in for a click on the link.
        emit label(&banner, "lbWelcomeSeeGuide")->linkActivated(link);
        QCOMPARE(spy.count(), emitted);
    }

    void bannerAfterLanguageChange()
    {
        WelcomeWidget banner;
        QCOMPARE(label(&banner, "lbWelcomeText")->text(), WelcomeWelcomeText());
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // processEvents delivers the language-change event. lbWelcomeText must keep
        // WelcomeWelcomeText() while the other labels take the marked texts.
        QCoreApplication::processEvents();
        QCOMPARE(label(&banner, "lbWelcome")->text(), QString("«Welcome»"));
        QVERIFY(label(&banner, "lbWelcomeSeeGuide")->text().startsWith("«To learn more"));
        QCOMPARE(label(&banner, "lbWelcomeText")->text(), WelcomeWelcomeText());
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::processEvents();
        QCOMPARE(label(&banner, "lbWelcome")->text(), QString("Welcome"));
    }

    void tipLinks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownText");

        // The title is trimmed and put in upper case, the text is trimmed, and each href anchor
        // gets LinkStyle.
        QTest::newRow("two anchors")
            << "  Public WiFi "
            << "Use <a href=\"https://a.example\">this</a> or <a class=\"x\" href=\"https://b.example\">that</a>. "
            << "PUBLIC WIFI"
            << "Use <a" + LinkStyle + " href=\"https://a.example\">this</a> or <a class=\"x\"" + LinkStyle
                + " href=\"https://b.example\">that</a>.";
        // An empty title falls back to the default title; the "no text" row shows the same
        // fallback for an empty text.
        QTest::newRow("anchor without href")
            << ""
            << "<a name=\"top\">Top</a> and <a href=\"https://c.example\">more</a>"
            << "PRIVACY TIP [Dynamic load]"
            << "<a name=\"top\">Top</a> and <a" + LinkStyle + " href=\"https://c.example\">more</a>";
        QTest::newRow("no text") << "Title"
                                 << ""
                                 << "TITLE"
                                 << "Disable features that automatically connect you to any available\nwireless "
                                    "network. This will prevent you from accidentally\nconnecting to a stranger's "
                                    "computer or to a fake WiFi hotspot\ndesigned to steal your information. [Dynamic "
                                    "loading]";
    }

    void tipLinks()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownText);
        PrivacyTipPanel panel;
        panel.setPrivacyTipOfTheDay(title, text);
        QCOMPARE(label(&panel, "lbPrivacyTipTitle")->text(), shownTitle);
        QCOMPARE(label(&panel, "lbPrivacyTipText")->text(), shownText);
    }

    void hiddenFlag()
    {
        QWidget page;
        auto* panel = new PrivacyTipPanel(&page);
        page.show();
        QVERIFY(!panel->isHidden());
        panel->hide();
        QVERIFY(panel->isHidden());
        // Calling QWidget::setVisible directly makes the panel visible while its isHidden still
        // reports true, so the panel tracks hiding apart from QWidget's state, and only show
        // clears it.
        panel->QWidget::setVisible(true);
        QVERIFY(panel->isHidden());
        QVERIFY(panel->isVisible());
        panel->show();
        QVERIFY(!panel->isHidden());

        QSignalSpy closed(panel, &PrivacyTipPanel::privacyTipsClosed);
        // The close button both emits privacyTipsClosed and hides the panel, with btnNextTip
        // hidden too.
        QTest::mouseClick(panel->findChild<QPushButton*>("btnPrivacyTipClose"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(panel->isHidden());
        QVERIFY(!panel->isVisible());
        QVERIFY(!panel->findChild<QWidget*>("btnNextTip")->isVisibleTo(panel));
    }

    void startupSetting()
    {
        ClientConfig* config = ClientConfig::instanceClient();
        QVERIFY(config);
        config->setPrvcTipShownOnStartup(true);
        PrivacyTipPanel panel;
        panel.show();
        auto* box = panel.findChild<QCheckBox*>("cbPrivacyTipEnable");
        QVERIFY(box->isChecked());
        // Unchecking the box writes the setting at once.
        box->setChecked(false);
        QCOMPARE(config->isPrvcTipShownOnStartup(), false);
        panel.hide();
        box->setChecked(true);
        // The setting is changed while the panel is hidden, and show reads it back into the box,
        // so the box follows the configuration each time the panel is shown.
        config->setPrvcTipShownOnStartup(false);
        panel.show();
        QVERIFY(!box->isChecked());
    }

private:
    // Lives as long as the test object, so the app data folder stays valid through
    // cleanupTestCase.
    QTemporaryDir m_data;
};

QTEST_MAIN(tst_WelcomeWidgets)
#include "tst_WelcomeWidgets.moc"
