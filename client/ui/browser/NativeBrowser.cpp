/*
 * Wraps a NativeBrowserImpl made on the first load and forwards size and visibility changes to it.
 * Until that engine exists, every query returns an empty value and every event leaves it alone.
 */
#include "client/ui/browser/NativeBrowser.h"

#include "client/ui/browser/NativeBrowserImpl.h"

#include <QPixmap>

NativeBrowser::NativeBrowser(QWidget* parent)
    : QWidget(parent)
{}

QString NativeBrowser::url() const
{
    return m_impl ? m_impl->url() : QString();
}

QPixmap NativeBrowser::currentPixmap()
{
    return m_impl ? m_impl->currentPixmap() : QPixmap();
}

QSize NativeBrowser::sizeHint() const
{
    return m_impl ? m_impl->sizeHint() : QSize();
}

void NativeBrowser::load(QString url)
{
    // release() keeps the engine object, so later loads reuse it after it has let go of its
    // resources.
    if (!m_impl)
        m_impl = NativeBrowserImpl::createNewInstance(this);
    // Without an engine no page can show.
    if (!m_impl) {
        emit loadFinished(false);
        return;
    }
    m_impl->load(url);
}

void NativeBrowser::loadBlank()
{
    load(QStringLiteral("about:blank"));
}

void NativeBrowser::release()
{
    if (m_impl)
        m_impl->release();
}

void NativeBrowser::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A move also passes on the widget's size, the only geometry the engine is given.
    if (m_impl)
        m_impl->resize(size());
}

void NativeBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_impl)
        m_impl->resize(size());
}

void NativeBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_impl)
        m_impl->show();
}

void NativeBrowser::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_impl)
        m_impl->hide();
}
