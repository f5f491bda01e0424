/*
 * Installed as a request interceptor, it checks each request's scheme and blocks only plain http
 * and ws requests.
 */
#include "client/ui/browser/platform/linux/SecureRequestsOnly.h"

#include <QDebug>

SecureRequestsOnly::SecureRequestsOnly(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{}

void SecureRequestsOnly::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // Lowercased so a scheme in capitals is caught too; https and wss pass.
    const QString scheme = info.requestUrl().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return;
    qWarning().noquote() << "Browser: blocked the insecure request for" << info.requestUrl().toString();
    info.block(true);
}
