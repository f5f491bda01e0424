/*
 * Holds the process-wide engine factory and the engine-independent part of NativeBrowserImpl. A
 * platform engine turns its own events into the owner's signals through the on* methods and asks
 * navigationVerdict before each navigation. setCurrentHost records the host that navigationVerdict
 * lets pages stay on.
 */
#include "client/ui/browser/NativeBrowserImpl.h"

#include "client/ui/browser/NativeBrowser.h"

#include <QUrl>

namespace {

NativeBrowserImpl::Factory& installedFactory()
{
    // A function-local static is made on first use, so setFactory may run before other statics are
    // ready.
    static NativeBrowserImpl::Factory factory;
    return factory;
}

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

bool isWeb(const QUrl& url)
{
    return isHttps(url)
        || (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty());
}

} // namespace

void NativeBrowserImpl::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

NativeBrowserImpl* NativeBrowserImpl::createNewInstance(NativeBrowser* owner)
{
    // Calling this before setFactory ends the process; a factory that returns null instead lets
    // NativeBrowser report a failed load.
    if (!installedFactory())
        qFatal("NativeBrowser: no web engine is installed");
    NativeBrowserImpl* impl = installedFactory()(owner);
    if (!impl)
        return nullptr;
    // Parenting to the owner deletes the engine with the widget; m_owner is a guarded pointer, so
    // notifications that arrive after that do nothing.
    impl->setParent(owner);
    impl->m_owner = owner;
    return impl;
}

void NativeBrowserImpl::onProgress(int done, int total)
{
    if (!m_owner)
        return;
    // Example: done 3 of total 4 gives 75; a zero or negative total, or done out of range, gives
    // 100. The 64-bit product keeps done times 100 from overflowing.
    const int percent = (total > 0 && done >= 0 && done <= total) ? int(qint64(done) * 100 / total) : 100;
    m_owner->updateGeometry();
    emit m_owner->loadProgress(percent);
}

void NativeBrowserImpl::onLoadStart()
{
    if (m_owner)
        emit m_owner->loadStarted();
}

void NativeBrowserImpl::onLoadFinish(bool ok)
{
    if (!m_owner)
        return;
    m_owner->updateGeometry();
    emit m_owner->loadFinished(ok);
}

void NativeBrowserImpl::onExternalNavigate(const QString& external_url)
{
    if (m_owner)
        emit m_owner->externalNavigate(external_url);
}

void NativeBrowserImpl::queuedNavigate(const QString& url)
{
    // The load runs later from the event loop, after the engine's own callback has returned; the
    // call goes by name, so load must stay a slot.
    if (m_owner)
        QMetaObject::invokeMethod(m_owner, "load", Qt::QueuedConnection, Q_ARG(QString, url));
}

NativeBrowserImpl::Verdict NativeBrowserImpl::navigationVerdict(const QUrl& url, bool linkClicked) const
{
    // Traced cases: https on the current host is used. A clicked http or https link elsewhere goes
    // external, and a clicked link of another scheme is refused. Unclicked, https elsewhere goes
    // external, while http and every scheme other than https are refused, except the blank page.
    if (isHttps(url) && url.host(QUrl::FullyDecoded) == m_currentHost)
        return Verdict::Use;
    if (linkClicked)
        return isWeb(url) ? Verdict::External : Verdict::Refuse;
    // A script, a refresh or a redirect must not turn the client's own window
    // into another site's page: the user's browser shows that, with its
    // address bar.
    if (isHttps(url))
        return Verdict::External;
    return url == QUrl(QStringLiteral("about:blank")) ? Verdict::Use : Verdict::Refuse;
}

void NativeBrowserImpl::setCurrentHost(const QUrl& url)
{
    m_currentHost = url.host(QUrl::FullyDecoded);
}
