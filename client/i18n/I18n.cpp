/*
 * Keeps the interface language for the whole client in one QObject whose parent is the application
 * object. The language list is built from the pack files in the translations folder. A switch
 * resolves the requested code and tests its pack in the probe container. Then, with the translator
 * removed, it reads the catalogue from the current pack, installs it, and records the code in the
 * config and in Qt's default locale. The list and the current code sit behind a short-held mutex
 * of their own, so receivers of the change event and signal, sent after every lock is released,
 * can read them.
 */
#include "client/i18n/I18n.h"

#include "client/i18n/i18consts.h"

#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"
#include "client/api/host/NetTools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

const QString I18n::DefaultLocale = QStringLiteral("en");
const QString I18n::AutomaticLocale = QStringLiteral("auto");
const QString I18n::DefaultLanguage = QStringLiteral("U.S. English");
const QString I18n::DefaultLanguageInEnglish = QStringLiteral("English");
const QString I18n::AutomaticLanguage = QStringLiteral("Automatic");

namespace {

// Qt would otherwise take the interface's locale from LANG; the client chooses
// its language itself, and "auto" reads the user's variables as they were when
// the program started.
struct StartEnvironment
{
    StartEnvironment() { qputenv("LANG", QByteArray()); }

    // Taken before LANG is cleared: members are made before the body runs.
    const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
};
// A namespace-scope object, so the LANG snapshot and the clearing happen once, during this file's
// static initialisation; systemLanguage is fed only this snapshot when "auto" is asked for.
const StartEnvironment startEnvironment;

// The catalogue sits at the root of every pack under this name; updateLocalized_Image reads
// localised pictures from ImagesPath in the current pack.
const QString CatalogueName = QStringLiteral("translation.qm");
const QString CataloguePath = QStringLiteral("/");
const QString ImagesPath = QStringLiteral("/images/ui");
// A page that has not answered in this time counts as missing.
constexpr int UrlProbeTimeoutMs = 60000;

// QPointer turns null when the application object deletes its child, so a later instance() builds
// a fresh object instead of returning a dangling pointer.
QPointer<I18n> theInstance;
QMutex instanceMutex;

// "auto" is resolved before anything reads a pack; of the rest, only "en" and
// a language code of two or three letters name a pack, never a path.
bool isPackCode(const QString& code)
{
    // Example: "de" and "fil" match, while "C" (too short), "POSIX" (too long) and anything
    // holding a dot or slash fail, so getLangContainerPath only ever gets letters to put before
    // ".ldat".
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{2,3}$"));
    return code == I18n::DefaultLocale || letters.match(code).hasMatch();
}

bool isKnownLanguage(QLocale::Language language)
{
    return language != QLocale::C && language != QLocale::AnyLanguage;
}

// The language part of a locale name such as "de_DE.UTF-8" or "fil_PH".
QString languageOfLocaleName(const QString& name)
{
    // Example: "de_DE.UTF-8" gives "de" and "fil_PH" gives "fil"; "C", "POSIX" and an empty name
    // fail isPackCode and give "en"; a match such as "DE" comes back lowercase.
    const QString language = name.section(QRegularExpression(QStringLiteral("[_.@]")), 0, 0);
    if (!isPackCode(language) || !isKnownLanguage(QLocale(language).language()))
        return I18n::DefaultLocale;
    return language.toLower();
}

QString widgetKey(const QObject* widget)
{
    // Key into the i18consts tables: the window name, "::", then the object name, so a widget with
    // no object name gives a key ending in "::".
    return i18consts::findWndName(widget) + QLatin1String("::") + widget->objectName();
}

// Texts are translated from their UTF-8 source, whatever the locale's encoding.
QString translated(const char* context, const QString& text)
{
    return QCoreApplication::translate(context, text.toUtf8().constData());
}

// The built-in language needs no pack: its absence is the rule, not an error to log.
bool openPack(FileContainer& pack, const QString& code)
{
    const QString path = I18n::getLangContainerPath(code);
    // Returning false here makes probe reject "en" and makes loadCatalogue skip reading, with no
    // log in either. Closing the container means later image lookups no longer read the previous
    // pack.
    if (code == I18n::DefaultLocale && !QFileInfo::exists(path)) {
        pack.closeContainer();
        return false;
    }
    return pack.open(path);
}

void logLocaleFailure(const QString& code, const char* reason)
{
    qCritical().noquote() << "ERROR [I18n] locale" << code << reason;
}

} // namespace

I18n* I18n::instance()
{
    // The lock lets concurrent first calls build only one instance; the application object becomes
    // its parent and destroys it unless drop() runs first.
    QMutexLocker lock(&instanceMutex);
    if (!theInstance)
        theInstance = new I18n(QCoreApplication::instance());
    return theInstance;
}

void I18n::drop()
{
    QMutexLocker lock(&instanceMutex);
    // Deleting a null pointer does nothing; otherwise the destructor takes the translator out of
    // the application first.
    delete theInstance.data();
    theInstance = nullptr;
}

I18n::I18n(QObject* parent)
    : QObject(parent)
{
    collectTranslationsFiles();
}

I18n::~I18n()
{
    // The translator is a member, so it must leave the application's list before its storage goes
    // away.
    QCoreApplication::removeTranslator(&m_translator);
}

QList<LanguageEntry> I18n::getLanguages() const
{
    QMutexLocker lock(&m_listMutex);
    return m_languages;
}

QString I18n::getCurrentLocale() const
{
    QMutexLocker lock(&m_listMutex);
    return m_currentCode.isEmpty() ? DefaultLocale : m_currentCode;
}

void I18n::refreshLanguageList()
{
    collectTranslationsFiles();
}

void I18n::collectTranslationsFiles()
{
    QList<LanguageEntry> languages;
    const QDir folder(getTranslationsDir());
    // Each "?" in the filters matches any character, not only letters, so the code is checked
    // again below.
    for (const QString& fileName : folder.entryList(getQmFileFilters(), QDir::Files, QDir::NoSort)) {
        // Example: "de.ldat" gives the code "de".
        const QString code = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
        if (code.size() < 2 || code.size() > 3)
            continue;
        const QLocale::Language language = QLocale(code).language();
        if (language == QLocale::C) {
            qCritical().noquote() << "ERROR [I18n] file" << fileName << "skipped due to language index = C";
            continue;
        }
        const QString englishName = QLocale::languageToString(language);
        if (englishName.isEmpty() || englishName == QLatin1String("Unknown") || englishName == QLatin1String("Default")
            || englishName == QLatin1String("C")) {
            qCritical().noquote() << "ERROR [I18n] file" << fileName << "skipped due to language name =" << englishName;
            continue;
        }
        // The language's name in that language itself; if it is empty, the English name is shown
        // instead.
        QString displayName = QLocale(language, QLocale::AnyCountry).nativeLanguageName();
        if (displayName.isEmpty()) {
            qCritical().noquote() << "ERROR [I18n] cannot translate language name to its own language" << fileName;
            displayName = englishName;
        }
        languages.append({displayName, code, englishName});
        qDebug().noquote() << "[I18n] language was added to list :" << displayName;
    }
    // Stable, so packs with equal English names keep the order in which the folder listed them.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const LanguageEntry& a, const LanguageEntry& b) { return a.englishName < b.englishName; });

    const LanguageEntry defaultRow{DefaultLanguage, DefaultLocale,
                                   QCoreApplication::translate("QObject", DefaultLanguageInEnglish.toUtf8().constData(),
                                                               "should be translated to language ID")};
    // If a pack entry equals the default row, it is moved to the front instead of adding a second
    // row. Either way the list ends up as Automatic, the default language, then the sorted packs.
    const int defaultIndex = languages.indexOf(defaultRow);
    if (defaultIndex >= 0) {
        languages.move(defaultIndex, 0);
        qWarning().noquote() << "[I18n] there is default language like a translation file";
    } else {
        languages.prepend(defaultRow);
    }
    languages.prepend({tr("Automatic"), AutomaticLocale, AutomaticLanguage});

    // The list is built without the lock and swapped in under it, so readers wait only for the
    // assignment.
    QMutexLocker lock(&m_listMutex);
    m_languages = languages;
}

void I18n::setLanguage(QString code)
{
    {
        // Held for the whole switch so two calls cannot interleave removing and installing the
        // translator.
        QMutexLocker switching(&m_switchMutex);
        {
            QMutexLocker lock(&m_listMutex);
            // Compared before "auto" and empty are resolved. m_currentCode holds only resolved
            // codes, so "auto" never equals it and always reloads, while a repeated pack code
            // returns at once.
            if (code == m_currentCode)
                return;
        }
        if (code.isEmpty())
            code = DefaultLocale;
        else if (code == AutomaticLocale)
            code = systemLanguage(startEnvironment.saved);

        // The pack is tested in the probe container while the current pack still serves lookups;
        // any failure, including a code that is no pack code, falls back to "en".
        if (!probe(code)) {
            if (code != DefaultLocale) {
                logLocaleFailure(code, "cannot be set due to container file reading fail");
                logLocaleFailure(code, "cannot be set due to bad language container format, using en locale instead.");
            }
            code = DefaultLocale;
        }
        // Order matters: the translator is removed before its bytes are cleared, and the locale is
        // first set to "en" so that a failed load below still leaves a consistent default state.
        QCoreApplication::removeTranslator(&m_translator);
        m_catalogue.clear();
        setLocale(DefaultLocale);
        loadCatalogue(code);
    }
    // Sent after the switch lock is released, so receivers may call back into this object.
    notifyApp();
}

bool I18n::probe(const QString& code)
{
    // Checked before locking, so a code that is no pack code never touches the probe container.
    if (!isPackCode(code))
        return false;
    QMutexLocker lock(&m_probeMutex);
    // A pack counts only when it opens and holds a non-empty catalogue; the probe container is
    // left open on that pack.
    return openPack(m_probe, code) && !m_probe.readFile(CatalogueName, CataloguePath).isEmpty();
}

// The translator is out of the application while this runs.
void I18n::loadCatalogue(const QString& code)
{
    {
        QMutexLocker lock(&m_packMutex);
        // When the pack does not open, m_catalogue stays empty from the clear in setLanguage, and
        // the load below fails.
        if (openPack(m_pack, code))
            m_catalogue = m_pack.readFile(CatalogueName, CataloguePath);
        else if (code != DefaultLocale)
            logLocaleFailure(code, "cannot be set due to container file reading fail");
    }
    // Loading drops what the translator held of the old bytes, also when the new ones are no catalogue.
    if (m_translator.load(reinterpret_cast<const uchar*>(m_catalogue.constData()), m_catalogue.size())) {
        // Installed only after a successful load; setLocale then replaces the "en" that
        // setLanguage set beforehand.
        QCoreApplication::installTranslator(&m_translator);
        setLocale(code);
    } else if (code != DefaultLocale) {
        logLocaleFailure(code, "cannot be set due to file reading fail");
    }
}

void I18n::setLocale(const QString& code)
{
    {
        QMutexLocker lock(&m_listMutex);
        m_currentCode = code;
    }
    // The config is skipped when there is no client config instance.
    if (ClientConfig* config = ClientConfig::instanceClient())
        config->setLocale(code);
    // The default QLocale set here is what a plain QLocale() returns elsewhere, for example for
    // subscription end dates.
    QLocale::setDefault(QLocale(code));
    qCritical().noquote() << "[I18n] App locale was was set to" << code;
}

void I18n::notifyApp()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Sent synchronously to the application object, before the signal.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(application, &change);
    }
    emit localeIsChanged();
}

bool I18n::openContainer(const QString& path)
{
    QMutexLocker lock(&m_packMutex);
    return m_pack.open(path);
}

void I18n::closeContainer()
{
    QMutexLocker lock(&m_packMutex);
    m_pack.closeContainer();
}

QByteArray I18n::readFile(const QString& path, const QString& name)
{
    QMutexLocker lock(&m_packMutex);
    // FileContainer takes the name before the folder, the reverse of this class's parameter order.
    return m_pack.readFile(name, path);
}

bool I18n::extractFile(const QString& path, const QString& name, const QString& target)
{
    QMutexLocker lock(&m_packMutex);
    return m_pack.exportFile(target, name, path);
}

bool I18n::extractDir(const QString& path, const QString& name, const QString& target)
{
    QMutexLocker lock(&m_packMutex);
    return m_pack.exportDir(target, name, path);
}

bool I18n::isFileExist(const QString& path, const QString& name)
{
    QMutexLocker lock(&m_packMutex);
    // A null lookup result means the item is absent.
    return !m_pack.findFile(name, path).isNull();
}

bool I18n::isDirectoryExist(const QString& path, const QString& name)
{
    QMutexLocker lock(&m_packMutex);
    return !m_pack.findDir(name, path).isNull();
}

bool I18n::openTempContainer(const QString& path)
{
    QMutexLocker lock(&m_probeMutex);
    return m_probe.open(path);
}

void I18n::closeTempContainer()
{
    QMutexLocker lock(&m_probeMutex);
    m_probe.closeContainer();
}

QByteArray I18n::readFileFromTempContainer(const QString& path, const QString& name)
{
    QMutexLocker lock(&m_probeMutex);
    return m_probe.readFile(name, path);
}

QByteArray I18n::getQmData()
{
    // Reads the pack again rather than handing out m_catalogue, so callers get their own copy of
    // the bytes.
    return readFile(CataloguePath, CatalogueName);
}

QByteArray I18n::getQmDataFromTempContainer()
{
    return readFileFromTempContainer(CataloguePath, CatalogueName);
}

QString I18n::getLangContainerPath(const QString& code)
{
    // Example: "de" gives the application folder, "translations" and "de.ldat", joined with the
    // platform separator.
    return getTranslationsDir() + code + QLatin1String(".ldat");
}

QString I18n::getTranslationsDir()
{
    return Folders::app_folder + QDir::separator() + QLatin1String("translations") + QDir::separator();
}

QStringList I18n::getQmFileFilters()
{
    return {QStringLiteral("??.ldat"), QStringLiteral("???.ldat")};
}

QString I18n::systemLanguage(const QProcessEnvironment& environment)
{
    // Only the first non-empty entry of LANGUAGE counts: both "fr:de" and ":fr" give "fr".
    QString name =
        environment.value(QStringLiteral("LANGUAGE")).section(QLatin1Char(':'), 0, 0, QString::SectionSkipEmpty);
    // The first non-empty variable wins even when it is unusable: LC_ALL=C gives "en" without LANG
    // ever being read.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!name.isEmpty())
            break;
        name = environment.value(QLatin1String(variable));
    }
    return languageOfLocaleName(name);
}

void I18n::setBrandText(BrandText brandText)
{
    m_brandText = std::move(brandText);
}

QString I18n::getLocalizedUrl(const QString& base) const
{
    const QString code = getCurrentLocale();
    // An empty base returns at once with no network probe; brandUrl passes an empty base when no
    // brand source is set.
    if (base.isEmpty())
        return QString();
    // For "en" only the base itself is tried.
    if (code != DefaultLocale) {
        // Brand data may leave out the base's closing "/".
        const QString folder = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
        // Example: base "help" and code "de" give the candidate "help/de/".
        const QString candidate = folder + code + QLatin1Char('/');
        // Each probe is given UrlProbeTimeoutMs, and up to two run one after the other.
        if (NetTools::http_url_test(candidate, UrlProbeTimeoutMs))
            return candidate;
    }
    return NetTools::http_url_test(base, UrlProbeTimeoutMs) ? base : QString();
}

QString I18n::brandUrl(const QString& item) const
{
    return getLocalizedUrl(m_brandText ? m_brandText(item) : QString());
}

QString I18n::getHelpUrl() const
{
    return brandUrl(QStringLiteral("help_url"));
}

QString I18n::getFaqUrl() const
{
    return brandUrl(QStringLiteral("faq_url"));
}

QString I18n::getPrivacyTipsUrl() const
{
    return brandUrl(QStringLiteral("privacy_tips_url"));
}

QString I18n::getQsgUrl() const
{
    return brandUrl(QStringLiteral("qsg_url"));
}

QString I18n::getQsgPopUpUrl() const
{
    return brandUrl(QStringLiteral("qsg_popup_url"));
}

QString I18n::localizeNetworkReplyError(QNetworkReply::NetworkError error)
{
    // Keys are the enum's numeric values; an error without an entry falls back to the
    // unknown-error text.
    static const QHash<int, const char*> texts{
        {0, "No error."},
        {1, "The remote server refused the connection."},
        {2, "The remote server closed the connection prematurely."},
        {3, "The remote host name was not found."},
        {4, "The connection to the remote server timed out."},
        {5, "The operation was canceled before it was finished."},
        {6, "The SSL/TLS handshake failed and the encrypted channel could not be established."},
        {7, "The connection was broken due to disconnection from the network."},
        {99, "A network-related error was detected."},
        {101, "The connection to the proxy server was refused."},
        {102, "The proxy server closed the connection prematurely."},
        {103, "The proxy host name was not found."},
        {104, "The connection to the proxy timed out."},
        {105, "The proxy requires authentication but did not accept any credentials offered."},
        {199, "A proxy-related error was detected."},
        {201, "The access to the remote content was denied."},
        {202, "The operation requested on the remote content is not permitted."},
        {203, "The remote content was not found at the server."},
        {204, "The remote server requires authentication but the credentials provided were not accepted."},
        {205, "The request needed to be sent again."},
        {299, "An error related to the remote content was detected."},
        {301, "The Network Access API cannot honor the request because the protocol is not known."},
        {302, "The requested operation is invalid for this protocol."},
        {399, "A breakdown in protocol was detected."},
    };
    // The English text is the lookup key in the HttpResponse context, so catalogues must carry
    // these exact strings.
    return QCoreApplication::translate("HttpResponse", texts.value(error, "An unknown error was detected."));
}

QString I18n::getLocalizeTypeOfNetworkConnection(const QString& type)
{
    return translated("NetworkCtlClient", type);
}

QString I18n::localizeLocation(const QString& location)
{
    return translated("Location", location);
}

void I18n::updateLocalized_PushButtonWidth(QObject* button) const
{
    const int width = i18consts::findPushButtonWidth(getCurrentLocale(), widgetKey(button));
    // Zero means the table has no width for this key and language, so the button is left as it is.
    if (width == 0)
        return;
    // Setting the same minimum and maximum fixes the width.
    button->setProperty("minimumWidth", width);
    button->setProperty("maximumWidth", width);
}

void I18n::updateLocalized_Image(QObject* label)
{
    const QString fileName = i18consts::findImageSourceFileName(getCurrentLocale(), widgetKey(label));
    if (fileName.isEmpty())
        return;
    // Read from the current pack's image folder, and only PNG data is accepted; on any failure the
    // label keeps its picture.
    const QByteArray bytes = readFile(ImagesPath, fileName);
    QImage image;
    if (!bytes.isEmpty() && image.loadFromData(bytes, "PNG"))
        label->setProperty("pixmap", QPixmap::fromImage(image));
}

QString I18n::getLocalizedFilename(const QString& base) const
{
    // Example: "manual" gives "manual_de", or "manual_en" before any switch.
    return base + QLatin1Char('_') + getCurrentLocale();
}
