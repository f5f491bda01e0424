/*
 * Runs web pages inside the owning widget through Qt WebEngine, building the profile, the page and
 * the view only on the first load() and dropping them again in release(). Until a load, and after
 * a release, every query returns an empty value and every command does nothing, because each one
 * checks m_view first. Load progress and results go out through the base class's onLoadStart,
 * onProgress and onLoadFinish. currentPixmap() grabs the view and, when that grab comes back as
 * one flat colour, grabs the view's focus proxy instead.
 */
#include "client/ui/browser/platform/linux/WebEngineBrowserImpl.h"

#include "client/ui/browser/NativeBrowser.h"
#include "client/ui/browser/platform/linux/GuardedWebPage.h"
#include "client/ui/browser/platform/linux/SecureRequestsOnly.h"

#include <QCoreApplication>
#include <QImage>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// A null image counts as blank, and so does one whose pixels all match the top-left one: a 2x2
// all-white grab is blank. The scan returns at the first pixel that differs.
bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

void WebEngineBrowserImpl::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebEngineBrowserImpl::install()
{
    // Each NativeBrowser created after this call gets a fresh impl built by the factory.
    NativeBrowserImpl::setFactory([](NativeBrowser* owner) { return new WebEngineBrowserImpl(owner); });
}

WebEngineBrowserImpl::WebEngineBrowserImpl(QWidget* owner)
    : m_owner(owner)
{}

WebEngineBrowserImpl::~WebEngineBrowserImpl()
{
    release();
}

void WebEngineBrowserImpl::createView()
{
    // A profile built without a storage name is off-the-record. It is a child of this object, so
    // it also dies with the impl if release() is never called.
    m_profile = new QWebEngineProfile(this);
    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    // The interceptor is a child of the profile, so it goes when the profile is deleted.
    m_profile->setUrlRequestInterceptor(new SecureRequestsOnly(m_profile));
    // Downloads are never saved: each one is logged and cancelled as soon as it is requested.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadItem* download) {
        qWarning().noquote() << "Browser: cancelled the download of" << download->url().toString();
        download->cancel();
    });

    // The view is a child of the owner widget, and the page is a child of the view, so deleting
    // the view also deletes the page.
    m_view = new QWebEngineView(m_owner);
    auto* page = new GuardedWebPage(m_profile, this, m_view);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &QWebEnginePage::loadStarted, this, &WebEngineBrowserImpl::onLoadStart);
    // WebEngine reports progress as a percentage, so the total passed on is always 100.
    connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) { onProgress(percent, 100); });
    connect(page, &QWebEnginePage::loadFinished, this, &WebEngineBrowserImpl::onLoadFinish);
    // Sizing the view to the owner has to come after m_view is set, because resize() does nothing
    // while m_view is null.
    resize(m_owner->size());
    // Made after its owner was shown, the view would stay hidden with it.
    if (m_owner->isVisible())
        m_view->show();
    emit viewCreated();
}

void WebEngineBrowserImpl::release()
{
    // The page, and with it the windows it asked for, must go before the
    // profile they run on.
    delete m_view;
    // release() can be called more than once. The QPointer m_view turns null once the view is
    // deleted, and m_profile is cleared here, so a second call deletes nothing. A later load()
    // builds everything again.
    delete m_profile;
    m_profile = nullptr;
}

void WebEngineBrowserImpl::load(const QString& url)
{
    // The view is created lazily, on the first load and on the first load after a release.
    if (!m_view)
        createView();
    const QUrl address(url);
    // setCurrentHost is called before the request is issued.
    setCurrentHost(address);
    m_view->load(address);
}

QString WebEngineBrowserImpl::url() const
{
    return m_view ? m_view->url().toString() : QString();
}

void WebEngineBrowserImpl::stop()
{
    if (m_view)
        m_view->stop();
}

void WebEngineBrowserImpl::resize(const QSize& size)
{
    if (m_view)
        m_view->setGeometry(QRect(QPoint(0, 0), size));
}

QSize WebEngineBrowserImpl::sizeHint() const
{
    return m_view ? m_view->sizeHint() : QSize();
}

void WebEngineBrowserImpl::show()
{
    if (m_view)
        m_view->show();
}

void WebEngineBrowserImpl::hide()
{
    if (m_view)
        m_view->hide();
}

QPixmap WebEngineBrowserImpl::currentPixmap()
{
    if (!m_view)
        return QPixmap();
    // Returns a null pixmap while there is no view.
    QPixmap pixmap = m_view->grab();
    // Drawn by GL, the page may be missing from a grab of the view itself.
    if (isBlank(pixmap.toImage()) && m_view->focusProxy())
        pixmap = m_view->focusProxy()->grab();
    return pixmap;
}
