// The settings window as a person sees it, grabbed from a private X server.
#include "client/ui/menus/QOZMHamburgerMenuWidget.h"
#include "client/ui/settings/ServiceWidget.h"
#include "client/ui/settings/Services.h"
#include "client/ui/settings/Settings.h"
#include "tests/client/ui/ServicesBench.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/support/WindowShot.h"

#include "client/api/ClientConfig.h"
#include "client/api/account/ClientAuthData.h"
#include "shared/VpnServerList.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

// Each test builds its own dialog with open() and grabs it with WindowShot; check takes object
// names and is expected to return an empty string when all of them are shown.
class tst_SettingsWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        // One bench for the whole run; open() sets its services reply each time.
        bench = std::make_unique<ServicesBench>();
    }

    void basicTab()
    {
        const std::unique_ptr<Settings> shown = open();
        QVERIFY(shown);
        Settings& dialog = *shown;
        const WindowShot basic(&dialog);
        QVERIFY(!basic.save().isEmpty());
        QCOMPARE(basic.check({"lbLogoImage", "wgtHmbrgrMenu", "loadOnStartupCb", "loadOnStartupHelp", "label",
                              "cbActivateOption", "cancelButton", "applyButton"}),
                 QString());
        // These two controls are expected to be absent from the basic page.
        QVERIFY(basic.rectOf("lbServerDescription").isNull());
        QVERIFY(basic.rectOf("languageCb").isNull());
        // The rows sit below the option, in reply order, the suspend button under its own row only.
        Services* panel = dialog.findChild<Services*>();
        QList<int> tops;
        // Ids in reply order; only 100000 is expected to show its offForSession button.
        for (const QString id : {"7", "100000", "12"}) {
            const ServiceWidget* row = panel->findService(id)->widget.get();
            QVERIFY(row->isVisible());
            tops << row->mapTo(&dialog, QPoint(0, 0)).y();
            QCOMPARE(row->findChild<QPushButton*>("offForSession")->isVisible(), id == "100000");
        }
        // Rows sit below the option box and run top to bottom in reply order.
        QVERIFY(tops[0] > basic.rectOf("cbActivateOption").bottom());
        QVERIFY(tops[0] < tops[1] && tops[1] < tops[2]);
        const QPushButton* suspend = panel->findService("100000")->widget->findChild<QPushButton*>("offForSession");
        const QRect suspendRect(suspend->mapTo(&dialog, QPoint(0, 0)), suspend->size());
        // The suspend button lies between the top of row 100000 and the top of row 12.
        QVERIFY(suspendRect.top() > tops[1] && suspendRect.bottom() < tops[2]);
        // At least 20 pixels separate the last row from the button panel.
        QVERIFY(tops[2] + 20 < basic.rectOf("buttonPanel").top());
    }

    void advancedTab()
    {
        const std::unique_ptr<Settings> shown = open();
        QVERIFY(shown);
        Settings& dialog = *shown;
        dialog.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
        const WindowShot advanced(&dialog);
        QVERIFY(!advanced.save().isEmpty());
        QCOMPARE(advanced.check({"label_4", "changeLocationHelp", "cbClusters", "setDefaultServerButton"}), QString());
        const auto* clusters = dialog.findChild<QOZMComboBox_tick*>("cbClusters");
        // The stored default "us" shows its suffix and also holds the tick.
        QCOMPARE(clusters->currentText(), QString("United States (default)"));
        QCOMPARE(clusters->tickedData().toString(), QString("us"));
        QVERIFY(advanced.rectOf("cbServers").isNull());
    }

    // The window keeps its width whichever page or panel is open.
    void widthStaysWhenAPanelOpens()
    {
        const std::unique_ptr<Settings> shown = open();
        QVERIFY(shown);
        Settings& dialog = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Measured once the window is exposed; each later shot's image width must equal it.
        const int width = dialog.frameGeometry().width();
        auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
        for (const int tab : {1, 0}) {
            tabs->setCurrentIndex(tab);
            const WindowShot shot(&dialog);
            QCOMPARE(shot.image().width(), width);
            QCOMPARE(shot.check({tab == 1 ? "cbClusters" : "cbActivateOption", "applyButton"}), QString());
        }
        // Opening the hamburger menu must not widen the window either.
        dialog.findChild<QOZMHamburgerMenuWidget*>()->showMenu();
        const WindowShot menu(&dialog);
        QCOMPARE(menu.image().width(), width);
    }

private:
    // The dialog shown with three services, one of them suspendable, and
    // "United States" the stored location; null when the services did not come.
    std::unique_ptr<Settings> open()
    {
        VpnServer frankfurt;
        frankfurt.name = "DE1";
        frankfurt.host = "de1.vpn.invalid";
        VpnCluster germany;
        germany.name = "de";
        germany.description = "Germany";
        germany.servers = QStringList{"DE1"};
        // "us" copies "germany" and then clears its servers, so it has no servers of its own.
        VpnCluster us = germany;
        us.name = "us";
        us.description = "United States";
        us.servers.clear();
        QSharedPointer<VpnServerList> servers(new VpnServerList);
        servers->set({frankfurt}, {germany, us});
        // "us" is both default and current, which advancedTab checks through the suffix and the
        // tick.
        ClientConfig::instanceClient()->setDefaultCluster("us");
        ClientConfig::instanceClient()->setCurrentCluster("us");
        bench->replyServices(
            {{"7", "Ad blocking", true}, {"100000", "Encryption", true}, {"12", "Malware shield", false}});

        auto dialog = std::make_unique<Settings>();
        dialog->init(bench->access, bench->account, servers);
        QSignalSpy listed(dialog.get(), &Settings::servicesListUpdated);
        dialog->display();
        // Also null when the ids came in another order, so every caller can rely on the three
        // rows.
        if (!listed.wait(10000) || listed.last().first().toStringList() != QStringList{"7", "100000", "12"})
            return nullptr;
        return dialog;
    }

    std::unique_ptr<ServicesBench> bench;
};

QTEST_MAIN(tst_SettingsWindows)
#include "tst_SettingsWindows.moc"
