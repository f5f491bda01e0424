/*
 * Hides one widget when a mouse button is released over any object that this filter watches.
 */
#include "client/ui/widgets/HideOnReleaseFilter.h"

#include <QEvent>

HideOnReleaseFilter::HideOnReleaseFilter(QWidget* toHide, QObject* parent)
    : QObject(parent)
    , m_toHide(toHide)
{}

bool HideOnReleaseFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_toHide)
        m_toHide->hide();
    // The event is not consumed, so the watched object still receives the release.
    return QObject::eventFilter(watched, event);
}
