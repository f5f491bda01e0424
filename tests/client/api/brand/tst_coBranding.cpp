/*
 * Drives the co-branding singleton end to end. StandInService serves a brand-parameter XML reply
 * and image bodies, GetBrandInfoCommand fetches the XML through HttpAccess, and
 * fillByServerResponse applies the texts, starts image downloads through the download manager and
 * caches what decodes. init resets the service, reverts every brand item, wipes the cache
 * directory and restores the default download timeout, so no test sees another's state. cleanup
 * drops pending downloads, checks that the service logged no violations and waits until no HTTP
 * response is left open. Results are read through brandInfoDataIsLoaded signals, item getters and
 * cache files.
 */
#include "tests/client/api/ApiTestKit.h"
#include "tests/client/api/BrandTestKit.h"

#include "client/api/account/ClientAuthData.h"
#include "client/api/brand/CacheEntry.h"
#include "client/api/brand/DownloadManager.h"
#include "client/api/brand/ResourcesCache.h"
#include "client/api/brand/coBranding.h"
#include "client/api/commands/GetBrandInfoCommand.h"
#include "client/api/commands/GetBuyPageCommand.h"
#include "client/api/host/HostProbes.h"
#include "client/api/host/platform/fake/FakeHostFacts.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpResponse.h"
#include "tests/fakes/StandInService.h"

#include <QDomDocument>
#include <QtTest>

#include <algorithm>
#include <memory>

using Cache = ResourcesCache<CacheEntry>;

// QtTest runs the private slots in declaration order, each between init and cleanup; a slot ending
// in _data supplies the rows for the slot of the same name without that suffix.
class tst_coBranding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void itemsInOrder();
    void replyApplied();
    void missingImagesFallBack();
    void noValueChangesNothing_data();
    void noValueChangesNothing();
    void unusableImages_data();
    void unusableImages();
    void oneOfTwoFails();
    void lateDownloadAppliedAgain();
    void staleRoundNotApplied();
    void cacheAtStart_data();
    void cacheAtStart();
    void buyPage();

private:
    // Runs the brand-info command and applies what it brought.
    bool fetchBrand();
    // Builds an absolute address under the service's /img/ path, which is where each test
    // registers its image replies.
    QString imageUrl(const QString& name) const { return service->url() + QStringLiteral("/img/") + name; }
    // Registers a successful dictionary reply whose value element holds one child per map entry.
    void serveBrand(const QMap<QString, QString>& values);

    // Installed by setHostFacts in initTestCase, so code that reads host facts gets this fixed id.
    FakeHostFacts facts;
    std::unique_ptr<StandInService> service;
    std::unique_ptr<HttpAccess> access;
    std::unique_ptr<ClientAuthData> account;
    // Points at the process-wide instance returned by coBranding::inst(); the test never owns it.
    coBranding* brand = nullptr;
    // Captured once after loadDefaultImages and used as the reference for every fallback check.
    QImage builtInLogo;
    QImage builtInIcon;
};

namespace {

// Sent by the service as the logo's Last-Modified; ModifiedText is the same instant in HTTP date
// form, as stored in the cache and sent back as If-Modified-Since.
const QDateTime Modified(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
const QByteArray ModifiedText = "Fri, 01 Mar 2024 10:00:00 GMT";

// Tests only whether the entry file exists, not whether its contents decode.
bool cached(const QString& name)
{
    return QFileInfo::exists(Cache::entryFilePath(name));
}

} // namespace

void tst_coBranding::initTestCase()
{
    facts.id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Must come before anything that reads host facts, including the service and the account
    // below.
    setHostFacts(&facts);
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
    access = std::make_unique<HttpAccess>(service->url());
    account = std::make_unique<ClientAuthData>();
    account->setEmail(QStringLiteral("a+b@x.org"));
    brand = coBranding::inst();
    // inst() hands back the same object on every call.
    QCOMPARE(coBranding::inst(), brand);
    // The capture collects messages only while it is alive, so it has to exist before
    // loadDefaultImages runs.
    const MessageCapture log;
    brand->loadDefaultImages();
    QVERIFY(log.messages().contains(QStringLiteral("[co-branding] : loading of the default pictures - OK")));
    builtInLogo = brand->logo->getImgData();
    builtInIcon = brand->icon_72x72px->getImgData();
    // The built-in logo is 120x40 and the icon 72x72; later tests compare against these.
    QCOMPARE(builtInLogo.size(), QSize(120, 40));
    QCOMPARE(builtInIcon.size(), QSize(72, 72));
}

// The download manager belongs to the application object, which the test's main
// destroys last; its transfer thread is ended now, while the application stands,
// since one ended during the application's own destruction may be left unfinished.
void tst_coBranding::cleanupTestCase()
{
    delete brand->downloadManager();
    // Released after the download manager so that no transfer outlives the access it uses.
    access.reset();
}

void tst_coBranding::init()
{
    service->reset();
    // Starts each test from built-in texts and images, whatever the previous test applied.
    brand->revertAllBrandItemsToDefValues(false);
    // Deletes every cache entry, so loadCachedResources finds nothing unless the test saves an
    // entry itself.
    QDir(Cache::cacheDirPath()).removeRecursively();
    // Undoes the 100 ms limit that lateDownloadAppliedAgain sets.
    brand->downloadManager()->setTimeoutInterval(DownloadManager::DefaultTimeoutMs);
}

void tst_coBranding::cleanup()
{
    // Drops downloads still pending, so a delayed image from one test cannot land in the next.
    brand->downloadManager()->clear();
    QCOMPARE(service->violations(), QStringList());
    // Polls until the atomic count of live responses falls to zero, failing after QTRY's default
    // wait.
    QTRY_COMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
}

void tst_coBranding::serveBrand(const QMap<QString, QString>& values)
{
    // Keys become element names as given and only values are HTML-escaped; QMap iterates in key
    // order, so {{"logo","u"}} yields
    // <result><status>success</status><value><logo>u</logo></value></result>.
    QByteArray xml = "<result><status>success</status><value>";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        xml += "<" + it.key().toUtf8() + ">" + it.value().toHtmlEscaped().toUtf8() + "</" + it.key().toUtf8() + ">";
    service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::DictionaryPath).xml(xml + "</value></result>"));
}

bool tst_coBranding::fetchBrand()
{
    GetBrandInfoCommand command(*account, nullptr);
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(access.get());
    // A timeout returns false without applying anything, which the callers' QVERIFY reports.
    if (!completed.wait(20000))
        return false;
    // Returns false when the answer carries no usable value element, as noValueChangesNothing
    // checks.
    return brand->fillByServerResponse(command.commandXMLanswer());
}

void tst_coBranding::itemsInOrder()
{
    const QStringList names = {"product_name",      "brand_name",       "buy_url", "support_email", "feedback_email",
                               "placeholder_email", "icon_72x72px",     "logo",    "help_url",      "faq_url",
                               "visit_website_url", "privacy_tips_url", "qsg_url", "qsg_popup_url"};
    for (const QString& name : names)
        QVERIFY2(brand->getItemByName(name), qPrintable(name));
    // getItemByName returns the member object itself, not a copy.
    QCOMPARE(brand->getItemByName(QStringLiteral("logo")), brand->logo.data());
    QVERIFY(!brand->getItemByName(QStringLiteral("nothing")));
    QCOMPARE(brand->product_name->getStrData(), QStringLiteral("Ozmira"));
    QVERIFY(brand->buy_url->getStrData().startsWith(QLatin1String("https://")));
    QVERIFY(brand->buy_url->getStrData().endsWith(QLatin1String("/get-protected/")));
    QVERIFY(brand->qsg_popup_url->getStrData().endsWith(QLatin1String("/docs/branding/qsg/popup/mac/")));
    // Nothing has been applied yet, so an update is still wanted.
    QVERIFY(brand->needUpdate());
    // It goes with the application object, not after it with the brand.
    QCOMPARE(brand->downloadManager()->parent(), QCoreApplication::instance());
}

// Texts set, images fetched and cached, one notice; the next start shows the
// cached images at once, and the next request is conditional.
void tst_coBranding::replyApplied()
{
    const QByteArray logoPng = pngBytes(QSize(30, 10), Qt::red);
    const QByteArray iconPng = pngBytes(QSize(72, 72), Qt::green);
    service->reply(
        StandInReply(QStringLiteral("GET"), QStringLiteral("/img/logo")).body(logoPng).lastModified(Modified));
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/icon")).body(iconPng));
    serveBrand({{"brand_name", "Partner Shield"},
                {"support_email", "help@partner.invalid"},
                {"buy_url", "https://shop.partner.invalid/buy/"},
                {"logo", imageUrl("logo")},
                {"icon_72x72px", imageUrl("icon")},
                {"unknown_item", "ignored"}});
    // The spy must exist before the fetch, because the notice can be emitted from within
    // fillByServerResponse.
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    QVERIFY(fetchBrand());
    // The flag clears as soon as the reply is applied, while the image downloads are still
    // running.
    QVERIFY(!brand->needUpdate());
    QVERIFY(loaded.wait(20000));
    // The expected query lists the keys in alphabetical order.
    QCOMPARE(service->requests().first().rawQuery(), QByteArray("appid=MAC-OZM&category=brand_params&fmt=xml"));
    QCOMPARE(brand->brand_name->getStrData(), QStringLiteral("Partner Shield"));
    QCOMPARE(brand->support_email->getStrData(), QStringLiteral("help@partner.invalid"));
    QCOMPARE(brand->buy_url->getStrData(), QStringLiteral("https://shop.partner.invalid/buy/"));
    // Items absent from the reply keep their defaults, and unknown_item matches no item and is
    // ignored.
    QCOMPARE(brand->product_name->getStrData(), QStringLiteral("Ozmira"));
    QCOMPARE(brand->logo->getImgData().size(), QSize(30, 10));
    QCOMPARE(brand->icon_72x72px->getImgData().pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(Cache::loadEntry(QStringLiteral("logo")).data, logoPng);
    QCOMPARE(Cache::loadEntry(QStringLiteral("logo")).lastModified, ModifiedText);
    // The icon was served without Last-Modified, so its entry stores no time.
    QVERIFY(Cache::loadEntry(QStringLiteral("icon_72x72px")).lastModified.isNull());
    QCOMPARE(contentOf(Cache::entryFilePath(QStringLiteral("icon_72x72px"))).mid(8, 4), QByteArray(4, '\xff'));
    QVERIFY(!brand->needUpdate());
    QCOMPARE(loaded.count(), 1);

    // As the next start finds it: built-in images, then the cache's.
    brand->logo->revertDefValue();
    brand->icon_72x72px->revertDefValue();
    // Returns true once cached entries were found, and emits a second notice.
    QVERIFY(brand->loadCachedResources());
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(brand->logo->getImgData().size(), QSize(30, 10));
    QCOMPARE(brand->icon_72x72px->getImgData().size(), QSize(72, 72));

    service->reset();
    // The logo is now served with a non-image body, but the checks below show the cached image
    // still in use after this conditional request.
    service->reply(
        StandInReply(QStringLiteral("GET"), QStringLiteral("/img/logo")).body("changed").lastModified(Modified));
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/icon")).body(iconPng));
    serveBrand({{"logo", imageUrl("logo")}, {"icon_72x72px", imageUrl("icon")}});
    QVERIFY(fetchBrand());
    QVERIFY(loaded.wait(20000));
    // Only the logo's request carries If-Modified-Since, because only its cache entry has a time.
    for (const StandInRequest& request : service->requests()) {
        if (request.path == QLatin1String("/img/logo"))
            QCOMPARE(request.header("If-Modified-Since"), ModifiedText);
        if (request.path == QLatin1String("/img/icon"))
            QVERIFY(request.header("If-Modified-Since").isNull());
    }
    QCOMPARE(brand->logo->getImgData().size(), QSize(30, 10));
    QCOMPARE(Cache::loadEntry(QStringLiteral("logo")).data, logoPng);
}

// No logo: built-in back, cache file gone; an empty or unusable text keeps
// the value; with nothing to fetch the notice comes inside the call.
void tst_coBranding::missingImagesFallBack()
{
    // Seeds a non-built-in logo and a logo cache entry, so restoring the built-in one and deleting
    // the file are both visible.
    QVERIFY(brand->logo->setImgData(QImage(5, 5, QImage::Format_ARGB32), false));
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray(), pngBytes(QSize(5, 5))}));
    QVERIFY(brand->brand_name->setStrData(QStringLiteral("Before"), false));
    // brand_name and icon_72x72px are empty, buy_url holds a script address, and logo is not sent
    // at all.
    serveBrand({{"brand_name", ""}, {"buy_url", "javascript:alert(1)"}, {"icon_72x72px", ""}});
    GetBrandInfoCommand command(*account, nullptr);
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(access.get());
    QVERIFY(completed.wait(20000));
    // Created after the command completed, so it counts only what fillByServerResponse emits.
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    const MessageCapture log;
    QVERIFY(brand->fillByServerResponse(command.commandXMLanswer()));
    // One notice with no wait: with no image to download, it is emitted inside the call.
    QCOMPARE(loaded.count(), 1);
    QVERIFY(!brand->needUpdate());
    // The absent logo reverts to the built-in image and its cache file is removed; the empty icon
    // also stays built-in.
    QCOMPARE(brand->logo->getImgData(), builtInLogo);
    QCOMPARE(brand->icon_72x72px->getImgData(), builtInIcon);
    QVERIFY(!cached(QStringLiteral("logo")));
    QCOMPARE(brand->brand_name->getStrData(), QStringLiteral("Before"));
    // The script address is rejected like the empty name; both are logged as empty data and keep
    // their previous values.
    QVERIFY(brand->buy_url->getStrData().endsWith(QLatin1String("/get-protected/")));
    const QStringList warnings = log.messages(QtWarningMsg);
    QVERIFY(warnings.contains(QStringLiteral("Empty data in the BrandItem for brand_name")));
    QVERIFY(warnings.contains(QStringLiteral("Empty data in the BrandItem for buy_url")));
    QVERIFY(log.messages(QtCriticalMsg).contains(QStringLiteral("[co-branding] BRAND INFO is loaded successfully")));
}

void tst_coBranding::noValueChangesNothing_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Error status with no value element; the empty row instead makes the service answer HTTP 500.
    QTest::newRow("no value element") << QByteArray("<result><status>error</status><code>5</code></result>");
    QTest::newRow("no reply") << QByteArray();
}

void tst_coBranding::noValueChangesNothing()
{
    QFETCH(QByteArray, reply);
    if (reply.isEmpty())
        service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::DictionaryPath).status(500));
    else
        service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::DictionaryPath).xml(reply));
    QVERIFY(brand->brand_name->setStrData(QStringLiteral("Before"), false));
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray(), pngBytes(QSize(5, 5))}));
    GetBrandInfoCommand command(*account, nullptr);
    // No retries, so the 500 row completes after a single attempt.
    command.setupRetries(0, 0, 0);
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(access.get());
    QVERIFY(completed.wait(20000));
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    const MessageCapture log;
    // A false result leaves everything as it was: no notice, update still wanted, text and cache
    // entry kept.
    QVERIFY(!brand->fillByServerResponse(command.commandXMLanswer()));
    QVERIFY(log.messages(QtCriticalMsg).contains(QStringLiteral("ERROR [co-branding] Xml response is empty")));
    QCOMPARE(loaded.count(), 0);
    QVERIFY(brand->needUpdate());
    QCOMPARE(brand->brand_name->getStrData(), QStringLiteral("Before"));
    QVERIFY(cached(QStringLiteral("logo")));
}

void tst_coBranding::unusableImages_data()
{
    QTest::addColumn<QString>("path");
    // Rows: a PNG declaring 16000x16000 pixels, an HTML body, 5 MiB of generated bytes (over the 4
    // MiB limit), and a file address.
    QTest::newRow("bomb") << "bomb";
    QTest::newRow("not an image") << "text";
    QTest::newRow("over 4 MiB") << "huge";
    QTest::newRow("file address") << "file:///etc/hostname";
}

// What is no image, or too much of one, changes nothing and is not cached.
void tst_coBranding::unusableImages()
{
    QFETCH(QString, path);
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/bomb")).body(pngDeclaring(16000, 16000)));
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/text")).body("<html>not a logo</html>"));
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/huge")).generated(5 * 1024 * 1024));
    // A path containing ':' is used as the address itself; the others resolve under /img/.
    serveBrand({{"logo", path.contains(QLatin1Char(':')) ? path : imageUrl(path)}});
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    QVERIFY(fetchBrand());
    // If no download was started, the notice was already emitted inside fetchBrand; otherwise the
    // test waits for it.
    QVERIFY(loaded.count() == 1 || loaded.wait(20000));
    QCOMPARE(brand->logo->getImgData(), builtInLogo);
    QVERIFY(!cached(QStringLiteral("logo")));
}

void tst_coBranding::oneOfTwoFails()
{
    const QByteArray oldLogo = pngBytes(QSize(6, 6), Qt::blue);
    // Makes a cached blue 6x6 logo the current one before the round starts.
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray(), oldLogo}));
    QVERIFY(brand->loadCachedResources());
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/icon")).body(pngBytes(QSize(8, 8))));
    // No reply is registered for "gone", so that download fails while the icon succeeds.
    serveBrand({{"logo", imageUrl("gone")}, {"icon_72x72px", imageUrl("icon")}});
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    QVERIFY(fetchBrand());
    QVERIFY(loaded.wait(20000));
    // A single notice covers both downloads, the failed one included.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(brand->icon_72x72px->getImgData().size(), QSize(8, 8));
    QVERIFY(cached(QStringLiteral("icon_72x72px")));
    // The failed logo keeps the cached image in the item and leaves its cache entry unchanged.
    QCOMPARE(brand->logo->getImgData().size(), QSize(6, 6));
    QCOMPARE(Cache::loadEntry(QStringLiteral("logo")).data, oldLogo);
}

// Reported at the time limit with what there is; the late image is applied
// when it comes, with a second notice.
void tst_coBranding::lateDownloadAppliedAgain()
{
    // A 100 ms limit against a 3000 ms reply guarantees that the limit is reached first.
    brand->downloadManager()->setTimeoutInterval(100);
    service->reply(
        StandInReply(QStringLiteral("GET"), QStringLiteral("/img/slow")).delay(3000).body(pngBytes(QSize(9, 9))));
    serveBrand({{"logo", imageUrl("slow")}});
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    QVERIFY(fetchBrand());
    // First notice, at the limit, with the built-in logo still in place.
    QVERIFY(loaded.wait(20000));
    QCOMPARE(brand->logo->getImgData(), builtInLogo);
    QVERIFY(!brand->needUpdate());
    // Second notice, when the late image arrives; it is applied and cached.
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(brand->logo->getImgData().size(), QSize(9, 9));
    QVERIFY(cached(QStringLiteral("logo")));
}

// A newer reply that dropped the logo is not undone by the older reply's
// download ending late.
void tst_coBranding::staleRoundNotApplied()
{
    // The old round's image must still be on its way when the new round lands,
    // however long a busy machine takes between the two.
    constexpr int OldImageDelayMs = 5000;
    service->reply(StandInReply(QStringLiteral("GET"), QStringLiteral("/img/old"))
                       .delay(OldImageDelayMs)
                       .body(pngBytes(QSize(9, 9))));
    serveBrand({{"logo", imageUrl("old")}});
    QSignalSpy loaded(brand, &coBranding::brandInfoDataIsLoaded);
    QVERIFY(fetchBrand());
    // True once the service has received the old image request, meaning that download is in
    // flight.
    const auto oldAsked = [this] {
        const QList<StandInRequest> requests = service->requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [](const StandInRequest& r) { return r.path == QLatin1String("/img/old"); });
    };
    QTRY_VERIFY(oldAsked());
    // The second round has an empty value, so it drops the logo.
    serveBrand({});
    QVERIFY(fetchBrand());
    // Only one notice so far, and none is added once the old image's delay has passed: the late
    // download from the first round is discarded.
    QCOMPARE(loaded.count(), 1);
    QTest::qWait(OldImageDelayMs + 1000);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(brand->logo->getImgData(), builtInLogo);
    QVERIFY(!cached(QStringLiteral("logo")));
}

void tst_coBranding::cacheAtStart_data()
{
    QTest::addColumn<QByteArray>("logoFile");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QSize>("size");
    // builtInLogo is already set here, since initTestCase runs before any data function.
    QTest::newRow("no cache files") << QByteArray() << false << builtInLogo.size();
    QTest::newRow("cached image") << pngBytes(QSize(7, 3)) << true << QSize(7, 3);
    // Bytes that do not decode still count as a load: the item becomes a null image of size 0x0,
    // and the same holds for the declared-huge PNG.
    QTest::newRow("cached bytes no image") << QByteArray("garbage") << true << QSize(0, 0);
    QTest::newRow("cached bomb") << pngDeclaring(16000, 16000) << true << QSize(0, 0);
}

// A cached file that is no image still counts: the item becomes a null image.
void tst_coBranding::cacheAtStart()
{
    QFETCH(QByteArray, logoFile);
    QFETCH(bool, loaded);
    QFETCH(QSize, size);
    if (!logoFile.isEmpty())
        QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray(), logoFile}));
    QSignalSpy notices(brand, &coBranding::brandInfoDataIsLoaded);
    QCOMPARE(brand->loadCachedResources(), loaded);
    QCOMPARE(notices.count(), loaded ? 1 : 0);
    QCOMPARE(brand->logo->getImgData().size(), size);
    // Loading from the cache never clears the need for an update.
    QVERIFY(brand->needUpdate());
}

void tst_coBranding::buyPage()
{
    // For this command the value element holds the address directly, with no child elements.
    service->reply(StandInReply(QStringLiteral("GET"), HttpCommand::DictionaryPath)
                       .xml("<result><status>success</status><value>https://shop.invalid/buy?u=1</value></result>"));
    GetBuyPageCommand command(*account, nullptr);
    QSignalSpy completed(&command, &HttpCommand::completed);
    command.execute(access.get());
    QVERIFY(completed.wait(20000));
    // The completed signal's first argument reports success.
    QVERIFY(completed.first().first().toBool());
    QCOMPARE(command.buyUrl, QStringLiteral("https://shop.invalid/buy?u=1"));
    // The account's '+' is sent as %2B, while '@' is sent as is.
    QCOMPARE(service->requests().first().rawQuery(),
             QByteArray("appid=MAC-OZM&category=url&email=a%2Bb@x.org&fmt=xml&key=buy"));
}

QTEST_GUILESS_MAIN(tst_coBranding)
#include "tst_coBranding.moc"
