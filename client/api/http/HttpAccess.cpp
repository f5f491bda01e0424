/*
 * Builds and sends the client's requests and produces the loggable forms of URLs and error texts.
 * execute joins the base URL and path, escapes the request's maps into a query or form body, and
 * adds the fixed headers. It then hands the reply from net() to a new HttpResponse bound to this
 * access point. net and resetNet share one lazily made manager, which resetNet replaces at most
 * once per second. loggedUrl and loggedError rest on maskedUrl, then on maskSecrets for whatever
 * that leaves.
 */
#include "client/api/http/HttpAccess.h"

#include "client/api/SecretMasking.h"
#include "client/api/host/platform/linux/PlatformNames.h"
#include "client/api/http/HttpRequest.h"
#include "client/api/http/HttpResponse.h"
#include "client/api/http/TransportRules.h"
#include "shared/AppConstants.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// The service reads "+" as a blank and decodes every "%XX", while QUrlQuery lets
// "+" and valid escapes through as they are: both are escaped here, so every key
// and value arrives as it was given.
QString escaped(QString text)
{
    // "%" goes first, because the other order would turn the "%" of a fresh "%2B" into "%25".
    // Example: "a+b%" becomes "a%2Bb%25".
    return text.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('+'), QLatin1String("%2B"));
}

void addItems(QUrlQuery& query, const QMap<QString, QString>& items)
{
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        query.addQueryItem(escaped(it.key()), escaped(it.value()));
}

// The URL with the values of secret parameters and any password replaced.
// Decided item by item on the encoded query, so that no escape, blank or "&"
// inside a value lets part of it through.
QUrl maskedUrl(const QUrl& url)
{
    QUrl masked = url;
    if (!url.password().isEmpty())
        masked.setPassword(SecretMask);
    if (!url.hasQuery())
        return masked;
    QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (QString& item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        // equals > 0 requires a name and the second test a non-empty value. Items without "=" or
        // with an empty value stay as they are. Example: "token=abc" becomes "token=" plus
        // SecretMask when isSecretName accepts "token".
        if (equals > 0 && equals + 1 < item.size()
            && isSecretName(QUrl::fromPercentEncoding(item.left(equals).toUtf8())))
            item = item.left(equals + 1) + SecretMask;
    }
    masked.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return masked;
}

QByteArray userAgent()
{
    // Fills %1 to %3 in one call and %4 in the next. Header values are bytes, hence Latin-1.
    return QStringLiteral("%1.%2/%3 %4")
        .arg(gApplicationName, QStringLiteral("GIT_VERSION"), PlatformNames::userAgentSystem)
        .arg(PlatformNames::userAgentVersion)
        .toLatin1();
}

} // namespace

HttpAccess::HttpAccess(const QString& baseUrl, QObject* parent)
    : QObject(parent)
    , baseUrl(baseUrl)
{
    TransportRules::trustExtraCertificates();
}

HttpResponse* HttpAccess::execute(HttpRequest* request, bool post, const QString& contentType)
{
    // Any query that the joined text carries is replaced below.
    QUrl url(baseUrl + request->path, QUrl::TolerantMode);
    QUrlQuery query;
    addItems(query, request->urlQuery);
    QByteArray body;
    if (post) {
        QUrlQuery form;
        addItems(form, request->params);
        body = form.query().toUtf8();
        // A form with items wins, and request->body is sent only when params is empty.
        if (body.isEmpty())
            body = request->body;
    } else {
        // Appended after the urlQuery items, so the URL query lists those first.
        addItems(query, request->params);
    }
    // A null string leaves no "?" at all. Either branch replaces any query that came with baseUrl
    // or path.
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);

    QNetworkRequest networkRequest(url);
    networkRequest.setRawHeader("Connection", "close");
    networkRequest.setRawHeader("User-Agent", userAgent());
    if (post)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 contentType.isEmpty() ? QStringLiteral("application/x-www-form-urlencoded")
                                                       : contentType);
    // Applied after the fixed headers, so a raw header of the same name replaces them.
    for (auto it = request->rawHeaders.cbegin(); it != request->rawHeaders.cend(); ++it)
        networkRequest.setRawHeader(it.key(), it.value());

    qDebug().noquote() << "\n =====> Requesting" << loggedUrl(url) << " \n";
    QNetworkReply* reply = post ? net()->post(networkRequest, body) : net()->get(networkRequest);
    // With no sink the body stays in the reply for read(). Passing this gives the response the
    // reply limit and resetNet.
    return new HttpResponse(reply, nullptr, this);
}

QNetworkAccessManager* HttpAccess::net()
{
    if (!manager)
        resetNet();
    return manager;
}

void HttpAccess::resetNet()
{
    if (manager) {
        // A manager younger than one second is kept, so several failures in one burst replace it
        // only once.
        if (managerAge.elapsed() <= 1000)
            return;
        qCritical("Refreshing network access manager.");
        // Deleted once control returns to the event loop, not in the middle of the caller's
        // handling.
        manager->deleteLater();
    }
    manager = new QNetworkAccessManager(this);
    managerAge.start();
}

QString HttpAccess::loggedUrl(const QUrl& url)
{
    return maskSecrets(QString::fromUtf8(maskedUrl(url).toEncoded()));
}

QString HttpAccess::loggedError(const QString& text, const QUrl& url)
{
    QString shown = text;
    const QString loggable = loggedUrl(url);
    // The text may quote the URL in any of these three forms, and each is replaced by the masked
    // one.
    for (const QString& quoted : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        shown.replace(quoted, loggable);
    const QString maskedQuery = maskedUrl(url).query(QUrl::FullyEncoded);
    for (const QUrl::ComponentFormattingOption format : {QUrl::PrettyDecoded, QUrl::FullyEncoded, QUrl::FullyDecoded}) {
        const QString query = url.query(format);
        // An empty query is skipped, because replacing an empty string would insert the masked
        // query at every position of the text.
        if (!query.isEmpty())
            shown.replace(query, maskedQuery);
    }
    // Catches secrets that the URL forms replaced above did not cover.
    return maskSecrets(shown);
}

void HttpAccess::reportTooLargeReply(const QString& command)
{
    qCritical().noquote() << "ERROR The reply to" << command << "is larger than" << limit << "bytes: refused";
    emit replyTooLarge(command, limit);
}
