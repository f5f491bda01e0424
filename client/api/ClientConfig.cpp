#include "client/api/ClientConfig.h"

#include "client/api/Folders.h"
#include "client/api/account/Storage.h"
#include "client/api/host/SystemFunctions.h"

#include "shared/AppConstants.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

const QString ClientConfig::LoadOnStartupTag = QStringLiteral("LoadOnStartup");
const QString ClientConfig::ShowPrivacyTipOnStartupTag = QStringLiteral("IsPrivacyTipShownOnStartup");
const QString ClientConfig::ActivateOnInternetTag = QStringLiteral("ActivateOnInternet");
const QString ClientConfig::LocaleTag = QStringLiteral("Locale");
const QString ClientConfig::DefaultServerTag = QStringLiteral("DefaultServer");
const QString ClientConfig::DefaultClusterTag = QStringLiteral("DefaultCluster");
const QString ClientConfig::FirstRunTag = QStringLiteral("IsFirstRun");
const QString ClientConfig::LastHiddenVersionTag = QStringLiteral("LastHiddenVersion");
const QString ClientConfig::TotalBytesServedTag = QStringLiteral("TotalBytes");
const QString ClientConfig::Version = QStringLiteral("Version");

namespace {

// Without a data folder the settings have no place of the user's: no file at
// all, and they last for this run only.
QString settingsPath()
{
    if (Folders::app_data_folder.isEmpty())
        return QString();
    const QString path = Folders::app_data_folder + QDir::separator() + gApplicationName + QLatin1String(".ini");
    Folders::makePrivateFile(path);
    return path;
}

// What keeps the settings file from being opened so; empty when nothing does. A
// file that does not exist yet is made by the first save.
QString problemOf(const QString& path, QIODevice::OpenMode mode)
{
    if (!QFileInfo::exists(path))
        return QString();
    QFile file(path);
    return file.open(mode) ? QString() : file.errorString();
}

// What no settings file of ours holds: a layout the parser gives up on, or
// bytes that are no text at all. The parser takes the latter for keys of its
// own, and the first save writes those in their place.
bool holdsGarbage(const QSettings& settings)
{
    if (settings.status() == QSettings::FormatError)
        return true;
    QFile file(settings.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    return std::any_of(content.begin(), content.end(), [](char c) {
        const uchar byte = uchar(c);
        return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
    });
}

} // namespace

ClientConfig::ClientConfig()
    : settings(settingsPath(), QSettings::IniFormat)
{
    qDebug() << "Configuration file:" << settings.fileName();
    if (settings.fileName().isEmpty())
        qWarning() << "Settings are kept for this run only: there is no data folder to keep them in.";
    const QString readProblem = problemOf(settings.fileName(), QIODevice::ReadOnly);
    readable = readProblem.isEmpty();
    savingProblem = readable ? problemOf(settings.fileName(), QIODevice::ReadWrite) : readProblem;
    if (!savingProblem.isEmpty())
        qCritical().noquote() << "ERROR Settings file" << settings.fileName()
                              << (readable ? "cannot be written:" : "cannot be read:") << savingProblem;
    else if (holdsGarbage(settings))
        keepUnparsableCopy();
    activateOption = validateActivateOption(settings.value(ActivateOnInternetTag, 0).toInt());
    setCurrentCluster(getDefaultCluster());
    setCurrentServer(getDefaultServer());
}

// The first save writes only what could be parsed; what the file held goes
// aside first, as the account store's does, for the user to look into.
void ClientConfig::keepUnparsableCopy() const
{
    const QString aside = settings.fileName() + Storage::UnreadableSuffix;
    QFile::remove(aside);
    if (QFile::copy(settings.fileName(), aside))
        qCritical().noquote() << "ERROR Settings file" << settings.fileName() << "cannot be parsed; kept as" << aside;
    else
        qCritical().noquote() << "ERROR Settings file" << settings.fileName() << "cannot be parsed nor kept as"
                              << aside;
}

ClientConfig* ClientConfig::instanceClient()
{
    if (!instance_)
        instance_ = new ClientConfig;
    return qobject_cast<ClientConfig*>(instance());
}

bool ClientConfig::hasLoadOnStartup() const
{
    return settings.contains(LoadOnStartupTag);
}

bool ClientConfig::isLoadOnStartup() const
{
    return getLaunchAtLogin();
}

// Where the login item is already as asked, the key stays untouched: absent on a
// first start, it makes the next start try again.
void ClientConfig::setLoadOnStartup(bool on)
{
    if (getLaunchAtLogin() == on)
        return;
    settings.setValue(LoadOnStartupTag, on);
    setLaunchAtLogin(on);
}

bool ClientConfig::isPrvcTipShownOnStartup() const
{
    return settings.value(ShowPrivacyTipOnStartupTag, true).toBool();
}

void ClientConfig::setPrvcTipShownOnStartup(bool shown)
{
    settings.setValue(ShowPrivacyTipOnStartupTag, shown);
}

QString ClientConfig::getLocale() const
{
    return settings.value(LocaleTag, QString()).toString();
}

void ClientConfig::setLocale(const QString& locale)
{
    settings.setValue(LocaleTag, locale);
}

void ClientConfig::setDefaultServer(const QString& server)
{
    settings.setValue(DefaultServerTag, server);
}

void ClientConfig::setDefaultCluster(const QString& cluster)
{
    settings.setValue(DefaultClusterTag, cluster);
}

void ClientConfig::clearFirstRun()
{
    settings.setValue(FirstRunTag, false);
}

int ClientConfig::getLastHiddenVersion() const
{
    return settings.value(LastHiddenVersionTag, -1).toInt();
}

void ClientConfig::setLastHiddenVersion(int version)
{
    settings.setValue(LastHiddenVersionTag, version);
}

QString ClientConfig::getVersion() const
{
    return settings.value(Version, QStringLiteral("0")).toString();
}

void ClientConfig::setVersion(const QString& version)
{
    settings.setValue(Version, version);
}

void ClientConfig::setActivateOption(Config::ActivateOption option)
{
    if (option == activateOption)
        return;
    activateOption = validateActivateOption(option);
    settings.setValue(ActivateOnInternetTag, int(activateOption));
}

QString ClientConfig::getDefaultCluster() const
{
    return settings.value(DefaultClusterTag, QStringLiteral("")).toString();
}

QString ClientConfig::getDefaultServer() const
{
    return settings.value(DefaultServerTag, QStringLiteral("")).toString();
}

// A settings file that is there but cannot be read tells nothing of a first run;
// the stored account then decides, as on any later start.
bool ClientConfig::isFirstRun() const
{
    return readable && settings.value(FirstRunTag, true).toBool();
}

QString ClientConfig::problem() const
{
    return savingProblem;
}

QString ClientConfig::fileName() const
{
    return settings.fileName();
}

quint64 ClientConfig::getTotalBytesServed() const
{
    return settings.value(TotalBytesServedTag, 0).toULongLong();
}

void ClientConfig::setTotalBytesServed(quint64 bytes)
{
    settings.setValue(TotalBytesServedTag, bytes);
}
