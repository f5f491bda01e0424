/*
 * Makes a question-mark label that swaps its pixmap on hover and shows its own PopUp bubble beside
 * the window. placePopup() works out the bubble's position and arrow, and the bubble's mask is
 * built to match. Every instance shares one pair of pixmaps, kept alive by a count of instances.
 */
#include "client/ui/widgets/HelpIcon.h"

#include "client/ui/widgets/PopUp.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

const int Gap = 6;

// Loaded by the first help icon, freed with the last.
int instances = 0;
QPixmap* hoverPixmap = nullptr;
QPixmap* awayPixmap = nullptr;

} // namespace

HelpIcon::Placement HelpIcon::placePopup(const QRect& windowFrame, const QRect& iconGlobal, const QRect& screen,
                                         const QSize& popup)
{
    Placement placement;
    int x = windowFrame.right() + Gap;
    // If the bubble would pass the screen's right edge, it goes left of the icon instead, with its
    // arrow on its right side.
    if (x + popup.width() - 1 > screen.right()) {
        x = iconGlobal.left() - popup.width() - Gap;
        placement.arrowOnRight = true;
    }
    // Centred on the icon, then shifted back inside the screen. The arrow moves the opposite way
    // so that it still points at the icon. For example, with a height of 100, an icon centre at y
    // 20 and a screen top of 0, y starts at -30, the shift is 30 and arrowOffset becomes -30.
    int y = iconGlobal.center().y() - popup.height() / 2;
    int shift = 0;
    if (y < screen.top())
        shift = screen.top() - y;
    else if (y + popup.height() - 1 > screen.bottom())
        shift = screen.bottom() - (y + popup.height() - 1);
    placement.pos = QPoint(x, y + shift);
    placement.arrowOffset = -shift;
    return placement;
}

HelpIcon::HelpIcon(QWidget* parent)
    : QLabel(parent)
    , m_popup(std::make_unique<PopUp>())
{
    // The first icon loads the shared pixmaps; the destructor frees them when the count returns to
    // zero.
    if (instances++ == 0) {
        hoverPixmap = new QPixmap(QStringLiteral(":/Images/iconQuest_roll.png"));
        awayPixmap = new QPixmap(QStringLiteral(":/Images/iconQuest_off.png"));
    }
    setPixmap(*awayPixmap);
    // Renaming the icon also renames its bubble, so style sheets can reach the bubble.
    connect(this, &QObject::objectNameChanged, m_popup.get(), &PopUp::setObjectNamePrefix);
}

HelpIcon::~HelpIcon()
{
    m_popup.reset();
    if (--instances == 0) {
        delete hoverPixmap;
        delete awayPixmap;
        hoverPixmap = awayPixmap = nullptr;
    }
}

QString HelpIcon::helpText() const
{
    return m_popup->lText->text();
}

void HelpIcon::setHelpText(const QString& text)
{
    m_popup->lText->setText(text);
    // Resizing fits the bubble to the new text, and PopUp's resizeEvent then rebuilds its mask.
    m_popup->adjustSize();
}

QString HelpIcon::helpCaption() const
{
    return m_popup->lCaption->text();
}

void HelpIcon::setHelpCaption(const QString& caption)
{
    m_popup->lCaption->setText(caption);
    m_popup->adjustSize();
}

void HelpIcon::enterEvent(QEvent* event)
{
    setPixmap(*hoverPixmap);
    // Only an active window shows the bubble, so hovering over a window in the background changes
    // just the pixmap.
    if (window()->isActiveWindow()) {
        QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const Placement placement = placePopup(window()->frameGeometry(), QRect(mapToGlobal(QPoint(0, 0)), size()),
                                               screen->geometry(), m_popup->size());
        m_popup->move(placement.pos);
        m_popup->setMask(m_popup->arrowedRect(m_popup->rect(), placement.arrowOnRight, placement.arrowOffset));
        m_popup->show();
    }
    QLabel::enterEvent(event);
}

void HelpIcon::leaveEvent(QEvent* event)
{
    setPixmap(*awayPixmap);
    m_popup->hide();
    QLabel::leaveEvent(event);
}
