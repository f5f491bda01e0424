/*
 * Runs the settings dialog: startup, auto-activation, location, server and language boxes on one
 * page and the services on another. An edit only enables Apply; on_applyButton_clicked writes
 * every value to ClientConfig and then starts the services save, and the dialog closes and emits
 * settingsApplied only when onServicesSaved reports that save. Setting a default writes to
 * ClientConfig at once, with the old values kept in backup, which closeEvent restores unless Apply
 * cleared it. The location and server boxes are refilled from the server list with an automatic
 * choice first.
 */
#include "client/ui/settings/Settings.h"

#include "client/api/ClientConfig.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/brand/BrandItem.h"
#include "client/api/brand/coBranding.h"
#include "client/api/http/HttpAccess.h"
#include "client/i18n/I18n.h"
#include "client/ui/settings/Services.h"
#include "shared/VpnServerList.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>

#include <algorithm>

namespace {

const QString CurrentClusterKey = QStringLiteral("current_cluster");
const QString CurrentServerKey = QStringLiteral("current_server");
const QString DefaultClusterKey = QStringLiteral("default_cluster");
const QString DefaultServerKey = QStringLiteral("default_server");

// The delay before a rebuilt VPN session comes up.
constexpr qint64 ReconfigDelayMs = 2000;

ClientConfig& config()
{
    return *ClientConfig::instanceClient();
}

// Even a null item's data reads as a null text, so that "no item" and "the
// automatic choice" (an empty text) stay apart.
QString dataText(const QVariant& data)
{
    return data.isValid() ? data.toString() : QString();
}

} // namespace

Settings::Settings(QWidget* parent)
    : OZDialog(parent)
{
    ui.setupUi(this);
    services = new Services(ui.tab);
    ui.verticalLayout_2->addWidget(services);
    connect(services, &Services::changed, this, &Settings::onServicesChanged);
    connect(services, &Services::saveCompleted, this, &Settings::onServicesSaved);
    connect(services, &Services::servicesListUpdated, this, &Settings::servicesListUpdated);
    // Registered so that VpnServer can travel in queued signals and QVariants.
    qRegisterMetaType<VpnServer>("VpnServer");
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, [this] {
        // The height follows the page; a width that changed with it would make the window jump.
        const int keptWidth = width();
        adjustSize();
        resize(std::max(keptWidth, minimumWidth()), height());
    });
    connect(ui.cancelButton, &QPushButton::clicked, this, &Settings::close);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    updateUi();
    setBasicSettings();
    // These rows are hidden but their boxes are still filled and read, so Apply still sends the
    // chosen server and language.
    for (QWidget* hidden : {static_cast<QWidget*>(ui.lbLangCapt), static_cast<QWidget*>(ui.languageCb),
                            static_cast<QWidget*>(ui.languageHelp), static_cast<QWidget*>(ui.label_2),
                            static_cast<QWidget*>(ui.cbServers), static_cast<QWidget*>(ui.changeServerHelp),
                            static_cast<QWidget*>(ui.lbServerDescription)})
        hidden->hide();
    ui.verticalSpacer->changeSize(20, 7, QSizePolicy::Minimum, QSizePolicy::Minimum);
    ui.languageLayout->setContentsMargins(20, 0, 20, 0);
    ui.cbActivateOption->addItem(ui.cbActivateOption->getBlankIcon(), tr("Unsecured wifi connection"));
    ui.cbActivateOption->addItem(ui.cbActivateOption->getBlankIcon(), tr("Any Internet connection"));
    ui.cbActivateOption->addItem(ui.cbActivateOption->getBlankIcon(), tr("Never - activate manually"));
    // ActivateOptionToIndex casts the enum, so the three items above must follow its values.
    const int option = ActivateOptionToIndex(config().getActivateOption());
    ui.cbActivateOption->setCurrentIndex(option);
    ui.cbActivateOption->setTickIndex(option);
}

Settings::~Settings() = default;

int Settings::ActivateOptionToIndex(Config::ActivateOption option)
{
    return int(option);
}

Config::ActivateOption Settings::IndexToActivateOption(int index)
{
    // Any other index, including -1 for no selection, maps to the unsecured wifi option.
    switch (index) {
    case 1:
        return Config::ActivateOnAnyConnection;
    case 2:
        return Config::ActivateNever;
    default:
        return Config::ActivateOnUnsecuredWireless;
    }
}

void Settings::init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> authData,
                    QSharedPointer<VpnServerList> serverList)
{
    services->init(access, authData);
    this->authData = authData;
    this->serverList = serverList;
    // A hidden dialog fills its boxes as it opens (setBasicSettings): a big
    // account's list would fill tens of thousands of rows that nobody sees.
    connect(serverList.data(), &VpnServerList::updated, this, [this] {
        if (isVisible())
            updateClustersAndServers();
    });
    // The first fill runs whether or not the dialog is visible.
    updateClustersAndServers();
}

void Settings::updateUi()
{
    setWindowTitle(OZDialog::windowTitle_ + tr(" - Settings"));
    if (serverList && isVisible())
        updateClustersAndServers();
    updateLanguages();
}

void Settings::display()
{
    // Skipped while an Apply's save is pending, so reopening the dialog then does not reload
    // values under it.
    if (isHidden() && !applying) {
        setBasicSettings();
        // A freshly opened dialog has no default to roll back.
        backup.clear();
        services->updateServices();
        // Disabled after setBasicSettings, whose box changes fire the slots that enable Apply.
        ui.applyButton->setEnabled(false);
        ui.cancelButton->setFocus();
    }
    OZDialog::display();
}

void Settings::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        ui.lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void Settings::updateServicesList()
{
    services->updateServices();
}

void Settings::updateServicesLocaly()
{
    services->updateServicesLocaly();
}

void Settings::setSessionDone()
{
    Services::setSessionDone();
}

void Settings::setBasicSettings()
{
    ClientConfig& settings = config();
    ui.loadOnStartupCb->setChecked(settings.isLoadOnStartup());
    const int option = ActivateOptionToIndex(settings.getActivateOption());
    ui.cbActivateOption->setCurrentIndex(option);
    ui.cbActivateOption->setTickIndex(option);
    if (serverList)
        updateClustersAndServers();
    // findData gives -1 for a value missing from the box; qMax then picks the automatic choice at
    // index 0.
    const int cluster = qMax(0, ui.cbClusters->findData(settings.getCurrentCluster()));
    ui.cbClusters->setCurrentIndex(cluster);
    ui.cbClusters->setTickIndex(cluster);
    const int server = qMax(0, ui.cbServers->findData(settings.getCurrentServer()));
    ui.cbServers->setCurrentIndex(server);
    ui.cbServers->setTickIndex(server);
}

// Refills a location or server box with the automatic choice first, keeping
// the tick and the current item where they were; the stored value stands in
// for a box that had none.
void Settings::fillAutomaticChoices(QOZMComboBox_tick* box, const QList<QPair<QString, QString>>& items,
                                    const QString& stored)
{
    // Ticked and current items are read as data before the clear, so the new items can be matched
    // by value.
    const QString ticked = dataText(box->tickedData());
    const QString current = dataText(box->currentData());
    // Blocked so that clearing and refilling fire no currentIndexChanged, which would enable Apply
    // and, for the location box, rebuild the servers mid-fill.
    box->blockSignals(true);
    box->clear();
    if (!items.isEmpty()) {
        box->addItem(box->getBlankIcon(), tr("Choose closest automatically"), QString(QLatin1String("")));
        for (const auto& item : items)
            box->addItem(box->getBlankIcon(), item.first, item.second);
    }
    // The tick gets -1 when nothing matches, while the current item falls back to the automatic
    // choice.
    box->setTickIndex(box->findData(ticked.isNull() ? stored : ticked));
    box->setCurrentIndex(qMax(0, box->findData(current.isNull() ? stored : current)));
    box->blockSignals(false);
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0));
    // Switching the policy to AdjustToContents makes the box size itself to the new items before
    // returning to AdjustToContentsOnFirstShow.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
}

void Settings::updateClustersAndServers()
{
    // A refill is not a user edit, so Apply's state is put back afterwards.
    const bool applyDisabled = !ui.applyButton->isEnabled();
    QList<QPair<QString, QString>> items;
    const QString defaultCluster = config().getDefaultCluster();
    // The stored default is marked in its label; the item data is the cluster name kept in
    // ClientConfig.
    if (serverList)
        for (const VpnCluster& cluster : serverList->clusters())
            items.append(
                {cluster.description + (cluster.name == defaultCluster ? tr(" (default)") : QString()), cluster.name});
    fillAutomaticChoices(ui.cbClusters, items, config().getCurrentCluster());
    ui.applyButton->setEnabled(!applyDisabled);
    updateServers();
}

void Settings::updateServers()
{
    const bool applyDisabled = !ui.applyButton->isEnabled();
    QList<QPair<QString, QString>> items;
    const QString defaultServer = config().getDefaultServer();
    // Servers are listed for the cluster now current in the box, each keyed by its host.
    if (serverList)
        for (const VpnServer& server : serverList->servers(dataText(ui.cbClusters->currentData())))
            items.append({server.name + (server.host == defaultServer ? tr(" (default)") : QString()), server.host});
    fillAutomaticChoices(ui.cbServers, items, config().getCurrentServer());
    updateServerDesc();
    ui.applyButton->setEnabled(!applyDisabled);
}

void Settings::updateServerDesc()
{
    QString description;
    // Index 0 is the automatic choice, which has no description.
    if (serverList && ui.cbServers->currentIndex() != 0) {
        const VpnServer& server = serverList->findByHost(dataText(ui.cbServers->currentData()));
        // A server without a name gives no description; city Berlin, no state and country Germany
        // gives "Berlin, Germany".
        if (!server.name.isEmpty())
            description = server.state.isEmpty()
                ? QStringLiteral("%1, %2").arg(server.city, server.country)
                : QStringLiteral("%1, %2, %3").arg(server.city, server.state, server.country);
    }
    ui.lbServerDescription->setText(description);
}

void Settings::updateLanguages()
{
    // A box that had a current language keeps it across the refill; on the first fill the current
    // locale is picked.
    const bool hadCurrent = ui.languageCb->currentIndex() >= 0;
    const QVariant previous = ui.languageCb->currentData();
    I18n* i18n = I18n::instance();
    const QString locale = i18n->getCurrentLocale();
    ui.languageCb->blockSignals(true);
    ui.languageCb->clear();
    for (const LanguageEntry& language : i18n->getLanguages())
        ui.languageCb->addItem(ui.languageCb->getBlankIcon(), language.englishName, language.code);
    // Left at -1 while blocked, so the selection below is a real change and emits
    // currentIndexChanged.
    ui.languageCb->setCurrentIndex(-1);
    ui.languageCb->blockSignals(false);
    // A previous language no longer listed falls back to the first entry; an unlisted locale
    // leaves no selection.
    if (hadCurrent)
        ui.languageCb->setCurrentIndex(qMax(0, ui.languageCb->findData(previous)));
    else if (!locale.isEmpty())
        ui.languageCb->setCurrentIndex(ui.languageCb->findData(locale));
}

void Settings::on_loadOnStartupCb_stateChanged(int)
{
    ui.applyButton->setEnabled(true);
}

void Settings::on_cbActivateOption_currentIndexChanged(int)
{
    ui.applyButton->setEnabled(true);
}

void Settings::on_languageCb_currentIndexChanged(int)
{
    ui.applyButton->setEnabled(true);
}

void Settings::on_cbClusters_currentIndexChanged(int)
{
    // The server list depends on the cluster, so it is rebuilt first.
    updateServers();
    ui.applyButton->setEnabled(true);
}

void Settings::on_cbServers_currentIndexChanged(int)
{
    updateServerDesc();
    ui.applyButton->setEnabled(true);
}

void Settings::on_setDefaultServerButton_clicked()
{
    ui.applyButton->setEnabled(true);
    ClientConfig& settings = config();
    // Only the first default set since the dialog opened is backed up, so closing without Apply
    // returns to the values from before all of them.
    if (backup.isEmpty()) {
        backup.insert(CurrentClusterKey, settings.getCurrentCluster());
        backup.insert(CurrentServerKey, settings.getCurrentServer());
        backup.insert(DefaultClusterKey, settings.getDefaultCluster());
        backup.insert(DefaultServerKey, settings.getDefaultServer());
    }
    const QString cluster = dataText(ui.cbClusters->currentData());
    const QString server = dataText(ui.cbServers->currentData());
    settings.setDefaultCluster(cluster);
    settings.setCurrentCluster(cluster);
    settings.setDefaultServer(server);
    settings.setCurrentServer(server);
    // Refilled so that the "(default)" marks move to the new choice.
    if (serverList)
        updateClustersAndServers();
}

void Settings::on_applyButton_clicked()
{
    // Apply keeps the defaults just set, so closing has nothing to roll back.
    backup.clear();
    ui.applyButton->setEnabled(false);
    ClientConfig& settings = config();
    settings.setLoadOnStartup(ui.loadOnStartupCb->isChecked());
    const Config::ActivateOption option = IndexToActivateOption(ui.cbActivateOption->currentIndex());
    // Compared before the write, so the flag tells whether this Apply changed the option.
    activateOptionChanged = option != settings.getActivateOption();
    settings.setActivateOption(option);
    settings.setCurrentCluster(dataText(ui.cbClusters->currentData()));
    settings.setCurrentServer(dataText(ui.cbServers->currentData()));
    const QVariant language = ui.languageCb->currentData();
    // The hidden language box may have no selection; the language is then left as it is.
    if (language.isValid())
        I18n::instance()->setLanguage(language.toString());
    // Both pages stay disabled until onServicesSaved, and the flag tells that handler the save
    // belongs to this Apply.
    applying = true;
    ui.tab->setEnabled(false);
    ui.tab_2->setEnabled(false);
    services->save();
    // Pending events are handled here, and Apply is disabled again in case any of them enabled it.
    QCoreApplication::processEvents();
    ui.applyButton->setEnabled(false);
}

void Settings::onServicesSaved(bool success, bool _isVpnReconfigNeeded)
{
    // The restore after a VPN session saves too; that save is none of this
    // window's business and must neither close it nor report an Apply.
    if (!applying)
        return;
    applying = false;
    ui.tab->setEnabled(true);
    ui.tab_2->setEnabled(true);
    ApplyResult result;
    result.activateOptionChanged = activateOptionChanged;
    if (!success) {
        // A failed save keeps the dialog open with Apply enabled for another try.
        ui.applyButton->setEnabled(true);
    } else {
        // A services change that needs the VPN rebuilt asks for a reconfiguration after the delay;
        // otherwise none is asked for.
        result.noReconfig = _isVpnReconfigNeeded ? 0 : 1;
        result.delay = _isVpnReconfigNeeded ? ReconfigDelayMs : 0;
        close();
    }
    emit settingsApplied(result);
    // Cleared so that the next Apply reports only its own change.
    activateOptionChanged = false;
}

void Settings::onServicesChanged()
{
    ui.applyButton->setEnabled(true);
    // A session suspension takes effect at once, without waiting for Apply, and this also applies
    // every other pending edit.
    if (services->isChangedForSession())
        on_applyButton_clicked();
}

void Settings::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi resets the form's texts; updateUi then rebuilds the title and the boxes,
        // whose labels include translated text such as "(default)".
        ui.retranslateUi(this);
        updateUi();
    }
    OZDialog::changeEvent(event);
}

void Settings::closeEvent(QCloseEvent* event)
{
    // Defaults set without Apply are undone in ClientConfig.
    if (!backup.isEmpty()) {
        ClientConfig& settings = config();
        settings.setCurrentCluster(backup.value(CurrentClusterKey));
        settings.setCurrentServer(backup.value(CurrentServerKey));
        settings.setDefaultCluster(backup.value(DefaultClusterKey));
        settings.setDefaultServer(backup.value(DefaultServerKey));
        backup.clear();
    }
    // The boxes go back to the stored config, so unapplied edits do not survive the close.
    setBasicSettings();
    event->accept();
}
