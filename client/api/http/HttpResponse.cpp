/*
 * Watches one request's QNetworkReply for a caller and reports its end as finished(this). watch
 * connects to each reply. onFinished snapshots the outcome with keepOutcome, then either follows a
 * 301 by watching a new GET or emits finished. checkSize, bound's deadline and abortReply end a
 * reply early through cutOff or abort, and a reply's destruction does so through fail and
 * reportLater; abort alone emits nothing. After an end, error, httpStatus, qtErrorString and the
 * headers come from the snapshot in outcome. The static counter of watched replies decides when a
 * network failure may replace the access point's manager.
 */
#include "client/api/http/HttpResponse.h"

#include "client/api/http/HttpAccess.h"
#include "client/api/http/TransportRules.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>

// Incremented in watch and decremented once per watch in stopWatching, shared by every response of
// the process.
QAtomicInt HttpResponse::current_unfinished_responses;

namespace {

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// The target, resolved against the request when relative, with the request's
// own query in place of any it has.
QUrl redirectUrl(const QUrl& from, const QUrl& target)
{
    QUrl next = from.resolved(target);
    next.setQuery(from.hasQuery() ? from.query(QUrl::FullyEncoded) : QString());
    return next;
}

} // namespace

HttpResponse::HttpResponse(QNetworkReply* reply, QIODevice* sink, HttpAccess* access)
    : sink(sink)
    , access(access)
    , sizeLimit(access ? access->replyLimit() : 0)
{
    if (reply && reply->isRunning()) {
        watch(reply);
        return;
    }
    // Its finished() is gone by: without a report of our own the caller would
    // wait for ever.
    this->reply = reply;
    // Set so that isOk is false even when the ended reply reported no error.
    aborted = true;
    if (reply)
        keepOutcome();
    // A reply that ended without error, or no reply at all, still reports a failure.
    if (outcome.error == QNetworkReply::NoError)
        outcome.error = QNetworkReply::OperationCanceledError;
    ended = true;
    qWarning().noquote() << "Reply had ended before it was watched:"
                         << (reply ? HttpAccess::loggedUrl(reply->url()) : QString());
    // Queued, so a caller that connects to finished only after construction still receives it.
    reportLater();
}

HttpResponse::~HttpResponse()
{
    // Stops watching first, so the shared counter drops for a reply that is still running.
    abort();
    if (reply)
        reply->deleteLater();
}

void HttpResponse::watch(QNetworkReply* newReply)
{
    reply = newReply;
    ended = false;
    watching = true;
    current_unfinished_responses.ref();
    connect(newReply, &QNetworkReply::finished, this, &HttpResponse::onFinished);
    connect(newReply, &QNetworkReply::sslErrors, this, &HttpResponse::onSslErrors);
    connect(newReply, &QNetworkReply::uploadProgress, this, &HttpResponse::progress);
    connect(newReply, &QNetworkReply::downloadProgress, this, &HttpResponse::progress);
    // received is checked as it grows. A Content-Length header, read in metaDataChanged below, can
    // cut the reply before its body arrives.
    connect(newReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) { checkSize(received); });
    connect(newReply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    if (sink)
        connect(newReply, &QIODevice::readyRead, this, &HttpResponse::saveData);
    // A reply deleted while watched ends the response through onReplyDestroyed.
    connect(newReply, &QObject::destroyed, this, &HttpResponse::onReplyDestroyed);
    TransportRules::applyIgnoredCertificateErrors(newReply);
}

void HttpResponse::stopWatching()
{
    // Keeps the shared counter balanced when abort, cutOff, onFinished and onReplyDestroyed each
    // call this.
    if (!watching)
        return;
    watching = false;
    current_unfinished_responses.deref();
}

bool HttpResponse::isRunning() const
{
    return watching && reply;
}

void HttpResponse::keepOutcome()
{
    // A snapshot taken while the reply still exists; ended makes the accessors read it from now
    // on. The error text is masked like a log line.
    outcome.error = reply->error();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.errorString = HttpAccess::loggedError(reply->errorString(), reply->url());
    outcome.headers = reply->rawHeaderPairs();
    ended = true;
}

bool HttpResponse::isOk() const
{
    // aborted marks an abort or an already-ended reply, failing it even when the reply's own error
    // reads NoError.
    return !aborted && reply && error() == QNetworkReply::NoError;
}

QNetworkReply::NetworkError HttpResponse::error() const
{
    return ended || !reply ? outcome.error : reply->error();
}

QString HttpResponse::qtErrorString() const
{
    return ended || !reply ? outcome.errorString : HttpAccess::loggedError(reply->errorString(), reply->url());
}

int HttpResponse::httpStatus() const
{
    return ended || !reply ? outcome.status : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void HttpResponse::bound(qint64 maxBytes, int deadlineMs)
{
    sizeLimit = maxBytes;
    deadline.setSingleShot(true);
    // A deadline that fires after a normal end does nothing, since cutOff needs a running reply.
    connect(&deadline, &QTimer::timeout, this, [this, deadlineMs] {
        cutOff(QNetworkReply::TimeoutError, QStringLiteral("Download took longer than %1 ms").arg(deadlineMs));
    });
    deadline.start(deadlineMs);
}

QByteArray HttpResponse::read() const
{
    if (!isOk())
        return QByteArray();
    // With a sink, saveData wrote the body there, and this reads what the sink still holds.
    if (sink)
        return sink->isReadable() ? sink->readAll() : QByteArray();
    return reply->readAll();
}

QNetworkReply* HttpResponse::getNetworkReply() const
{
    return isOk() ? reply.data() : nullptr;
}

QString HttpResponse::getHttpHeaders() const
{
    const auto headers = ended || !reply ? outcome.headers : reply->rawHeaderPairs();
    QString text;
    for (const auto& header : headers)
        text += QString::fromLatin1(header.first) + QLatin1Char(':') + QString::fromLatin1(header.second)
            + QLatin1Char('\n');
    return text;
}

void HttpResponse::abort()
{
    if (!isRunning())
        return;
    aborted = true;
    // Disconnected before abort, which emits the reply's finished; abort itself reports nothing.
    disconnect(reply, &QNetworkReply::finished, this, &HttpResponse::onFinished);
    stopWatching();
    reply->abort();
    // Taken after abort, so outcome holds the error the abort left.
    keepOutcome();
}

void HttpResponse::abortReply()
{
    // aborted makes a second call, or one after abort, emit nothing.
    if (aborted || !isRunning())
        return;
    abort();
    qWarning().noquote() << "Aborted" << HttpAccess::loggedUrl(reply->url()) << " ";
    emit finished(this);
}

void HttpResponse::onFinished()
{
    // Nothing happens after an abort or a cut-off, whose end is already handled.
    if (aborted || !watching)
        return;
    stopWatching();
    keepOutcome();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug().noquote() << "Done" << HttpAccess::loggedUrl(reply->url());
    qDebug().noquote() << "Result:" << errorName(outcome.error)
                       << (outcome.error != QNetworkReply::NoError ? outcome.errorString + QLatin1Char(' ') : QString())
            + QStringLiteral("| HttpStatusCode: %1").arg(status);
    // This reply has stopped watching, so 0 means no other response is still waiting on a reply.
    // resetNet itself keeps a manager younger than a second.
    if (outcome.error == QNetworkReply::UnknownNetworkError && access
        && current_unfinished_responses.loadAcquire() == 0)
        access->resetNet();
    // A followed redirect emits nothing here; the new reply's own onFinished reports.
    if (status == 301 && followRedirect())
        return;
    emit finished(this);
}

bool HttpResponse::followRedirect()
{
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return false;
    QNetworkRequest request = reply->request();
    const QUrl next = redirectUrl(request.url(), target);
    // redirects counts those already followed. fail sets the error, and onFinished then emits
    // finished with the 301's status.
    if (redirects == TransportRules::MaxRedirects) {
        fail(QNetworkReply::TooManyRedirectsError,
             QStringLiteral("More than %1 redirects").arg(TransportRules::MaxRedirects));
        return false;
    }
    if (!TransportRules::allowsServiceRedirect(request.url(), next)) {
        fail(QNetworkReply::InsecureRedirectError, QStringLiteral("Redirect refused: ") + HttpAccess::loggedUrl(next));
        return false;
    }
    ++redirects;
    request.setUrl(next);
    // The GET carries no body: a Content-Length left from a POST would have the
    // server wait for one.
    request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    // The content type goes with the body that the GET no longer carries.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    qDebug().noquote() << "Redirected to:" << HttpAccess::loggedUrl(next);
    QNetworkAccessManager* manager = reply->manager();
    // Every connection to the old reply goes, destroyed included. Otherwise its deleteLater would
    // end the new watch through onReplyDestroyed.
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    // A GET whatever the first request's verb. watch counts the new reply, since onFinished
    // already stopped watching the old one.
    watch(manager->get(request));
    return true;
}

void HttpResponse::fail(QNetworkReply::NetworkError error, const QString& text)
{
    outcome.error = error;
    // ended makes the accessors read this error and text instead of the reply's.
    outcome.errorString = text;
    ended = true;
    qWarning().noquote() << "Result:" << errorName(error) << text;
}

// A reply beyond the limit, announced or received, is cut off at once: a
// service (or anything posing as one) must not fill the client's memory.
void HttpResponse::checkSize(qint64 bytes)
{
    // A limit of 0 or less turns the check off, and a reply no longer running has nothing left to
    // cut. Example: a limit of 1,048,576 and a Content-Length of 2,000,000 end the reply before
    // its body.
    if (sizeLimit <= 0 || bytes <= sizeLimit || !isRunning())
        return;
    tooLarge = true;
    cutOff(QNetworkReply::UnknownContentError, QStringLiteral("Reply larger than %1 bytes").arg(sizeLimit));
}

void HttpResponse::cutOff(QNetworkReply::NetworkError error, const QString& text)
{
    if (!isRunning())
        return;
    deadline.stop();
    disconnect(reply, &QNetworkReply::finished, this, &HttpResponse::onFinished);
    stopWatching();
    reply->abort();
    // keepOutcome comes before fail, so the given error replaces the cancellation that abort
    // recorded. finished is emitted at once, not queued.
    keepOutcome();
    fail(error, text);
    emit finished(this);
}

void HttpResponse::onReplyDestroyed()
{
    if (!watching)
        return;
    stopWatching();
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Network reply was destroyed before it finished"));
    reportLater();
}

void HttpResponse::reportLater()
{
    // Queued, so finished comes after the current handler returns. It does not come at all once
    // this response is deleted, since the lambda's context is this.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(this); }, Qt::QueuedConnection);
}

void HttpResponse::saveData()
{
    if (!sink)
        return;
    // The page of a redirect that is followed is not what the sink waits for.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 301) {
        // The page is read and dropped so that the reply does not keep it.
        reply->readAll();
        return;
    }
    if (sink->isWritable()) {
        sink->write(reply->readAll());
        return;
    }
    qWarning().noquote() << "Failed to save data of" << HttpAccess::loggedUrl(reply->url())
                         << ": stream is not writable";
    // Every readyRead connection of the reply goes. With sink null, read() takes the rest of the
    // body from the reply.
    disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    sink = nullptr;
}

void HttpResponse::onSslErrors(const QList<QSslError>& errors)
{
    // Only logs; this slot ignores no error.
    TransportRules::logCertificateErrors(errors);
}
