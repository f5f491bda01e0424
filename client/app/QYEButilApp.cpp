#include "client/app/QYEButilApp.h"

#include "client/app/UtilLogLine.h"

#include "client/api/Folders.h"
#include "client/api/http/HttpAccessCreator.h"
#include "client/api/http/HttpResponse.h"
#include "client/api/http/TransportRules.h"
#include "shared/FolderManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {
const char SubscriptionQuery[] = "/mobile/licMobile?act=get_email_by_id_base64&appid=PC-YEBLIF00001&id=";
} // namespace

QYEButilApp::QYEButilApp(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
    if (isValidCommandLine(argc, argv)) {
        id = QString::fromLocal8Bit(argv[2]);
        status = 0;
    }
}

bool QYEButilApp::isValidCommandLine(int argc, char** argv)
{
    return argc >= 3 && QString::fromLocal8Bit(argv[2]).size() == IdLength;
}

int QYEButilApp::exec()
{
    if (status != 0)
        return status;
    QTimer::singleShot(0, this, &QYEButilApp::onDownloadStart);
    const int code = QCoreApplication::exec();
    // The transfer's thread is ended while the application still stands: once
    // its destruction has begun, a request cut short by the time-out may keep
    // that thread from finishing, and the thread with all it holds is lost.
    delete response;
    response = nullptr;
    delete network;
    network = nullptr;
    return code;
}

void QYEButilApp::onDownloadStart()
{
    UtilLogLine() << "Downloading subscription info for id: " << id;
    // The partner's build trusts the same extra authorities as the client.
    Folders::setAppFolder(FolderManager::appFolder());
    TransportRules::trustExtraCertificates();
    network = new QNetworkAccessManager(this);
    // A base64 id holds "+", "/" and "=", which the service would read as a
    // blank and as separators.
    const QUrl address(HttpAccessCreator::BuiltInUrl() + QLatin1String(SubscriptionQuery)
                           + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                       QUrl::TolerantMode);
    QNetworkRequest request(address);
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("User-Agent", "YEB OZM util");
    response = new HttpResponse(network->get(request), nullptr, nullptr);
    response->bound(ReplyLimit, RequestTimeoutMs);
    connect(response, &HttpResponse::finished, this, &QYEButilApp::onRquestDone);
}

void QYEButilApp::onRquestDone()
{
    if (!response->isOk()) {
        UtilLogLine() << "http_error = " << response->httpStatus() << " : " << response->qtErrorString();
        exit(-1);
        return;
    }
    UtilLogLine() << "download done.";
    const QByteArray body = response->read();
    // Written aside and put in place whole: a failure leaves the previous file.
    QSaveFile file(applicationDirPath() + QLatin1String("/subscription_tmp"));
    if (!file.open(QIODevice::WriteOnly)) {
        UtilLogLine() << "Unable to open file: " << file.errorString();
        exit(-1);
        return;
    }
    if (file.write(body) != body.size() || !file.flush() || !file.commit()) {
        UtilLogLine() << "Unable to write file: " << file.errorString();
        exit(-1);
        return;
    }
    exit(0);
}
