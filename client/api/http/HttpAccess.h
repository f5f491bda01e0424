#pragma once

#include "shared/wire/MessageReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class HttpRequest;
class HttpResponse;
class QNetworkAccessManager;
class QUrl;

// An access point bound to one base URL: sends requests with the client's fixed
// headers through a network manager of its own and hands back a response that
// watches the reply.
class HttpAccess : public QObject
{
    Q_OBJECT
public:
    // Service replies are read whole. The largest is the server list of a big
    // account, which goes on to the backend: as large as the backend takes.
    static constexpr qint64 DefaultReplyLimit = MessageReader::MaxMessageBytes;

    // An empty baseUrl makes every path a full URL. The first access point or page
    // fetch of the process adds the certificates in "<application folder>/certs/*.pem"
    // to the trusted ones.
    explicit HttpAccess(const QString& baseUrl, QObject* parent = nullptr);

    // The caller owns the response. Keys and values of params and url query reach
    // the service as they are, "+" and "%" included.
    HttpResponse* execute(HttpRequest* request, bool post, const QString& contentType);

    QNetworkAccessManager* net();
    // Makes the first manager, or a new one in place of one older than 1000 ms.
    void resetNet();

    // Replies announced or grown beyond this many bytes fail; downloads of larger
    // files set their own access point's limit.
    qint64 replyLimit() const { return limit; }
    void setReplyLimit(qint64 bytes) { limit = bytes; }

    // The loggable form of a request: its URL encoded, the value of every
    // secret query parameter and of a password in it masked; a body is never
    // shown. Every log line, shown error and report names a request by this.
    static QString loggedUrl(const QUrl& url);
    // A transport's error text about that URL, which may quote it with its
    // query in any encoding, with every quotation in its loggable form.
    static QString loggedError(const QString& text, const QUrl& url);

    // The reply to command was larger than the limit and was refused unread:
    // logged, and told to whoever shows the user what failed.
    void reportTooLargeReply(const QString& command);

signals:
    void replyTooLarge(const QString& command, qint64 limit);

private:
    QElapsedTimer managerAge;
    QNetworkAccessManager* manager = nullptr;
    const QString baseUrl;
    qint64 limit = DefaultReplyLimit;
};
