/*
 * Fetches one named brand resource over HTTPS and reports it through onDownloaded as a
 * DownloadEntry. startDownload marks the downloader busy and loads the cached entry, whose
 * Last-Modified goes out as "If-Modified-Since". It then hands the request to HttpAccess.
 * onFinished turns the reply into a result: the cached bytes on 304, the body with its usable
 * Last-Modified on 200, and an entry without name or data on any failure. unlock is connected
 * first to onDownloaded, so every report clears the mutex-guarded busy flag.
 */
#include "client/api/brand/ResourcesDownloader.h"

#include "client/api/brand/CacheEntry.h"
#include "client/api/brand/ResourcesCache.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpRequest.h"
#include "client/api/http/HttpResponse.h"

#include <QDebug>
#include <QNetworkReply>
#include <QUrl>

namespace {

// Anything else would reach local files or resources of the program itself, or
// take an image anyone on the network could replace.
bool isHttpsAddress(const QString& address)
{
    // StrictMode makes an address with invalid characters invalid instead of being repaired, so
    // only a well-formed address passes.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

// The name serves both as the cache key and as the name in reported entries; the address is
// checked only when a download starts.
ResourcesDownloader::ResourcesDownloader(QSharedPointer<HttpAccess> access, const QString& name, const QString& url,
                                         QObject* parent)
    : QObject(parent)
    , name(name)
    , url(url)
    , access(std::move(access))
{
    // First, so the flag is clear before any other receiver runs.
    connect(this, &ResourcesDownloader::onDownloaded, this, &ResourcesDownloader::unlock);
}

ResourcesDownloader::~ResourcesDownloader() = default;

// A 29-byte date like "Wed, 21 Oct 2015 07:28:00 GMT" comes back unchanged; a value holding CR or
// LF, or one of 129 bytes, comes back null, so it is neither sent nor saved.
QByteArray ResourcesDownloader::usableLastModified(const QByteArray& value)
{
    if (value.size() > MaxLastModifiedLength)
        return QByteArray();
    for (const char c : value) {
        // Where char is signed, bytes above 0x7f are negative and fail the first test; where it is
        // unsigned, they fail the second, so any non-ASCII byte is rejected either way.
        if (c < 0x20 || c > 0x7e)
            return QByteArray();
    }
    return value;
}

bool ResourcesDownloader::isBusy()
{
    QMutexLocker locker(&busyLock);
    return busy;
}

void ResourcesDownloader::lock()
{
    QMutexLocker locker(&busyLock);
    // Only unlock clears this, and unlock runs on every onDownloaded.
    busy = true;
}

void ResourcesDownloader::unlock()
{
    QMutexLocker locker(&busyLock);
    busy = false;
}

void ResourcesDownloader::emitError()
{
    // A default entry has empty data, which the brand's saver skips, so a failed download leaves
    // the current image in place.
    emit onDownloaded(this, DownloadEntry());
}

void ResourcesDownloader::emitEntry(const QByteArray& data, const QByteArray& lastModified)
{
    emit onDownloaded(this, DownloadEntry{name, data, lastModified});
}

void ResourcesDownloader::cancel()
{
    // response is empty until the first start, hence the test.
    if (response)
        response->abort();
}

void ResourcesDownloader::startDownload()
{
    if (isBusy()) {
        emitError();
        return;
    }
    lock();
    // The rejection still reports through onDownloaded, which also clears busy.
    if (!isHttpsAddress(url)) {
        qCritical().noquote() << "ERROR"
                              << "[resource's downloading] not an https address, url = "
                + HttpAccess::loggedUrl(QUrl(url));
        emitError();
        return;
    }
    HttpRequest request;
    request.path = url;
    // The cached bytes are kept in members because a 304 reply carries no body and onFinished must
    // hand these back; they are cleared first so a previous start's data is never reported for
    // this one.
    const CacheEntry entry = ResourcesCache<CacheEntry>::loadEntry(name);
    cachedLastModified.clear();
    cachedData.clear();
    if (!entry.isEmpty()) {
        cachedLastModified = entry.lastModified;
        cachedData = entry.data;
        const QByteArray since = usableLastModified(entry.lastModified);
        if (!since.isNull())
            request.rawHeaders.insert(QByteArrayLiteral("If-Modified-Since"), since);
    }
    // reset deletes the previous response, and with it the connections made to it, so replies of
    // an earlier start no longer reach onFinished.
    response.reset(access->execute(&request, false, QString()));
    connect(response.get(), &HttpResponse::finished, this, &ResourcesDownloader::onFinished);
    connect(response.get(), &HttpResponse::progress, this, &ResourcesDownloader::onProgress);
}

void ResourcesDownloader::onFinished(HttpResponse* _response)
{
    if (!_response) {
        qDebug().noquote() << "[resource's downloading] response object is empty, url = "
                + HttpAccess::loggedUrl(QUrl(url));
        emitError();
        return;
    }
    if (!_response->isOk()) {
        qCritical().noquote() << "ERROR"
                              << "[resource's downloading] " + _response->qtErrorString()
                + ", url = " + HttpAccess::loggedUrl(QUrl(url));
        emitError();
        return;
    }
    QNetworkReply* reply = _response->getNetworkReply();
    // deleteLater frees the reply only once control returns to the event loop, so it can still be
    // read below and is released on every path after this point.
    if (reply)
        reply->deleteLater();
    if (!reply || !reply->isReadable()) {
        qCritical().noquote() << "ERROR"
                              << "[resource's downloading] reply is empty or not readable, url = "
                + HttpAccess::loggedUrl(QUrl(url));
        emitError();
        return;
    }
    // toInt gives 0 when the reply has no status, which then ends in the non-200 error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug().noquote() << "[resource's downloading] HTTP " << status;
    if (status == 304) {
        // The condition is sent only with a cached entry, but that entry's data can still be
        // empty, and then there is nothing to return.
        if (cachedData.isEmpty()) {
            qCritical().noquote() << "ERROR"
                                  << "[resource's downloading] reply says 304 but cache is empty, url = "
                    + HttpAccess::loggedUrl(QUrl(url));
            emitError();
            return;
        }
        qDebug().noquote() << "[resource's downloading] fetched from cache name = " << name
                           << " size = " << cachedData.size();
        emitEntry(cachedData, cachedLastModified);
        return;
    }
    if (status != 200) {
        qCritical().noquote() << "ERROR"
                              << "[resource's downloading] respoonse ERROR, HTTP = " << status
                              << ", url = " + HttpAccess::loggedUrl(QUrl(url));
        emitError();
        return;
    }
    const QByteArray data = _response->read();
    // A missing or unusable header becomes null, so the next start for this name sends no
    // condition and downloads the whole resource.
    const QByteArray lastModified = usableLastModified(reply->rawHeader("Last-Modified"));
    qDebug().noquote() << "[resource's downloading] downloaded"
                       << " name = " << name << " size = " << data.size() << " Last-Modified = " << lastModified;
    emitEntry(data, lastModified);
}
