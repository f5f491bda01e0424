/*
 * Subclasses the engine's page so that the client answers every navigation, new window, permission
 * and certificate question. Navigations go through NativeBrowserImpl::navigationVerdict, and those
 * judged external reach the browser's onExternalNavigate through a queued call. Windows a page
 * opens become NewWindowCatcher pages that only pass their address on.
 */
#include "client/ui/browser/platform/linux/GuardedWebPage.h"

#include "client/ui/browser/NativeBrowserImpl.h"
#include "client/ui/browser/platform/linux/NewWindowCatcher.h"

#include <QDebug>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

GuardedWebPage::GuardedWebPage(QWebEngineProfile* profile, NativeBrowserImpl* browser, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_browser(browser)
{
    // Every feature permission, quota request, protocol-handler registration and full-screen
    // request is refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &GuardedWebPage::denyFeature);
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void GuardedWebPage::denyFeature(const QUrl& origin, Feature feature)
{
    qWarning().noquote() << "Browser: denied" << feature << "to" << origin.toString();
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
}

bool GuardedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Only a main-frame link click counts as clicked; a frame's navigations are judged like those
    // a page makes by itself.
    const bool clicked = isMainFrame && type == NavigationTypeLinkClicked;
    switch (m_browser->navigationVerdict(url, clicked)) {
    case NativeBrowserImpl::Verdict::Use:
        return true;
    case NativeBrowserImpl::Verdict::External:
        // Queued so the external open runs after the engine has its answer; the page itself stays
        // where it is.
        QMetaObject::invokeMethod(m_browser, "onExternalNavigate", Qt::QueuedConnection,
                                  Q_ARG(QString, url.toString()));
        return false;
    case NativeBrowserImpl::Verdict::Refuse:
        break;
    }
    qWarning().noquote() << "Browser: refused to navigate to" << url.toString();
    return false;
}

bool GuardedWebPage::certificateError(const QWebEngineCertificateError& error)
{
    qWarning().noquote() << "Browser: refused" << error.url().toString() << "-" << error.errorDescription();
    // Returning false refuses the page with the bad certificate; nothing is offered to the user.
    return false;
}

QWebEnginePage* GuardedWebPage::createWindow(WebWindowType)
{
    // The catcher gets the same profile and browser, and this page's parent as its own; it deletes
    // itself after its first navigation.
    return new NewWindowCatcher(profile(), m_browser, parent());
}
