/*
 * Checks ClientConfig's settings file inside a fresh temporary data folder for each test: which
 * values are written and how, what each getter returns for stored, absent or bad values, when the
 * login item is changed, and how a missing, unreadable, read-only or unparsable file is handled.
 * init points the data folder at the temporary one and installs a fake login item store, and
 * cleanup drops the config singleton and removes the fake. A test writes the file through
 * openConfig before the singleton is made, then calls Config::drop, after which the saved file is
 * read back.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/ClientConfig.h"
#include "client/api/Folders.h"
#include "client/api/host/SystemFunctions.h"
#include "client/api/host/platform/fake/FakeLoginItems.h"
#include "tests/support/PrivateNamespaces.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <sys/mount.h>

// dir and loginItems are renewed in init, so each test starts with no settings file and an
// unchanged fake login item store.
class tst_ClientConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void valuesReachTheFile();
    void storedValuesAreRead_data();
    void storedValuesAreRead();
    void activateOptionIsWrittenOnlyWhenItChanges();
    void currentServerAndClusterStartAsDefaults();
    void plainConfigKeepsValuesInMemory();
    void noDataFolderKeepsValuesInMemory();
    void loginItemIsChangedOnlyWhenItDiffers_data();
    void loginItemIsChangedOnlyWhenItDiffers();
    void singletonKinds();
    void unusableFileIsToldAndTakenForNoFirstRun_data();
    void unusableFileIsToldAndTakenForNoFirstRun();
    void unparsableFileIsKeptBeforeItIsRewritten_data();
    void unparsableFileIsKeptBeforeItIsRewritten();

private:
    QString iniPath() const { return dir->filePath("Ozmira.ini"); }
    QByteArray iniContent() const;
    // A null ini writes nothing and leaves any file already there, while an empty but non-null one
    // writes an empty file, as the "absent" rows of storedValuesAreRead do.
    ClientConfig* openConfig(const QByteArray& ini = QByteArray());

    std::unique_ptr<QTemporaryDir> dir;
    FakeLoginItems loginItems;
};

void tst_ClientConfig::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes that test's folder.
    dir = std::make_unique<QTemporaryDir>();
    Folders::setAppDataFolder(dir->path());
    // Assigning a fresh fake resets its state, while setLoginItems keeps pointing at the same
    // member.
    loginItems = FakeLoginItems();
    setLoginItems(&loginItems);
}

void tst_ClientConfig::cleanup()
{
    // Dropping the singleton lets the next test's openConfig create it again from the new folder.
    Config::drop();
    setLoginItems(nullptr);
}

QByteArray tst_ClientConfig::iniContent() const
{
    // A missing file fails to open, so readAll gives an empty array, which is what a test expects
    // when nothing should have been written.
    QFile file(iniPath());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

ClientConfig* tst_ClientConfig::openConfig(const QByteArray& ini)
{
    if (!ini.isNull())
        writeFile(iniPath(), ini);
    return ClientConfig::instanceClient();
}

void tst_ClientConfig::valuesReachTheFile()
{
    ClientConfig* config = openConfig();
    config->setLoadOnStartup(true);
    config->setPrvcTipShownOnStartup(false);
    config->setActivateOption(Config::ActivateNever);
    config->setLocale("de");
    config->setDefaultServer("de1.example.net");
    config->setDefaultCluster("Germany");
    config->clearFirstRun();
    config->setLastHiddenVersion(42);
    config->setTotalBytesServed(5000000000ULL);
    config->setVersion("2.1.0");
    // Dropping saves the file. Keys come out sorted under [General], the activate option is stored
    // as its number, and the 64-bit byte total is written in full.
    Config::drop();

    QCOMPARE(iniContent(),
             QByteArray("[General]\n"
                        "ActivateOnInternet=2\n"
                        "DefaultCluster=Germany\n"
                        "DefaultServer=de1.example.net\n"
                        "IsFirstRun=false\n"
                        "IsPrivacyTipShownOnStartup=false\n"
                        "LastHiddenVersion=42\n"
                        "LoadOnStartup=true\n"
                        "Locale=de\n"
                        "TotalBytes=5000000000\n"
                        "Version=2.1.0\n"));
}

void tst_ClientConfig::storedValuesAreRead_data()
{
    // Out-of-range or non-numeric activate values fall back to 0, the same as absent.
    // hasLoadOnStartup tells whether the key is present, so a stored false still gives true. The
    // byte total row uses the largest 64-bit value.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QVariant>("expected");

    const QByteArray empty = "";
    QTest::newRow("option absent") << empty << "activate" << QVariant(0);
    QTest::newRow("option 1") << QByteArray("[General]\nActivateOnInternet=1\n") << "activate" << QVariant(1);
    QTest::newRow("option 2") << QByteArray("[General]\nActivateOnInternet=2\n") << "activate" << QVariant(2);
    QTest::newRow("option 7") << QByteArray("[General]\nActivateOnInternet=7\n") << "activate" << QVariant(0);
    QTest::newRow("option -1") << QByteArray("[General]\nActivateOnInternet=-1\n") << "activate" << QVariant(0);
    QTest::newRow("option not a number") << QByteArray("[General]\nActivateOnInternet=yes\n") << "activate"
                                         << QVariant(0);
    QTest::newRow("load on startup absent") << empty << "hasLoadOnStartup" << QVariant(false);
    QTest::newRow("load on startup false")
        << QByteArray("[General]\nLoadOnStartup=false\n") << "hasLoadOnStartup" << QVariant(true);
    QTest::newRow("privacy tip absent") << empty << "privacyTip" << QVariant(true);
    QTest::newRow("locale absent") << empty << "locale" << QVariant("");
    QTest::newRow("default server absent") << empty << "defaultServer" << QVariant("");
    QTest::newRow("default cluster") << QByteArray("[General]\nDefaultCluster=Sweden\n") << "defaultCluster"
                                     << QVariant("Sweden");
    QTest::newRow("first run absent") << empty << "firstRun" << QVariant(true);
    QTest::newRow("first run false") << QByteArray("[General]\nIsFirstRun=false\n") << "firstRun" << QVariant(false);
    QTest::newRow("hidden version absent") << empty << "lastHiddenVersion" << QVariant(-1);
    QTest::newRow("total bytes absent") << empty << "totalBytes" << QVariant(0ULL);
    QTest::newRow("total bytes") << QByteArray("[General]\nTotalBytes=18446744073709551615\n") << "totalBytes"
                                 << QVariant(18446744073709551615ULL);
    QTest::newRow("version absent") << empty << "version" << QVariant("0");
}

void tst_ClientConfig::storedValuesAreRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, getter);
    QFETCH(QVariant, expected);
    const ClientConfig* config = openConfig(ini);
    // Each getter returns a QVariant so that one table column can hold expectations of every type.
    const QMap<QString, std::function<QVariant()>> getters = {
        {"activate", [config] { return QVariant(int(config->getActivateOption())); }},
        {"hasLoadOnStartup", [config] { return QVariant(config->hasLoadOnStartup()); }},
        {"privacyTip", [config] { return QVariant(config->isPrvcTipShownOnStartup()); }},
        {"locale", [config] { return QVariant(config->getLocale()); }},
        {"defaultServer", [config] { return QVariant(config->getDefaultServer()); }},
        {"defaultCluster", [config] { return QVariant(config->getDefaultCluster()); }},
        {"firstRun", [config] { return QVariant(config->isFirstRun()); }},
        {"lastHiddenVersion", [config] { return QVariant(config->getLastHiddenVersion()); }},
        {"totalBytes", [config] { return QVariant(config->getTotalBytesServed()); }},
        {"version", [config] { return QVariant(config->getVersion()); }},
    };
    QCOMPARE(getters.value(getter)(), expected);
}

void tst_ClientConfig::activateOptionIsWrittenOnlyWhenItChanges()
{
    ClientConfig* config = openConfig("[General]\nActivateOnInternet=1\n");
    // The option is set to the value already stored, so its line stays as read and only the new
    // Locale line is added.
    config->setActivateOption(Config::ActivateOnAnyConnection);
    config->setLocale("en");
    Config::drop();
    QCOMPARE(iniContent(), QByteArray("[General]\nActivateOnInternet=1\nLocale=en\n"));

    config = openConfig();
    // An out-of-range 5 is taken as ActivateOnUnsecuredWireless and written as 0, so the getter
    // and the file agree.
    config->setActivateOption(Config::ActivateOption(5));
    QCOMPARE(config->getActivateOption(), Config::ActivateOnUnsecuredWireless);
    Config::drop();
    QCOMPARE(iniContent(), QByteArray("[General]\nActivateOnInternet=0\nLocale=en\n"));
}

void tst_ClientConfig::currentServerAndClusterStartAsDefaults()
{
    // The current server and cluster start from the defaults. A null string resets to the default,
    // while an empty one is kept as empty, and neither current value is saved to the file.
    Config* config = openConfig("[General]\nDefaultServer=se2.example.net\nDefaultCluster=Sweden\n");
    QCOMPARE(config->getCurrentServer(), QString("se2.example.net"));
    QCOMPARE(config->getCurrentCluster(), QString("Sweden"));

    config->setCurrentServer("se3.example.net");
    config->setCurrentServer(QString());
    QCOMPARE(config->getCurrentServer(), QString("se2.example.net"));
    config->setCurrentServer("");
    QCOMPARE(config->getCurrentServer(), QString(""));
    config->setCurrentCluster(QString());
    QCOMPARE(config->getCurrentCluster(), QString("Sweden"));
    config->setCurrentCluster("");
    QCOMPARE(config->getCurrentCluster(), QString(""));
    Config::drop();
    QVERIFY(!iniContent().contains("se3"));
}

void tst_ClientConfig::plainConfigKeepsValuesInMemory()
{
    // A plain Config, not a ClientConfig: values stay in memory, first run is false, a null
    // current server gives an empty one because there is no default, and no file is created.
    Config* config = Config::instance();
    config->setActivateOption(Config::ActivateOption(-1));
    QCOMPARE(config->getActivateOption(), Config::ActivateOnUnsecuredWireless);
    config->setActivateOption(Config::ActivateNever);
    QCOMPARE(config->getActivateOption(), Config::ActivateNever);
    config->setTotalBytesServed(77);
    QCOMPARE(config->getTotalBytesServed(), quint64(77));
    QVERIFY(!config->isFirstRun());
    config->setCurrentServer("x");
    config->setCurrentServer(QString());
    QCOMPARE(config->getCurrentServer(), QString(""));
    QVERIFY(!QFile::exists(iniPath()));
}

// Once the settings file stood in the machine's root folder, the data folder's
// empty name before "/Ozmira.ini".
void tst_ClientConfig::noDataFolderKeepsValuesInMemory()
{
    // With an empty data folder name, the working folder is moved into the temporary one, so a
    // file made from a relative path would show up in the emptiness check below.
    Folders::setAppDataFolder(QString());
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    // The guard restores the working folder even when a failed check returns early.
    const auto back = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    const MessageCapture log;
    ClientConfig* config = openConfig();
    config->setDefaultCluster("de");
    QCOMPARE(config->getDefaultCluster(), QString("de"));
    QCOMPARE(config->fileName(), QString());
    Config::drop();

    // Nothing at all, hidden entries included, may appear in the folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(log.messages(QtWarningMsg)
                .contains("Settings are kept for this run only: there is no data folder to keep them in."));
}

void tst_ClientConfig::loginItemIsChangedOnlyWhenItDiffers_data()
{
    QTest::addColumn<bool>("loginItem");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QByteArray>("ini");

    // Already there on a first start: the key stays absent, so the next start tries again.
    QTest::newRow("already on") << true << true << 0 << QByteArray();
    // Turning the login item on or off calls the fake once and stores the wish in the file.
    QTest::newRow("turned on") << false << true << 1 << QByteArray("[General]\nLoadOnStartup=true\n");
    QTest::newRow("turned off") << true << false << 1 << QByteArray("[General]\nLoadOnStartup=false\n");
    QTest::newRow("already off") << false << false << 0 << QByteArray();
}

void tst_ClientConfig::loginItemIsChangedOnlyWhenItDiffers()
{
    QFETCH(bool, loginItem);
    QFETCH(bool, wanted);
    QFETCH(int, changes);
    QFETCH(QByteArray, ini);
    // Sets the fake's state before the config reads it.
    loginItems.on = loginItem;
    ClientConfig* config = openConfig();

    config->setLoadOnStartup(wanted);
    QCOMPARE(config->isLoadOnStartup(), wanted);
    QCOMPARE(loginItems.changes, changes);
    Config::drop();
    QCOMPARE(iniContent(), ini);
}

void tst_ClientConfig::singletonKinds()
{
    // A plain Config made first is not a ClientConfig, so instanceClient gives null. Once it is
    // dropped, instanceClient makes one that instance() also returns.
    QVERIFY(Config::instance());
    QCOMPARE(ClientConfig::instanceClient(), nullptr);
    Config::drop();

    ClientConfig* client = ClientConfig::instanceClient();
    QVERIFY(client);
    QCOMPARE(Config::instance(), client);
    QCOMPARE(ClientConfig::instanceClient(), client);
}

void tst_ClientConfig::unusableFileIsToldAndTakenForNoFirstRun_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<QString>("cluster");

    // A folder in the file's place cannot be read: the error is logged, first run is false and no
    // cluster is loaded. A read-only mount can still be read, so first run stays true and the
    // stored cluster is loaded, but writing is reported as failing.
    QTest::newRow("usable") << "file" << QString() << true << "Sweden";
    QTest::newRow("a folder in its place") << "folder"
                                           << "cannot be read: " << false << "";
    QTest::newRow("on a read-only file system") << "read-only"
                                                << "cannot be written: " << true << "Sweden";
}

// A settings file the client cannot read is no first run: the stored account
// signs in as on any other start. Whatever keeps the file from being read or
// written is logged as an error that names it.
void tst_ClientConfig::unusableFileIsToldAndTakenForNoFirstRun()
{
    QFETCH(QString, form);
    QFETCH(QString, told);
    QFETCH(bool, firstRun);
    QFETCH(QString, cluster);
    // The folder path as bytes, for the mount calls.
    const QByteArray folder = QFile::encodeName(dir->path());
    bool mounted = false;
    // The guard detaches the bind mount even when a check fails, so the temporary folder can still
    // be removed.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            umount2(folder.constData(), MNT_DETACH);
    });
    if (form == "folder") {
        QVERIFY(QDir().mkdir(iniPath()));
    } else {
        writeFile(iniPath(), "[General]\nDefaultCluster=Sweden\n");
        if (form == "read-only") {
            // Binds the folder onto itself, then remounts that bind read-only. The file is written
            // before this, so it is there to read.
            mounted = mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0;
            QVERIFY(mounted);
            QCOMPARE(mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        }
    }

    const MessageCapture log;
    const ClientConfig* config = openConfig();
    const QStringList errors = log.messages(QtCriticalMsg);
    if (told.isEmpty()) {
        QVERIFY(config->problem().isEmpty());
        QCOMPARE(errors, QStringList());
    } else {
        QVERIFY(!config->problem().isEmpty());
        // The single error line names the file, what failed, and the problem text the config
        // keeps.
        QCOMPARE(errors, QStringList{"ERROR Settings file " + iniPath() + " " + told + config->problem()});
    }
    QCOMPARE(config->isFirstRun(), firstRun);
    QCOMPARE(config->getDefaultCluster(), cluster);
}

void tst_ClientConfig::unparsableFileIsKeptBeforeItIsRewritten_data()
{
    QTest::addColumn<QByteArray>("content");
    // The explicit length of 18 keeps the embedded zero bytes, which the string literal alone
    // would cut off.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR[\x01", 18);
    // A section header with no closing bracket.
    QTest::newRow("a section never closed") << QByteArray("[General\nDefaultCluster=Sweden\n");
}

// The first save rewrites the file with what could be parsed; what it held is
// kept beside it, and the log says where.
void tst_ClientConfig::unparsableFileIsKeptBeforeItIsRewritten()
{
    QFETCH(QByteArray, content);
    writeFile(iniPath(), content);
    const MessageCapture log;
    ClientConfig* config = openConfig();
    config->setDefaultCluster("Norway");
    // Dropping saves, which moves the old content to the .unreadable name beside the file before
    // rewriting it.
    Config::drop();
    QFile aside(iniPath() + ".unreadable");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // The kept copy matches what was written byte for byte.
    QCOMPARE(aside.readAll(), content);
    QCOMPARE(log.messages(QtCriticalMsg),
             QStringList{"ERROR Settings file " + iniPath() + " cannot be parsed; kept as " + aside.fileName()});
    QVERIFY(iniContent().contains("DefaultCluster=Norway"));
}

OZM_NAMESPACE_TEST_MAIN(tst_ClientConfig, PrivateNamespaces::Options())
#include "tst_ClientConfig.moc"
