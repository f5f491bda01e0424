/*
 * Finds the topmost widget above the label, creates that window's panel as its child, and keeps
 * the panel covering the window through an event filter on it. showMenu and the window's Resize
 * events both go through adjustMenuPos, which moves and resizes the panel and, only while it is
 * shown, focuses and raises it. The panel's show and hide signals are forwarded.
 */
#include "client/ui/menus/QOZMHmbrgrMenuLbl.h"

#include "client/ui/menus/QOZMHamburgerMenu.h"

#include <QKeyEvent>
#include <QResizeEvent>

QOZMHmbrgrMenuLbl::QOZMHmbrgrMenuLbl(QWidget* parent)
    : QLabel(parent)
{
    // Walks up the parent chain to the topmost widget, the one the panel will cover.
    m_window = this;
    while (m_window->parentWidget())
        m_window = m_window->parentWidget();
    m_menu = new QOZMHamburgerMenu(m_window);
    connect(m_menu, &QOZMHamburgerMenu::aboutToShow, this, &QOZMHmbrgrMenuLbl::aboutToShow);
    connect(m_menu, &QOZMHamburgerMenu::aboutToHide, this, &QOZMHmbrgrMenuLbl::aboutToHide);
    // Hidden before the first sizing, so adjustMenuPos only places the panel and does not focus or
    // raise it.
    m_menu->hide();
    adjustMenuPos(m_window->size());
    m_window->installEventFilter(this);
}

bool QOZMHmbrgrMenuLbl::isMenuVisible() const
{
    return m_menu && m_menu->isVisible();
}

void QOZMHmbrgrMenuLbl::showMenu()
{
    if (!m_menu || !m_window)
        return;
    // Shown first, so that adjustMenuPos finds it visible and gives it focus and raises it over
    // the window's other children.
    m_menu->show();
    adjustMenuPos(m_window->size());
}

void QOZMHmbrgrMenuLbl::adjustMenuPos(const QSize& parentSize)
{
    if (!m_menu)
        return;
    m_menu->move(0, 0);
    m_menu->resize(parentSize);
    if (!m_menu->isHidden()) {
        m_menu->setDefaultFocus();
        m_menu->raise();
    }
}

void QOZMHmbrgrMenuLbl::mousePressEvent(QMouseEvent* event)
{
    showMenu();
    QLabel::mousePressEvent(event);
}

bool QOZMHmbrgrMenuLbl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QLabel::eventFilter(watched, event);
    // The guarded pointer is null once the panel is destroyed; the filter then removes itself and
    // lets the event through.
    if (!m_menu) {
        watched->removeEventFilter(this);
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_menu->hide();
        break;
    case QEvent::Hide:
        m_menu->hide();
        break;
    case QEvent::Resize:
        adjustMenuPos(static_cast<QResizeEvent*>(event)->size());
        break;
    default:
        break;
    }
    // The window's own events are never consumed here.
    return false;
}
