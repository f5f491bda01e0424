#include "client/api/http/HttpCommand.h"

#include "client/api/SecretMasking.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpCommandCode.h"
#include "client/api/http/HttpResponse.h"
#include "client/api/host/SystemFunctions.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include <climits>

const QString HttpCommand::MobilePath = QStringLiteral("/mobile/licMobile");
const QString HttpCommand::SetupConnectionPath = QStringLiteral("/setup_connection");
const QString HttpCommand::ServicePath = QStringLiteral("/service/");
const QString HttpCommand::DictionaryPath = QStringLiteral("/dictionary");

namespace {

// A reply this large leaves much freed memory behind once read, such as a big
// account's server list.
constexpr int LargeReplyBytes = 1 << 20;
// Enough of a reply for the log; the rest would only bury the lines around it.
constexpr int LoggedReplyLimit = 4096;
// What is masked for the log: far more than is logged, so that a secret is
// masked whole however the masks before it shortened the text, and far less
// than a big server list, which would take long to mask.
constexpr int MaskedReplyLimit = 16 * LoggedReplyLimit;

// The document element, or its one child "result" when it has nothing else. A
// null element when that child's name matches in letters but not in case.
QDomElement resultElement(const QDomElement& root)
{
    const QDomNodeList children = root.childNodes();
    if (children.count() == 1 && children.at(0).nodeName().compare(QLatin1String("result"), Qt::CaseInsensitive) == 0)
        return root.firstChildElement(QStringLiteral("result"));
    return root;
}

uint saturatingSum(uint a, uint b)
{
    return a > UINT_MAX - b ? UINT_MAX : a + b;
}

} // namespace

HttpCommand::HttpCommand(const QString& act, const QString& path, QObject* parent)
    : QObject(parent)
    , act(act)
{
    this->path = path;
    params.insert(QStringLiteral("fmt"), QStringLiteral("xml"));
    if (!act.isEmpty())
        params.insert(QStringLiteral("act"), act);
    attemptTimer.setSingleShot(true);
    attemptTimer.setInterval(AttemptTimeoutMs);
    connect(&attemptTimer, &QTimer::timeout, this, &HttpCommand::onCommandTimeout);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, qOverload<>(&HttpCommand::execute));
}

HttpCommand::~HttpCommand()
{
    delete response;
}

void HttpCommand::setupRetries(uint maxRetries, uint firstDelay, uint delayStep)
{
    this->maxRetries = maxRetries;
    firstRetryDelay = firstDelay;
    this->delayStep = delayStep;
}

void HttpCommand::endAttemptsOnlyWhenStalled(int timeoutMs)
{
    attemptEndsWhenStalled = true;
    attemptTimer.setInterval(timeoutMs);
}

void HttpCommand::execute(HttpAccess* access)
{
    this->access = access;
    retriesLeft = maxRetries;
    retryDelay = firstRetryDelay;
    retryTimer.stop();
    execute();
}

void HttpCommand::send(const QString& key, const QString& value)
{
    params.insert(key, value.isNull() ? QStringLiteral("") : value);
}

int HttpCommand::error() const
{
    return response ? int(response->error()) : -1;
}

bool HttpCommand::wasReplyTooLarge() const
{
    return response && response->wasTooLarge();
}

QString HttpCommand::qtErrorString() const
{
    return response ? response->qtErrorString() : QString();
}

QString HttpCommand::commandName() const
{
    return act;
}

void HttpCommand::execute()
{
    HttpResponse* previous = response;
    response = access->execute(this, post, contentType);
    if (previous) {
        // Its finished may be what brought us here: it goes once that is over.
        previous->abort();
        previous->deleteLater();
    }
    attemptTimer.start();
    connect(response, &HttpResponse::finished, this, &HttpCommand::finished);
    connect(response, &HttpResponse::progress, this, &HttpCommand::progress);
    if (attemptEndsWhenStalled)
        connect(response, &HttpResponse::progress, &attemptTimer, qOverload<>(&QTimer::start));
}

void HttpCommand::onCommandTimeout()
{
    qCritical().noquote() << "Command" << act << "failed by timeout. Possible network issue.";
    response->abortReply();
}

void HttpCommand::finished(HttpResponse* finishedResponse)
{
    if (finishedResponse != response)
        return;
    attemptTimer.stop();
    if (response->isOk()) {
        readReply();
    } else if (response->wasTooLarge()) {
        // The service would send the same again: asking once more only loads it.
        access->reportTooLargeReply(act.isEmpty() ? path : act);
        emit completed(false);
    } else {
        retryOrGiveUp();
    }
}

void HttpCommand::retryOrGiveUp()
{
    if (retriesLeft == 0) {
        emit completed(false);
        return;
    }
    --retriesLeft;
    retryTimer.start(int(qMin<uint>(retryDelay, INT_MAX)));
    retryDelay = saturatingSum(retryDelay, delayStep);
    emit retried(maxRetries - retriesLeft);
}

const std::any* HttpCommand::streamedPart(const QDomElement& element) const
{
    return reading ? reading->part(element) : nullptr;
}

// The reply is parsed on a thread of the pool: a big one takes long enough to
// leave the windows unanswered.
void HttpCommand::readReply()
{
    text.clear();
    success = false;
    const QByteArray data = response->read();
    qDebug().noquote() << "\n <===== Response: \n"
                       << maskSecrets(QString::fromUtf8(data.left(MaskedReplyLimit))).left(LoggedReplyLimit) << "\n";
    auto* parsing = new QFutureWatcher<ReplyDocument>(this);
    const QPointer<HttpResponse> parsed = response;
    const bool large = data.size() > LargeReplyBytes;
    connect(parsing, &QFutureWatcherBase::finished, this, [this, parsing, parsed, large] {
        parsing->deleteLater();
        // A new attempt has begun meanwhile: this reply is no longer the answer.
        if (parsed == response)
            readDocument(parsing->result());
        if (large)
            ozm::releaseFreedMemorySoon();
    });
    parsing->setFuture(QtConcurrent::run(&ReplyDocument::parse, data, streamReaders, int(MaxXmlDepth)));
}

void HttpCommand::readDocument(const ReplyDocument& reply)
{
    if (!reply.refusal().isEmpty()) {
        qWarning().noquote() << "Reply refused:" << reply.refusal();
        emit completed(false);
        return;
    }
    if (reply.document().isNull()) {
        emit completed(false);
        return;
    }
    const QDomElement result = resultElement(reply.document().documentElement());
    if (result.isNull()) {
        qWarning("Empty xml received");
        emit completed(false);
        return;
    }
    code = -1;
    const QString codeText = result.firstChildElement(QStringLiteral("code")).text();
    if (!codeText.isEmpty()) {
        bool isNumber = false;
        const int number = codeText.toInt(&isNumber, 10);
        code = isNumber ? number : int(HttpCommandCode::BadResultCode);
    }
    const QString status = result.firstChildElement(QStringLiteral("status")).text();
    success = status.isEmpty() || status.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0;
    if (!status.isEmpty()) {
        const QDomElement statusmsg = result.firstChildElement(QStringLiteral("statusmsg"));
        text = !statusmsg.isNull() ? statusmsg.text() : result.firstChildElement(QStringLiteral("message")).text();
    }
    reading = &reply;
    const bool read = readXml(result);
    reading = nullptr;
    emit completed(read);
}
