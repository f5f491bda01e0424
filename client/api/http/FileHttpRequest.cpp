/*
 * Fetches one URL synchronously. get drives a loop of waitForReply calls, and each call starts a
 * GET on the object's own manager. It then runs a local event loop until the manager reports a
 * finished reply or the timer fires. guardSize aborts an oversized body and sets tooLarge, which
 * get reads after each step, and redirectTarget decides whether a 301 leads to another step.
 * lastReply and tooLarge are the state these share, and both are reset at the start of every step.
 */
#include "client/api/http/FileHttpRequest.h"

#include "client/api/http/HttpAccess.h"
#include "client/api/http/TransportRules.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

FileHttpRequest::FileHttpRequest(const QString& url)
    : url(url)
{
    TransportRules::trustExtraCertificates();
}

// The manager takes its replies along.
FileHttpRequest::~FileHttpRequest() = default;

int FileHttpRequest::get(int timeoutMs)
{
    // Tolerant parsing accepts a hand-written address. Each loop step fetches current, which only
    // a followed 301 changes.
    QUrl current(url, QUrl::TolerantMode);
    QNetworkRequest request;
    int status = 0;
    for (int redirects = 0;; ++redirects) {
        request.setUrl(current);
        waitForReply(request, timeoutMs);
        const QString shown = HttpAccess::loggedUrl(current);
        // Null only when the manager handed back no reply at all.
        if (!lastReply) {
            qWarning().noquote() << "Request to" << shown << "failed";
            return Failed;
        }
        // A reply still running means the timer, not the manager, ended the local loop.
        if (lastReply->isRunning()) {
            lastReply->abort();
            qWarning().noquote() << "Request to" << shown << "timed out";
            return TimedOut;
        }
        // Set by guardSize, whose abort is what finished this reply.
        if (tooLarge) {
            qWarning().noquote() << "Reply of" << shown << "is larger than" << BodyLimit << "bytes";
            return Failed;
        }
        // 0 when no HTTP response arrived, a refused connection or a failed handshake for example.
        status = lastReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qDebug().noquote() << "Result:" << status << "error:"
                           << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(lastReply->error());
        // Only 301 is followed. Any other status, 302 included, ends the loop and is returned.
        if (status != 301)
            break;
        // redirects counts the steps already followed. Once MaxRedirects of them are done, the
        // next 301 is returned as it is.
        const QUrl next = redirectTarget(current, redirects);
        if (next.isEmpty())
            break;
        current = next;
        qDebug().noquote() << "Redirected to:" << HttpAccess::loggedUrl(current);
    }
    if (status == 200)
        return status;
    qWarning().noquote() << "Error while doing request to " << HttpAccess::loggedUrl(current) << "result" << status
                         << "error" << int(lastReply->error());
    return status;
}

// A relative target is resolved against the URL that answered, an absolute one
// replaces it, query and all. Empty when the redirect is not to be followed.
QUrl FileHttpRequest::redirectTarget(const QUrl& current, int redirectsSoFar) const
{
    // Empty for a 301 without a target, which is then returned as the status.
    const QUrl target = lastReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return QUrl();
    const QUrl next = current.resolved(target);
    // Checked before the rules, so an over-long chain is refused whatever its target.
    if (redirectsSoFar == TransportRules::MaxRedirects) {
        qWarning().noquote() << "More than" << TransportRules::MaxRedirects << "redirects";
        return QUrl();
    }
    if (!TransportRules::allowsRedirect(current, next)) {
        qWarning().noquote() << "Redirect refused:" << HttpAccess::loggedUrl(next);
        return QUrl();
    }
    return next;
}

void FileHttpRequest::waitForReply(const QNetworkRequest& request, int timeoutMs)
{
    // The previous step's reply is freed now rather than with the manager, so a chain of redirects
    // does not pile replies up.
    delete lastReply;
    lastReply = nullptr;
    tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Any reply of the manager ends the wait, and only one is outstanding here. Both connections
    // go with loop when it is destroyed at return.
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    lastReply = manager.get(request);
    if (!lastReply)
        return;
    connect(lastReply, &QNetworkReply::sslErrors, this, &FileHttpRequest::onSslErrors);
    TransportRules::applyIgnoredCertificateErrors(lastReply);
    guardSize();
    timer.start(timeoutMs);
    // A reply that finished before exec has already emitted finished, so without this check the
    // wait would last the full timeout.
    if (!lastReply->isFinished())
        loop.exec();
    timer.stop();
}

// Announced or received, a body beyond the limit ends the reply at once: what
// answers must not fill the memory of a diagnostic that only looks for a word.
void FileHttpRequest::guardSize()
{
    QNetworkReply* reply = lastReply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // An unknown total arrives as -1 and passes the test. With the 1,048,576-byte limit, an
        // announced total of 2,000,000 aborts at the first signal, and an unannounced body aborts
        // once received passes the limit.
        if (tooLarge || (received <= BodyLimit && total <= BodyLimit))
            return;
        tooLarge = true;
        reply->abort();
    });
}

void FileHttpRequest::onSslErrors(const QList<QSslError>& errors)
{
    // Only logs; this slot ignores no error.
    TransportRules::logCertificateErrors(errors);
}
