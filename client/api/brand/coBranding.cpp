/*
 * Holds the process's brand as a single coBranding, created on first use. Its items list is handed
 * to every BrandItem constructor and is then walked by each bulk step. Defaults come from the
 * constructor and embedded images, and loadCachedResources overlays cached images.
 * fillByServerResponse sets texts at once and queues image addresses on a DownloadManager. Its
 * allAreCompleted runs onResourcesDownloaded, which decodes, applies and caches the images.
 * applied records whether a server brand is in force and drives needUpdate.
 */
#include "client/api/brand/coBranding.h"

#include "client/api/brand/BrandConfig.h"
#include "client/api/brand/BrandImageDecoder.h"
#include "client/api/brand/CacheEntry.h"
#include "client/api/brand/DownloadManager.h"
#include "client/api/brand/ResourcesCache.h"
#include "shared/AppConstants.h"
#include "shared/OperatorWebHost.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomElement>

// Resources of a static library are registered by hand.
static void initBrandResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper stands outside
    // the anonymous one.
    Q_INIT_RESOURCE(brand);
}

namespace {

using Cache = ResourcesCache<CacheEntry>;

QString https(const char* host, const char* path = "")
{
    return QStringLiteral("https://") + QLatin1String(host) + QLatin1String(path);
}

// The list goes to the item's constructor; nothing else in this file adds to items.
QSharedPointer<BrandItem> textItem(QList<BrandItem*>& items, const char* name, const QString& defaultValue)
{
    return QSharedPointer<BrandItem>(new BrandItem(items, QLatin1String(name), defaultValue));
}

QSharedPointer<BrandItem> imageItem(QList<BrandItem*>& items, const char* name)
{
    // Image items start with a null image; loadDefaultImages gives them their built-in pictures.
    return QSharedPointer<BrandItem>(new BrandItem(items, QLatin1String(name), QImage()));
}

} // namespace

// Members are set up in declaration order, and items is declared before every item pointer, so the
// list exists before any constructor receives it.
coBranding::coBranding()
    : product_name(textItem(items, "product_name", gApplicationName))
    , brand_name(textItem(items, "brand_name", gApplicationName))
    , buy_url(textItem(items, "buy_url", https(OperatorWebHost, "/get-protected/")))
    , support_email(textItem(items, "support_email", QStringLiteral(OZM_BRAND_SUPPORT_EMAIL)))
    , feedback_email(textItem(items, "feedback_email", QStringLiteral(OZM_BRAND_FEEDBACK_EMAIL)))
    , placeholder_email(textItem(items, "placeholder_email", QStringLiteral(OZM_BRAND_PLACEHOLDER_EMAIL)))
    , icon_72x72px(imageItem(items, "icon_72x72px"))
    , logo(imageItem(items, "logo"))
    , help_url(textItem(items, "help_url", https(OZM_BRAND_DOCS_HOST, "/docs/branding/help/")))
    , faq_url(textItem(items, "faq_url", https(OZM_BRAND_DOCS_HOST, "/docs/branding/faq/")))
    , visit_website_url(textItem(items, "visit_website_url", https(OZM_BRAND_PLACEHOLDER_HOST)))
    , privacy_tips_url(textItem(items, "privacy_tips_url", https(OZM_BRAND_DOCS_HOST, "/docs/branding/privacy_tips/")))
    , qsg_url(textItem(items, "qsg_url", https(OZM_BRAND_DOCS_HOST, "/docs/branding/qsg/mac/")))
    , qsg_popup_url(textItem(items, "qsg_popup_url", https(OZM_BRAND_DOCS_HOST, "/docs/branding/qsg/popup/mac/")))
{}

coBranding::~coBranding()
{
    // Only when no application object took it.
    delete manager.data();
}

coBranding* coBranding::inst()
{
    // A function-local static is built on first call and destroyed at program exit.
    static coBranding instance;
    return &instance;
}

void coBranding::loadDefaultImages()
{
    // The ":/" paths below resolve only after the resources are registered.
    initBrandResources();
    logo->setImgData(QImage(QStringLiteral(":/Images/Logo-Small-OZM.png")), true);
    icon_72x72px->setImgData(QImage(QStringLiteral(":/DesktopIcons/Icon_72x72px.png")), true);
    qDebug().noquote() << "[co-branding] : loading of the default pictures - OK";
}

// Only image items read the cache; text items keep their defaults. Example: the logo decodes from
// cache, the icon has no file, loaded ends at 1, and readers are notified.
bool coBranding::loadCachedResources()
{
    int loaded = 0;
    for (BrandItem* item : qAsConst(items)) {
        if (item->kind() != BrandItem::Image)
            continue;
        const CacheEntry entry = Cache::loadEntry(item->name());
        if (entry.isEmpty())
            continue;
        if (item->setImgData(BrandImageDecoder::decode(entry.data), false)) {
            ++loaded;
            qDebug().noquote() << "[co-branding] item " << item->name() << " was loaded from cache";
        }
    }
    if (loaded == 0)
        return false;
    emit brandInfoDataIsLoaded();
    return true;
}

bool coBranding::fillByServerResponse(const QDomElement& response)
{
    QDomElement value = response.firstChildElement(QStringLiteral("value"));
    if (value.isNull()) {
        qCritical().noquote() << QStringLiteral("ERROR ") + QStringLiteral("[co-branding] Xml response is empty");
        return false;
    }
    // Downloads queued by an earlier reply are dropped before this reply's addresses are queued.
    downloadManager()->clear();
    qDebug().noquote() << "[co-branding] filling of the items by server responce";
    for (BrandItem* item : qAsConst(items)) {
        const QString text = item->getValueOfXmlTag(value);
        qDebug().noquote() << item->name() << " = " << text;
        // A text item reads its value from the element itself; an image item is downloaded only
        // when an address came, else it returns to its default.
        if (item->kind() == BrandItem::Text)
            item->setServerResponceValue(value);
        else if (!text.isEmpty())
            downloadManager()->addDownload(item->name(), text);
        else
            revertBrandItemToDefValue(item);
    }
    qCritical().noquote() << "[co-branding] BRAND INFO is loaded successfully";
    // Downloads start only once every address is queued. applied is set now, so needUpdate is
    // false before any image arrives.
    downloadManager()->startDownloading();
    applied = true;
    return true;
}

BrandItem* coBranding::getItemByName(const QString& name) const
{
    // The search runs from the end, so with two items of one name the later one wins; an unknown
    // name gives null.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if ((*it)->name() == name)
            return *it;
    }
    return nullptr;
}

DownloadManager* coBranding::downloadManager()
{
    // The connection is made only here, when the manager is created, so allAreCompleted reaches
    // onResourcesDownloaded once per completion.
    if (!manager) {
        manager = new DownloadManager(QCoreApplication::instance());
        connect(manager, &DownloadManager::allAreCompleted, this, &coBranding::onResourcesDownloaded);
    }
    return manager;
}

void coBranding::revertBrandItemToDefValue(BrandItem* item)
{
    item->revertDefValue();
    // Removing the cached image keeps the next start-up from bringing back the server's picture.
    if (item->kind() == BrandItem::Image)
        Cache::removeEntry(item->name());
}

void coBranding::revertAllBrandItemsToDefValues(bool notify)
{
    // Cleared first, so needUpdate asks for a fresh brand even when no readers are notified.
    applied = false;
    for (BrandItem* item : qAsConst(items))
        revertBrandItemToDefValue(item);
    if (notify)
        emit brandInfoDataIsLoaded();
}

void coBranding::onResourcesDownloaded()
{
    qDebug().noquote() << "[co-branding] resources were downloaded";
    saveDownLoadedResources();
    applied = true;
    emit brandInfoDataIsLoaded();
}

void coBranding::saveDownLoadedResources()
{
    for (const DownloadEntry& entry : qAsConst(downloadManager()->getDownloads())) {
        // Failed downloads arrive with empty data and are skipped, keeping the current image.
        if (entry.data.isEmpty())
            continue;
        BrandItem* item = getItemByName(entry.name);
        if (!item || item->kind() != BrandItem::Image)
            continue;
        const QImage image = BrandImageDecoder::decode(entry.data);
        // An image is cached only after it decodes, so bytes that do not decode never replace a
        // good cached file.
        if (image.isNull())
            continue;
        item->setImgData(image, false);
        Cache::saveEntry(item->name(), CacheEntry{entry.lastModified, entry.data});
        qDebug().noquote() << "[co-branding] item " << item->name() << " was saved to local cache";
    }
}
