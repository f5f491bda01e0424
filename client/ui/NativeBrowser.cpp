/*
 * A widget that forwards every call to a platform implementation made for it. Widget move, resize,
 * show and hide events are passed on so the implementation follows the widget's size and
 * visibility.
 */
#include "client/ui/NativeBrowser.h"

#include "client/ui/NativeBrowserImpl.h"

#include <QPixmap>

NativeBrowser::NativeBrowser(QWidget* parent) : QWidget(parent), m_impl(NativeBrowserImpl::createNewInstance(this))
{
}

QString NativeBrowser::url() const
{
    return m_impl->url();
}

QPixmap NativeBrowser::currentPixmap()
{
    return m_impl->currentPixmap();
}

QSize NativeBrowser::sizeHint() const
{
    return m_impl->sizeHint();
}

void NativeBrowser::load(QString url)
{
    m_impl->load(url);
}

void NativeBrowser::loadBlank()
{
    load(QStringLiteral("about:blank"));
}

void NativeBrowser::release()
{
    m_impl->release();
}

void NativeBrowser::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // On a move, only the widget's size is passed on.
    m_impl->resize(size());
}

void NativeBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_impl->resize(size());
}

void NativeBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show and hide are forwarded after the base handler has run.
    m_impl->show();
}

void NativeBrowser::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_impl->hide();
}
