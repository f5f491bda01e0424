/*
 * Drives the Settings dialog through its widgets and checks both the controls and what lands in
 * the process-wide ClientConfig. init resets that config and replaces the VpnServerList before
 * each test. makeDialog builds a dialog on the ServicesBench access with either the bench account
 * or an empty ClientAuthData, and open displays it, waiting for servicesListUpdated only when
 * services are wanted. Tests find children by object name, edit them, press Apply, Cancel or
 * set-default, and compare the result. cleanup destroys the dialog before checking that the bench
 * service recorded no violations.
 */
#include "client/ui/settings/ServiceWidget.h"
#include "client/ui/settings/Services.h"
#include "client/ui/settings/Settings.h"
#include "tests/client/ui/ServicesBench.h"
#include "tests/client/ui/UiTestKit.h"

#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"
#include "client/api/account/ClientAuthData.h"
#include "client/i18n/I18n.h"
#include "shared/VpnServerList.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets the enum travel as a QVariant column, so activateOptionIndex_data can add it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(Config::ActivateOption)

namespace {

// The host is the lower-cased name under .vpn.invalid, so "DE2" gives "de2.vpn.invalid", the host
// that setAsDefault and defaultMarks store as the default server; an empty state means the
// description leaves it out.
VpnServer server(const QString& name, const QString& city, const QString& state, const QString& country)
{
    VpnServer result;
    result.name = name;
    result.host = name.toLower() + ".vpn.invalid";
    result.city = city;
    result.state = state;
    result.country = country;
    return result;
}

// Clusters refer to their servers by name, not by host.
VpnCluster cluster(const QString& name, const QString& description, const QStringList& servers)
{
    VpnCluster result;
    result.name = name;
    result.description = description;
    result.servers = servers;
    return result;
}

// Two German servers without a state and one US server with one, so serverDescription can cover
// both description forms.
const QList<VpnServer> Servers = {server("DE1", "Frankfurt", "", "Germany"), server("DE2", "Berlin", "", "Germany"),
                                  server("US1", "Dallas", "Texas", "United States")};
// The cluster box shows one extra "Choose closest automatically" row, so its count is clusters
// plus one: 3 here, 4 once "fr" is added.
const QList<VpnCluster> Clusters = {cluster("de", "Germany", {"DE1", "DE2"}), cluster("us", "United States", {"US1"})};

// Every test reads and writes this single config, which is why init resets each field the tests
// touch.
ClientConfig& config()
{
    return *ClientConfig::instanceClient();
}

// Collects display texts in row order, so whole lists can be compared in one QCOMPARE.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void activateOptionIndex_data();
    void activateOptionIndex();
    void openingShowsTheStoredChoices();
    void setAsDefault_data();
    void setAsDefault();
    void refillKeepsThePickAndTheTick();
    void hiddenDialogFillsItsBoxesAsItOpens();
    void defaultMarks();
    void serverDescription_data();
    void serverDescription();
    void displayWhileVisibleOnlyRaises();
    void applyRecords_data();
    void applyRecords();
    void suspendingAppliesAtOnce();
    void restoreAfterASessionLeavesTheWindowAlone();

private:
    // A dialog with the test's server list; with the signed-in account when
    // services are wanted, else with one that sends no request.
    void makeDialog(bool withServices);
    template <typename T>
    T* child(const char* name) const
    {
        return dialog->findChild<T*>(name);
    }
    QOZMComboBox_tick* box(const char* name) const { return child<QOZMComboBox_tick>(name); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    // Requires a Services panel that already lists the id, so call it only after open(true) has
    // seen the list.
    ServiceWidget* row(const QString& id) const;
    // Shows the dialog and, with services, waits for their rows.
    void open(bool withServices);

    // Lives for the whole run so Folders keeps pointing at an existing folder; QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir dataFolder;
    // Built once in initTestCase; init resets its service before each test.
    std::unique_ptr<ServicesBench> bench;
    // Tests call set on this same list after the dialog is built, to check that the boxes refill.
    QSharedPointer<VpnServerList> serverList;
    // Destroyed in cleanup before the violation check and rebuilt by the next makeDialog.
    std::unique_ptr<Settings> dialog;
};

void tst_Settings::initTestCase()
{
    // Apply sets the language of the list; the first switch to English is logged loudly.
    I18n::instance()->setLanguage("en");
    UiTestKit::prepare();
    // Set before any dialog exists, so nothing is written outside the temporary folder.
    Folders::setAppDataFolder(dataFolder.path());
    bench = std::make_unique<ServicesBench>();
    // Needed so QSignalSpy can store settingsApplied arguments and value<Settings::ApplyResult>()
    // can read them back.
    qRegisterMetaType<Settings::ApplyResult>();
    // The prefix openingShowsTheStoredChoices expects in front of " - Settings".
    OZDialog::windowTitle_ = "Ozmira";
}

void tst_Settings::init()
{
    bench->bench.service->reset();
    ClientConfig& settings = config();
    settings.setLoadOnStartup(false);
    // Baseline every test assumes: option index 0, "de" current and default, automatic server.
    settings.setActivateOption(Config::ActivateOnUnsecuredWireless);
    settings.setDefaultCluster("de");
    settings.setDefaultServer("");
    settings.setCurrentCluster("de");
    settings.setCurrentServer("");
    // A fresh list each time, so one test's set({}, {}) or extra cluster does not carry into the
    // next.
    serverList.reset(new VpnServerList);
    serverList->set(Servers, Clusters);
}

void tst_Settings::cleanup()
{
    dialog.reset();
    QCOMPARE(bench->bench.service->violations(), QStringList());
}

void tst_Settings::makeDialog(bool withServices)
{
    dialog = std::make_unique<Settings>();
    // The shared serverList is passed in, so a later set on it reaches the open dialog.
    dialog->init(bench->access, withServices ? bench->account : QSharedPointer<ClientAuthData>(new ClientAuthData),
                 serverList);
}

ServiceWidget* tst_Settings::row(const QString& id) const
{
    return dialog->findChild<Services*>()->findService(id)->widget.get();
}

void tst_Settings::open(bool withServices)
{
    // The spy exists before display, so a list that arrives while display runs is still counted.
    QSignalSpy listed(dialog.get(), &Settings::servicesListUpdated);
    dialog->display();
    if (withServices)
        QVERIFY(listed.wait(10000));
    QVERIFY(dialog->isVisible());
}

void tst_Settings::activateOptionIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Config::ActivateOption>("option");
    // -1 and 3 lie outside the three options and are expected to map to the first option.
    QTest::newRow("none") << -1 << Config::ActivateOnUnsecuredWireless;
    QTest::newRow("0") << 0 << Config::ActivateOnUnsecuredWireless;
    QTest::newRow("1") << 1 << Config::ActivateOnAnyConnection;
    QTest::newRow("2") << 2 << Config::ActivateNever;
    QTest::newRow("past the end") << 3 << Config::ActivateOnUnsecuredWireless;
}

void tst_Settings::activateOptionIndex()
{
    QFETCH(int, index);
    QFETCH(Config::ActivateOption, option);
    QCOMPARE(Settings::IndexToActivateOption(index), option);
    // The round trip is checked only for valid indexes, since the out-of-range ones come back as 0
    // rather than as themselves.
    if (index >= 0 && index <= 2)
        QCOMPARE(Settings::ActivateOptionToIndex(option), index);
}

void tst_Settings::openingShowsTheStoredChoices()
{
    // Non-baseline values, so the checks show the dialog reads the config rather than its own
    // defaults.
    config().setActivateOption(Config::ActivateOnAnyConnection);
    config().setCurrentCluster("us");
    makeDialog(false);
    open(false);
    QCOMPARE(dialog->windowTitle(), QString("Ozmira - Settings"));
    QCOMPARE(itemTexts(box("cbActivateOption")),
             (QStringList{"Unsecured wifi connection", "Any Internet connection", "Never - activate manually"}));
    QCOMPARE(box("cbActivateOption")->currentIndex(), 1);
    QCOMPARE(box("cbActivateOption")->tickedData(Qt::DisplayRole).toString(), QString("Any Internet connection"));
    QCOMPARE(box("cbClusters")->currentData().toString(), QString("us"));
    QCOMPARE(box("cbClusters")->tickedData().toString(), QString("us"));
    QCOMPARE(box("cbServers")->currentIndex(), 0);
    // A freshly opened dialog has nothing to apply.
    QVERIFY(!button("applyButton")->isEnabled());
    QVERIFY(!box("cbServers")->isVisible());
    // Hidden controls are still filled: the language box already has rows.
    QVERIFY(!box("languageCb")->isVisible());
    QVERIFY(box("languageCb")->count() > 0);

    // Any edit enables Apply.
    box("cbActivateOption")->setCurrentIndex(2);
    QVERIFY(button("applyButton")->isEnabled());
    box("cbClusters")->setCurrentIndex(box("cbClusters")->findData("de"));
    child<QCheckBox>("loadOnStartupCb")->setChecked(true);
    // Cancel must discard all three edits: the config keeps its values and the controls return to
    // them.
    button("cancelButton")->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(config().getActivateOption(), Config::ActivateOnAnyConnection);
    QCOMPARE(config().getCurrentCluster(), QString("us"));
    QVERIFY(!config().isLoadOnStartup());
    // The controls show the stored settings again.
    QCOMPARE(box("cbActivateOption")->currentIndex(), 1);
    QCOMPARE(box("cbClusters")->currentData().toString(), QString("us"));
}

void tst_Settings::setAsDefault_data()
{
    // Each press makes the picked cluster default and current in config at once and resets the
    // server to automatic. Without Apply, closing is expected to restore the values the dialog
    // opened with; Apply keeps the last press. "" is the automatic row's data, so a second press
    // on it clears the default.
    QTest::addColumn<QStringList>("pressedOn");
    QTest::addColumn<bool>("apply");
    QTest::addColumn<QString>("expectedDefault");
    QTest::newRow("one press, closed") << QStringList{"us"} << false << "de";
    QTest::newRow("two presses, closed") << QStringList{"us", ""} << false << "de";
    QTest::newRow("one press, applied") << QStringList{"us"} << true << "us";
    QTest::newRow("two presses, applied") << QStringList{"us", ""} << true << "";
}

void tst_Settings::setAsDefault()
{
    QFETCH(QStringList, pressedOn);
    QFETCH(bool, apply);
    // A stored server, so a press can be seen to clear it and a close to bring it back.
    config().setDefaultServer("de2.vpn.invalid");
    config().setCurrentServer("de2.vpn.invalid");
    makeDialog(false);
    open(false);
    QSignalSpy applied(dialog.get(), &Settings::settingsApplied);
    for (const QString& cluster : pressedOn) {
        box("cbClusters")->setCurrentIndex(box("cbClusters")->findData(cluster));
        button("setDefaultServerButton")->click();
        QCOMPARE(config().getDefaultCluster(), cluster);
        QCOMPARE(config().getCurrentCluster(), cluster);
        QCOMPARE(config().getDefaultServer(), QString(""));
        QCOMPARE(config().getCurrentServer(), QString(""));
        QVERIFY(button("applyButton")->isEnabled());
        // The mark moves, the tick stays on the applied location.
        QCOMPARE(box("cbClusters")->tickedData().toString(), QString("de"));
    }
    if (apply) {
        button("applyButton")->click();
        QCOMPARE(applied.size(), 1);
    } else {
        dialog->close();
    }
    QVERIFY(!dialog->isVisible());
    QTEST(config().getDefaultCluster(), "expectedDefault");
    QTEST(config().getCurrentCluster(), "expectedDefault");
    // Closed rows expect "de2.vpn.invalid" back; applied rows keep the empty server that the press
    // wrote.
    QCOMPARE(config().getDefaultServer(), apply ? QString("") : QString("de2.vpn.invalid"));
    QCOMPARE(config().getCurrentServer(), apply ? QString("") : QString("de2.vpn.invalid"));
}

void tst_Settings::refillKeepsThePickAndTheTick()
{
    makeDialog(false);
    open(false);
    QList<VpnCluster> more = Clusters;
    more << cluster("fr", "France", {});
    // Adding "fr" to the open dialog refills at once (2 clusters + 1 automatic + 1 new = 4), and a
    // refill on its own is no change to apply.
    serverList->set(Servers, more);
    QCOMPARE(box("cbClusters")->count(), 4);
    QVERIFY(!button("applyButton")->isEnabled());

    box("cbClusters")->setCurrentIndex(box("cbClusters")->findData("us"));
    // Apply is switched off by hand, so the next refill is shown not to switch it on.
    button("applyButton")->setEnabled(false);
    // Back to two clusters: the picked "us" stays current, the tick stays on the applied "de", and
    // the server box follows the current cluster, listing only US1 after the automatic row.
    serverList->set(Servers, Clusters);
    QCOMPARE(box("cbClusters")->count(), 3);
    QCOMPARE(box("cbClusters")->currentData().toString(), QString("us"));
    QCOMPARE(box("cbClusters")->tickedData().toString(), QString("de"));
    QCOMPARE(itemTexts(box("cbServers")), (QStringList{"Choose closest automatically", "US1"}));
    QVERIFY(!button("applyButton")->isEnabled());
}

// A big account's list would fill tens of thousands of rows that nobody sees.
void tst_Settings::hiddenDialogFillsItsBoxesAsItOpens()
{
    makeDialog(false);
    QList<VpnCluster> more = Clusters;
    more << cluster("fr", "France", {});
    serverList->set(Servers, more);
    // Not yet shown, the box still has the 3 rows from makeDialog's list; opening refills it to 4
    // and reselects the stored "de".
    QCOMPARE(box("cbClusters")->count(), 3);
    open(false);
    QCOMPARE(box("cbClusters")->count(), 4);
    QCOMPARE(box("cbClusters")->currentData().toString(), QString("de"));
}

void tst_Settings::defaultMarks()
{
    // DE2 is the default inside "de", so both the Germany row and the DE2 row carry the "
    // (default)" suffix.
    config().setDefaultServer("de2.vpn.invalid");
    makeDialog(false);
    open(false);
    QCOMPARE(itemTexts(box("cbClusters")),
             (QStringList{"Choose closest automatically", "Germany (default)", "United States"}));
    // The automatic row's data is an empty but non-null string, the same value setAsDefault stores
    // as the default cluster.
    QCOMPARE(box("cbClusters")->itemData(0).toString(), QString(""));
    QVERIFY(!box("cbClusters")->itemData(0).toString().isNull());
    QCOMPARE(itemTexts(box("cbServers")), (QStringList{"Choose closest automatically", "DE1", "DE2 (default)"}));

    // An empty list empties both boxes, automatic rows included.
    serverList->set({}, {});
    QCOMPARE(box("cbClusters")->count(), 0);
    QCOMPARE(box("cbServers")->count(), 0);
}

void tst_Settings::serverDescription_data()
{
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("description");
    // Row 0 is the automatic choice and has no description; other servers join city, state if any,
    // and country with ", ", e.g. DE2 gives "Berlin, Germany".
    QTest::newRow("automatic") << "us" << 0 << "";
    QTest::newRow("no state") << "de" << 2 << "Berlin, Germany";
    QTest::newRow("with state") << "us" << 1 << "Dallas, Texas, United States";
}

void tst_Settings::serverDescription()
{
    QFETCH(QString, cluster);
    QFETCH(int, server);
    makeDialog(false);
    open(false);
    box("cbClusters")->setCurrentIndex(box("cbClusters")->findData(cluster));
    box("cbServers")->setCurrentIndex(server);
    QTEST(child<QLabel>("lbServerDescription")->text(), "description");

    // A host the list no longer has is described by nothing.
    serverList->set({}, Clusters);
    QCOMPARE(child<QLabel>("lbServerDescription")->text(), QString());
}

void tst_Settings::displayWhileVisibleOnlyRaises()
{
    makeDialog(false);
    open(false);
    box("cbActivateOption")->setCurrentIndex(2);
    // display on an already visible dialog must keep the pending edit and the enabled Apply.
    dialog->display();
    QCOMPARE(box("cbActivateOption")->currentIndex(), 2);
    QVERIFY(button("applyButton")->isEnabled());

    dialog->close();
    // After a close, display reloads from config: the option returns to index 0, Apply is off and
    // focus starts on Cancel.
    dialog->display();
    QCOMPARE(box("cbActivateOption")->currentIndex(), 0);
    QVERIFY(!button("applyButton")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), button("cancelButton"));
}

void tst_Settings::applyRecords_data()
{
    // noReconfig is 1 unless a service switch was saved, which instead reports 0 with a 2000
    // delay; a failed save reports 1 and 0 and leaves the window open. A non-null saveFailure is
    // the text the services status label is expected to show.
    QTest::addColumn<bool>("switchService");
    QTest::addColumn<QByteArray>("saveFailure");
    QTest::addColumn<bool>("changeOption");
    QTest::addColumn<int>("noReconfig");
    QTest::addColumn<qint64>("delay");
    QTest::newRow("nothing changed") << false << QByteArray() << false << 1 << qint64(0);
    QTest::newRow("option changed") << false << QByteArray() << true << 1 << qint64(0);
    QTest::newRow("service saved") << true << QByteArray() << false << 0 << qint64(2000);
    QTest::newRow("save failed") << true << QByteArray("Services save fail") << true << 1 << qint64(0);
}

void tst_Settings::applyRecords()
{
    QFETCH(bool, switchService);
    QFETCH(QByteArray, saveFailure);
    QFETCH(bool, changeOption);
    // A single service that starts off, so clicking rbOn is a real change and needs a /service/set
    // request.
    bench->replyServices({{"7", "Ad blocking", false}});
    bench->replySave(saveFailure);
    makeDialog(true);
    open(true);
    QSignalSpy applied(dialog.get(), &Settings::settingsApplied);
    if (switchService)
        row("7")->findChild<QRadioButton*>("rbOn")->click();
    if (changeOption)
        box("cbActivateOption")->setCurrentIndex(2);
    // Every row also moves the cluster, so Apply is always enabled and the cluster is stored even
    // when the save fails.
    box("cbClusters")->setCurrentIndex(box("cbClusters")->findData("us"));
    QVERIFY(button("applyButton")->isEnabled());
    button("applyButton")->click();
    // Without a service save the signal may already have fired during the click, so the test waits
    // only while the spy is still empty.
    if (applied.isEmpty())
        QVERIFY(applied.wait(10000));
    QCOMPARE(applied.size(), 1);
    const auto result = applied.first().first().value<Settings::ApplyResult>();
    QTEST(int(result.noReconfig), "noReconfig");
    QTEST(result.delay, "delay");
    QCOMPARE(result.activateOptionChanged, changeOption);
    QCOMPARE(config().getActivateOption(), changeOption ? Config::ActivateNever : Config::ActivateOnUnsecuredWireless);
    QCOMPARE(config().getCurrentCluster(), QString("us"));
    // On failure the window stays open with Apply enabled; on success it closes and Apply is off.
    QCOMPARE(dialog->isVisible(), !saveFailure.isNull());
    QCOMPARE(button("applyButton")->isEnabled(), !saveFailure.isNull());
    // Both tabs are enabled again once the apply has finished, whatever its outcome.
    QVERIFY(child<QWidget>("tab")->isEnabled());
    QVERIFY(child<QWidget>("tab_2")->isEnabled());
    QCOMPARE(bench->requests("/service/set").size(), switchService ? 1 : 0);
    if (!saveFailure.isNull())
        QCOMPARE(dialog->findChild<QLabel*>("lbServicesStatus")->text(), QString::fromUtf8(saveFailure));
}

void tst_Settings::suspendingAppliesAtOnce()
{
    // Both services start on; suspending 100000 is expected to send a set with only 7 on, report
    // noReconfig 0 and close the dialog without any Apply press.
    bench->replyServices({{"7", "Ad blocking", true}, {"100000", "Encryption", true}});
    bench->replySave();
    makeDialog(true);
    open(true);
    QSignalSpy applied(dialog.get(), &Settings::settingsApplied);
    QTest::mouseClick(row("100000")->findChild<QPushButton*>("offForSession"), Qt::LeftButton);
    QVERIFY(applied.wait(10000));
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied.first().first().value<Settings::ApplyResult>().noReconfig, 0);
    QCOMPARE(ServicesBench::switchedOn(bench->requests("/service/set").first()), QStringList{"7"});
    QVERIFY(!dialog->isVisible());
}

// A restore of suspended services after a VPN session saves without any Apply:
// an open window keeps its unsaved choices, and nothing is reported as applied.
void tst_Settings::restoreAfterASessionLeavesTheWindowAlone()
{
    // Records 100000 as on locally and the session as done while the server reply has it off, so
    // updateServicesLocaly has something to restore.
    Services::save_localy("100000", true);
    Services::setSessionDone();
    bench->replyServices({{"100000", "Encryption", false}});
    bench->replySave();
    makeDialog(true);
    open(true);
    QSignalSpy applied(dialog.get(), &Settings::settingsApplied);
    QSignalSpy saved(dialog->findChild<Services*>(), &Services::saveCompleted);
    // An unsaved edit that has to survive the restore.
    box("cbActivateOption")->setCurrentIndex(2);

    dialog->updateServicesLocaly();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first(), (QVariantList{true, true}));
    QCOMPARE(ServicesBench::switchedOn(bench->requests("/service/set").first()), QStringList{"100000"});
    QVERIFY(row("100000")->state());
    QVERIFY(dialog->isVisible());
    QCOMPARE(box("cbActivateOption")->currentIndex(), 2);
    QVERIFY(button("applyButton")->isEnabled());
    QCOMPARE(applied.size(), 0);
    // Config still holds the baseline option, so the restore did not apply the edit.
    QCOMPARE(config().getActivateOption(), Config::ActivateOnUnsecuredWireless);
}

QTEST_MAIN(tst_Settings)
#include "tst_Settings.moc"
