/*
 * Tests I18n, the singleton that lists language packs, switches the application's language and
 * reads files from the current pack. Each test starts with an empty translations folder under a
 * temporary app folder. Each ends by dropping the instance and resetting the default locale, so no
 * switch carries over into the next test. Packs are built with the fixture's packTree around a
 * German catalogue supplied by the build. The translation of "Activate" in the TrayIcon context
 * shows which catalogue is installed, and LanguageChanges watches the application's LanguageChange
 * events alongside the localeIsChanged signal.
 */
#include "client/i18n/I18n.h"
#include "tests/client/i18n/PackFixture.h"

#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QByteArray germanCatalogue()
{
    // OZM_GERMAN_CATALOGUE names the catalogue file; initTestCase checks it is not empty before
    // any test relies on it.
    return PackFixture::readFile(QStringLiteral(OZM_GERMAN_CATALOGUE));
}

QString activate()
{
    // A probe string: it reads "Aktivieren" while the German catalogue is installed and the source
    // text otherwise.
    return QCoreApplication::translate("TrayIcon", "Activate");
}

QStringList rowsOf(const QList<LanguageEntry>& languages)
{
    QStringList rows;
    for (const LanguageEntry& entry : languages)
        rows << entry.displayName + QLatin1Char('|') + entry.code + QLatin1Char('|') + entry.englishName;
    return rows;
}

// Counts the language changes the application object receives, and lets a test
// act on each while it is delivered.
class LanguageChanges : public QObject
{
public:
    LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
    ~LanguageChanges() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;
    std::function<void()> onChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counts only events sent to the application object. Returning false lets every event go
        // on to its normal handling.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
            ++count;
            if (onChange)
                onChange();
        }
        return false;
    }
};

} // namespace

class tst_I18n : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void languageList_data();
    void languageList();
    void switchLanguage_data();
    void switchLanguage();
    void sameCodeTwiceIsNoSwitch();
    void emptyCode();
    void automaticFollowsStartEnvironment();
    void systemLanguage_data();
    void systemLanguage();
    void missingTranslationShowsSource_data();
    void missingTranslationShowsSource();
    void catalogueOutlivesItsCopies();
    void announcementMayAskForTheLanguage();
    void packEntries_data();
    void packEntries();
    void dropTwice();

private:
    QString packPath(const QString& code) const { return I18n::getLangContainerPath(code); }

    QTemporaryDir m_app;
    QTemporaryDir m_data;
};

void tst_I18n::initTestCase()
{
    QVERIFY(m_app.isValid() && m_data.isValid());
    // The folders are set once for the whole run; getTranslationsDir and getLangContainerPath
    // resolve below them.
    Folders::setAppFolder(m_app.path());
    Folders::setAppDataFolder(m_data.path());
    QVERIFY(!germanCatalogue().isEmpty());
}

void tst_I18n::init()
{
    QDir(I18n::getTranslationsDir()).removeRecursively();
    QVERIFY(QDir().mkpath(I18n::getTranslationsDir()));
    // The "a path for a code" row's pack lands as de.ldat in the app folder, beside the
    // translations folder, so it is removed before each test too.
    QDir(m_app.path()).remove(QStringLiteral("de.ldat"));
}

void tst_I18n::cleanup()
{
    // drop destroys the singleton, so the next instance() call builds a fresh one with no language
    // set.
    I18n::drop();
    QLocale::setDefault(QLocale::c());
}

void tst_I18n::languageList_data()
{
    QTest::addColumn<QStringList>("packs");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("rows");

    // Automatic and English head the list whether or not any packs exist.
    const QStringList head{"Automatic|auto|Automatic", "U.S. English|en|English"};
    QTest::newRow("no packs") << QStringList() << QStringList() << head;
    // By English name: French before German, whatever the names in their own languages.
    QTest::newRow("fr, de and an unknown code")
        << QStringList{"fr.ldat", "de.ldat", "zz.ldat"} << QStringList{"zz.ldat"}
        << head + QStringList{QString::fromUtf8("français|fr|French"), "Deutsch|de|German"};
    // Three-letter codes are accepted.
    QTest::newRow("a three-letter code") << QStringList{"fil.ldat"} << QStringList()
                                         << head + QStringList{"Filipino|fil|Filipino"};
    // An en pack adds no second row; it only changes the English row's display name.
    QTest::newRow("an en pack") << QStringList{"en.ldat"} << QStringList()
                                << head + QStringList{"American English|en|English"};
    // File names that are not a language code followed by .ldat are ignored without a log.
    QTest::newRow("names that are no pack") << QStringList{"de.txt", "deutsch.ldat", "d.ldat"} << QStringList() << head;
}

void tst_I18n::languageList()
{
    QFETCH(QStringList, packs);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, rows);

    for (const QString& pack : packs)
        QVERIFY(PackFixture::writeFile(I18n::getTranslationsDir() + pack, "a pack"));
    for (const QString& file : skipped)
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable("ERROR [I18n] file " + file + " skipped due to language index = C"));

    QCOMPARE(rowsOf(I18n::instance()->getLanguages()), rows);
}

void tst_I18n::switchLanguage_data()
{
    QTest::addColumn<QString>("code");
    // The pack's files by path; none at all for a missing pack.
    QTest::addColumn<QMap<QString, QByteArray>>("pack");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("activate");

    const QMap<QString, QByteArray> german{{"translation.qm", germanCatalogue()}};
    // A missing pack and a pack without translation.qm both log these two lines and fall back to
    // en.
    const QStringList probeFailed{"ERROR [I18n] locale de cannot be set due to container file reading fail",
                                  "ERROR [I18n] locale de cannot be set due to bad language container format, "
                                  "using en locale instead."};

    QTest::newRow("German catalogue") << "de" << german << QStringList() << "de"
                                      << "Aktivieren";
    QTest::newRow("pack without catalogue")
        << "de" << QMap<QString, QByteArray>{{"images/ui/a.png", "png"}} << probeFailed << "en"
        << "Activate";
    QTest::newRow("no pack") << "de" << QMap<QString, QByteArray>() << probeFailed << "en"
                             << "Activate";
    // A catalogue that fails to load logs a single line and also falls back to en.
    QTest::newRow("junk catalogue") << "de" << QMap<QString, QByteArray>{{"translation.qm", "not a catalogue"}}
                                    << QStringList{"ERROR [I18n] locale de cannot be set due to file reading fail"}
                                    << "en"
                                    << "Activate";
    QTest::newRow("en") << "en" << QMap<QString, QByteArray>() << QStringList() << "en"
                        << "Activate";
    // A pack beside the folder, reached only if the code were taken for a path.
    QTest::newRow("a path for a code")
        << "../de" << german
        << QStringList{"ERROR [I18n] locale ../de cannot be set due to container file reading fail",
                       "ERROR [I18n] locale ../de cannot be set due to bad language container format, using en "
                       "locale instead."}
        << "en"
        << "Activate";
}

void tst_I18n::switchLanguage()
{
    QFETCH(QString, code);
    QFETCH(QStringList, logs);
    QFETCH(QString, current);
    QFETCH(QString, activate);
    using Files = QMap<QString, QByteArray>;
    QFETCH(Files, pack);

    // An empty map means no pack is written at all.
    if (!pack.isEmpty())
        QVERIFY(PackFixture::packTree(packPath(code), pack));
    I18n* i18n = I18n::instance();
    // The spy and the filter exist before the switch, so they see only its announcements.
    QSignalSpy changed(i18n, &I18n::localeIsChanged);
    LanguageChanges changes;

    for (const QString& line : logs)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(line));
    i18n->setLanguage(code);

    QCOMPARE(i18n->getCurrentLocale(), current);
    QCOMPARE(::activate(), activate);
    QCOMPARE(QLocale().name(), QLocale(current).name());
    // The locale actually in use, which is en after a fallback, is also stored in the client
    // config.
    QCOMPARE(ClientConfig::instanceClient()->getLocale(), current);
    // There is exactly one localeIsChanged per switch, even for one that falls back. The
    // application may receive more than one LanguageChange, so only at least one is required.
    QCOMPARE(changed.count(), 1);
    QVERIFY(changes.count >= 1);
}

void tst_I18n::sameCodeTwiceIsNoSwitch()
{
    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    I18n* i18n = I18n::instance();
    i18n->setLanguage(QStringLiteral("de"));
    // Watching starts after the first switch, so only the repeated call is observed.
    QSignalSpy changed(i18n, &I18n::localeIsChanged);
    LanguageChanges changes;

    i18n->setLanguage(QStringLiteral("de"));

    QCOMPARE(changed.count(), 0);
    QCOMPARE(changes.count, 0);
    QCOMPARE(activate(), QStringLiteral("Aktivieren"));
}

// Nothing before the first switch; "en" after one.
void tst_I18n::emptyCode()
{
    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    I18n* i18n = I18n::instance();
    QSignalSpy changed(i18n, &I18n::localeIsChanged);

    // Before any switch, an empty code is ignored and emits no signal.
    i18n->setLanguage(QString());
    QCOMPARE(changed.count(), 0);

    i18n->setLanguage(QStringLiteral("de"));
    i18n->setLanguage(QString());
    // Two signals are expected: one for de, and one for the empty code, which then selects en.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(i18n->getCurrentLocale(), QStringLiteral("en"));
    QCOMPARE(activate(), QStringLiteral("Activate"));
}

// The test runs with LANG=de_DE.UTF-8 and LANGUAGE, LC_ALL and LC_MESSAGES empty.
void tst_I18n::automaticFollowsStartEnvironment()
{
    // LANG must be set yet empty at this point. auto still resolves to de, so the automatic choice
    // does not come from the current value of LANG.
    QVERIFY(qEnvironmentVariableIsSet("LANG"));
    QCOMPARE(qgetenv("LANG"), QByteArray());
    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    I18n* i18n = I18n::instance();
    i18n->setLanguage(QStringLiteral("de"));
    QSignalSpy changed(i18n, &I18n::localeIsChanged);

    i18n->setLanguage(QStringLiteral("auto"));

    QCOMPARE(changed.count(), 1);
    QCOMPARE(i18n->getCurrentLocale(), QStringLiteral("de"));
    QCOMPARE(activate(), QStringLiteral("Aktivieren"));
}

void tst_I18n::systemLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");

    // Region, encoding and modifier are stripped, leaving the two- or three-letter language.
    QTest::newRow("region and encoding") << ""
                                         << ""
                                         << ""
                                         << "de_DE.UTF-8"
                                         << "de";
    QTest::newRow("three letters") << ""
                                   << ""
                                   << ""
                                   << "fil_PH"
                                   << "fil";
    QTest::newRow("modifier") << ""
                              << ""
                              << ""
                              << "sr@latin"
                              << "sr";
    // C, POSIX, C with an encoding, an empty value and unknown languages all give en.
    QTest::newRow("C") << ""
                       << ""
                       << ""
                       << "C"
                       << "en";
    QTest::newRow("C.UTF-8") << ""
                             << ""
                             << ""
                             << "C.UTF-8"
                             << "en";
    QTest::newRow("POSIX") << ""
                           << ""
                           << ""
                           << "POSIX"
                           << "en";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << ""
                             << "en";
    QTest::newRow("no such language") << ""
                                      << ""
                                      << ""
                                      << "zz_ZZ"
                                      << "en";
    // LANGUAGE is checked first, and its first non-empty entry is used. LC_ALL, LC_MESSAGES and
    // LANG follow in that order.
    QTest::newRow("LANGUAGE first") << "fr:de"
                                    << "it_IT.UTF-8"
                                    << "es_ES"
                                    << "de_DE"
                                    << "fr";
    QTest::newRow("LANGUAGE's first entry empty") << ":fr"
                                                  << ""
                                                  << ""
                                                  << "de_DE"
                                                  << "fr";
    QTest::newRow("LC_ALL before LC_MESSAGES") << ""
                                               << "it_IT.UTF-8"
                                               << "es_ES"
                                               << "de_DE"
                                               << "it";
    QTest::newRow("LC_MESSAGES before LANG") << ""
                                             << ""
                                             << "es_ES"
                                             << "de_DE"
                                             << "es";
    // LC_ALL=C decides the result, en, even though LC_MESSAGES and LANG name real languages.
    QTest::newRow("LC_ALL=C wins") << ""
                                   << "C"
                                   << "es_ES"
                                   << "de_DE"
                                   << "en";
}

void tst_I18n::systemLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QString, expected);

    // The environment is built and passed in explicitly, so the test process's own variables play
    // no part.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LANGUAGE"), language);
    environment.insert(QStringLiteral("LC_ALL"), lcAll);
    environment.insert(QStringLiteral("LC_MESSAGES"), lcMessages);
    environment.insert(QStringLiteral("LANG"), lang);
    QCOMPARE(I18n::systemLanguage(environment), expected);
}

void tst_I18n::missingTranslationShowsSource_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");

    QTest::newRow("known context") << "TrayIcon"
                                   << "Not in the catalogue";
    QTest::newRow("unknown context") << "Nowhere"
                                     << "Activate";
    QTest::newRow("beyond ASCII") << "TrayIcon" << QString::fromUtf8("Größe → 1,5 €");
}

void tst_I18n::missingTranslationShowsSource()
{
    QFETCH(QString, context);
    QFETCH(QString, source);

    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    I18n::instance()->setLanguage(QStringLiteral("de"));
    QCOMPARE(I18n::instance()->getCurrentLocale(), QStringLiteral("de"));

    // A lookup that misses returns the source unchanged, including non-ASCII text passed through
    // UTF-8.
    QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), source);
}

// The installed translator reads its catalogue in place: taking copies of the
// catalogues, and switching to and fro, must leave it bytes to read.
void tst_I18n::catalogueOutlivesItsCopies()
{
    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    // fr gets the German catalogue as well, so the probe must still read German after switching to
    // fr and back. This only holds if the catalogue in use stays readable through these switches
    // and the copies taken of it.
    QVERIFY(PackFixture::packTree(packPath("fr"), {{"translation.qm", germanCatalogue()}}));
    I18n* i18n = I18n::instance();
    i18n->setLanguage(QStringLiteral("de"));

    // getQmData and getQmDataFromTempContainer both return the current pack's catalogue bytes
    // unchanged.
    QCOMPARE(i18n->getQmData(), germanCatalogue());
    QCOMPARE(i18n->getQmDataFromTempContainer(), germanCatalogue());
    QCOMPARE(activate(), QStringLiteral("Aktivieren"));

    i18n->setLanguage(QStringLiteral("fr"));
    i18n->getQmData();
    QCOMPARE(activate(), QStringLiteral("Aktivieren"));
    i18n->setLanguage(QStringLiteral("de"));
    QCOMPARE(activate(), QStringLiteral("Aktivieren"));
    QCOMPARE(i18n->getCurrentLocale(), QStringLiteral("de"));
}

// Receivers on the switching thread may ask for the language while the switch
// announces itself.
void tst_I18n::announcementMayAskForTheLanguage()
{
    QVERIFY(PackFixture::packTree(packPath("de"), {{"translation.qm", germanCatalogue()}}));
    I18n* i18n = I18n::instance();
    QStringList seen;
    // A direct connection runs the slot inside setLanguage, on this thread.
    connect(
        i18n, &I18n::localeIsChanged, this, [&] { seen << "signal " + i18n->getCurrentLocale(); },
        Qt::DirectConnection);
    LanguageChanges changes;
    // Runs while the LanguageChange event is being delivered; both calls must return, and the
    // locale must already read de.
    changes.onChange = [&] {
        i18n->getLanguages();
        seen << "event " + i18n->getCurrentLocale();
    };

    i18n->setLanguage(QStringLiteral("de"));

    QVERIFY(!seen.isEmpty());
    // The last event comes before the signal, so LanguageChange receivers have already seen the
    // new language when localeIsChanged fires.
    QCOMPARE(seen.constLast(), QStringLiteral("signal de"));
    QCOMPARE(seen.at(seen.size() - 2), QStringLiteral("event de"));
}

void tst_I18n::packEntries_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");

    QTest::newRow("file at the root") << false << "/"
                                      << "translation.qm" << true;
    QTest::newRow("file below") << false << "/images/ui"
                                << "logo.png" << true;
    QTest::newRow("missing file") << false << "/images/ui"
                                  << "other.png" << false;
    QTest::newRow("a folder is no file") << false << "/images"
                                         << "ui" << false;
    QTest::newRow("folder") << true << "/images"
                            << "ui" << true;
    QTest::newRow("missing folder") << true << "/"
                                    << "sounds" << false;
}

void tst_I18n::packEntries()
{
    QFETCH(bool, directory);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, exists);

    QVERIFY(PackFixture::packTree(packPath("de"),
                                  {{"translation.qm", germanCatalogue()}, {"images/ui/logo.png", "a logo"}}));
    I18n* i18n = I18n::instance();
    i18n->setLanguage(QStringLiteral("de"));

    // isFileExist and isDirectoryExist take the path first and then the name; a folder does not
    // count as a file.
    QCOMPARE(directory ? i18n->isDirectoryExist(path, name) : i18n->isFileExist(path, name), exists);
    if (!directory)
        QCOMPARE(i18n->readFile(path, name).isNull(), !exists);
}

void tst_I18n::dropTwice()
{
    I18n* first = I18n::instance();
    // The singleton is parented to the application object.
    QCOMPARE(first->parent(), QCoreApplication::instance());
    I18n::drop();
    // A second drop with no instance is allowed, and instance() afterwards builds a new one.
    I18n::drop();
    QVERIFY(I18n::instance());
}

QTEST_GUILESS_MAIN(tst_I18n)
#include "tst_I18n.moc"
