/*
 * Places the tray menu at the icon and guards it against stray clicks. popupAtSystemTrayIcon sizes
 * the menu, takes the icon's rectangle, or the cursor point, as anchor and lets popupPosition fit
 * the menu on that screen. The Show and Hide events reset the press counters and install or remove
 * an application-wide event filter, which passes presses in the client's other windows to
 * closeIfClickOut.
 */
#include "client/ui/menus/QOZMTrayMenu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>

QOZMTrayMenu::QOZMTrayMenu(QWidget* parent)
    : QMenu(parent)
{}

void QOZMTrayMenu::setTrayIcon(QSystemTrayIcon* icon)
{
    m_trayIcon = icon;
}

QSystemTrayIcon* QOZMTrayMenu::trayIcon() const
{
    return m_trayIcon;
}

QRect QOZMTrayMenu::trayIconGeometry() const
{
    return m_trayIcon ? m_trayIcon->geometry() : QRect();
}

QPoint QOZMTrayMenu::popupPosition(const QRect& anchor, const QSize& menu, const QRect& available)
{
    int x = anchor.left();
    if (anchor.left() + menu.width() >= available.right())
        x = anchor.right() - menu.width();
    // Example: anchor at (100,1040) sized 20x20 gives right 119 and bottom 1059; with a 200x150
    // menu on a 1920x1080 area, x stays 100 since 300 < 1919, y starts at 1060 but 1209 > 1079, so
    // y becomes 1040 - 150 = 890, and the clamps, x in 0..1720 and y in 0..930, leave (100, 890).
    int y = anchor.bottom() + 1;
    if (y + menu.height() - 1 > available.bottom())
        y = anchor.top() - menu.height();
    // qMax keeps the upper bound from dropping below the lower one when the menu is wider or
    // taller than the area, so such a menu is pinned to the left or top edge.
    x = qBound(available.left(), x, qMax(available.left(), available.right() - menu.width() + 1));
    y = qBound(available.top(), y, qMax(available.top(), available.bottom() - menu.height() + 1));
    return {x, y};
}

// StatusNotifier hosts do not tell where the icon is; the menu then opens at
// the cursor, which has just clicked the icon.
void QOZMTrayMenu::popupAtSystemTrayIcon()
{
    // Sized first so that size() below is the size the position is computed for.
    adjustSize();
    QRect anchor;
    if (!m_trayIcon)
        qCritical("QSystemTrayIcon does not set for QOZMTrayMenu");
    else
        anchor = trayIconGeometry();
    // An empty rectangle, from a missing icon or a host that gives no geometry, becomes a
    // zero-size anchor at the cursor.
    if (anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(0, 0));
    // The anchor may lie on no screen; the primary screen then supplies the bounds.
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(popupPosition(anchor, size(), screen->availableGeometry()));
    raise();
    show();
    activateWindow();
}

void QOZMTrayMenu::insertActionIfEnabled(QAction* before, QAction* action)
{
    if (action->isEnabled())
        insertAction(before, action);
}

void QOZMTrayMenu::hookMouse()
{
    // The flag keeps the application filter installed once, however often Show arrives.
    if (m_hooked)
        return;
    qApp->installEventFilter(this);
    m_hooked = true;
}

void QOZMTrayMenu::unHookMouse()
{
    if (!m_hooked)
        return;
    qApp->removeEventFilter(this);
    m_hooked = false;
}

void QOZMTrayMenu::closeIfClickOut(const QPoint& globalPos)
{
    // Presses on the menu itself or on the icon leave it open.
    if (geometry().contains(globalPos) || trayIconGeometry().contains(globalPos))
        return;
    hide();
}

bool QOZMTrayMenu::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        m_mouseMoves = 0;
        m_pressSwallowed = false;
        hookMouse();
        emit showed();
        break;
    case QEvent::MouseMove:
        ++m_mouseMoves;
        break;
    case QEvent::MouseButtonPress:
        // m_pressSwallowed pairs the swallowed press with its release below; both counters are
        // reset on each Show.
        if (m_mouseMoves < 2) {
            m_pressSwallowed = true;
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Qt chooses an item on release, so the release of an ignored press goes too.
        if (m_pressSwallowed) {
            m_pressSwallowed = false;
            return true;
        }
        break;
    case QEvent::Hide:
        unHookMouse();
        emit hidden();
        break;
    default:
        break;
    }
    return QMenu::event(event);
}

// Presses in the client's other windows, while the menu is open.
bool QOZMTrayMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on widgets of other windows count here, and only with the left or right button.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() != this) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)
            closeIfClickOut(press->globalPos());
    }
    // The press is never consumed, so the other window still handles it.
    return QMenu::eventFilter(watched, event);
}
