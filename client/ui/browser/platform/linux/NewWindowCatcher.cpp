/*
 * Refuses each new window's first navigation, queues its address to the browser's
 * onExternalNavigate and schedules the page for deletion.
 */
#include "client/ui/browser/platform/linux/NewWindowCatcher.h"

#include "client/ui/browser/NativeBrowserImpl.h"

NewWindowCatcher::NewWindowCatcher(QWebEngineProfile* profile, NativeBrowserImpl* browser, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_browser(browser)
{}

bool NewWindowCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    QMetaObject::invokeMethod(m_browser, "onExternalNavigate", Qt::QueuedConnection, Q_ARG(QString, url.toString()));
    deleteLater();
    return false;
}
