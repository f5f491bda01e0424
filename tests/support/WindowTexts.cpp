#include "tests/support/WindowTexts.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QMultiMap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <cmath>

namespace {

// Fewer pixels than this standing out as far are the soft edges of glyphs, not their ink.
constexpr int InkPixels = 4;

double luminance(const QColor& colour)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

// What a person reads on the widget; empty for a widget that shows no text.
QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
            return {};
        const QString text = Qt::mightBeRichText(label->text())
            ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
            : label->text();
        return text.trimmed();
    }
    auto* tool = qobject_cast<QToolButton*>(widget);
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
        return {};
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text().remove(QLatin1Char('&')).trimmed();
    return {};
}

QString describe(QWidget* widget, const QString& text)
{
    return QStringLiteral("%1 \"%2\"").arg(widget->objectName(), text.left(40));
}

QString hex(const QColor& colour)
{
    return colour.name().toUpper();
}

// The width the button needs to show its text and icon whole within its style's padding.
int buttonWidthNeeded(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    const int room = button->style()->subElementRect(contents, &option, button).width();
    int taken = button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&')));
    if (!button->icon().isNull() && contents == QStyle::SE_PushButtonContents)
        taken += button->iconSize().width() + 4;
    return button->width() - room + taken;
}

// A line of text keeps the space above its capitals free; that much of it may be cut.
int spareHeight(QWidget* widget)
{
    return widget->fontMetrics().ascent() - widget->fontMetrics().capHeight();
}

QString cutProblem(QWidget* widget, const QString& text, const QSize& room)
{
    QSize needed;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        needed = QSize(buttonWidthNeeded(button), 0);
    }
    if (needed.width() > room.width() + 1 || needed.height() > room.height() + spareHeight(widget))
        return QStringLiteral("%1 is cut: it needs %2x%3, it has %4x%5")
            .arg(describe(widget, text))
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    return {};
}

// What a scroll area holds is judged whole: the rest of it is a scroll away.
QSize room(QWidget* widget, const QRect& visible)
{
    for (QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(outer))
            return widget->size();
    return visible.size();
}

const QString BoldFace = QStringLiteral("KievitComp-Bold");

// A rich text written all in the bold face, as the label draws it: its font is the label's.
bool allInBoldFace(QLabel* label, bool* drawnBold)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    bool any = false;
    *drawnBold = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text().trimmed().isEmpty())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!format.fontFamily().contains(BoldFace, Qt::CaseInsensitive)
                && !format.fontFamilies().toStringList().contains(BoldFace, Qt::CaseInsensitive))
                return false;
            any = true;
            *drawnBold = *drawnBold && format.font().resolve(label->font()).weight() >= QFont::Bold;
        }
    return any;
}

// A headline the sheet writes in the bold face asks for the bold weight too:
// the face that stands in for it has one family for all weights.
QString boldProblem(QWidget* widget)
{
    bool drawnBold = widget->font().weight() >= QFont::Bold;
    bool boldFace = widget->font().family().compare(BoldFace, Qt::CaseInsensitive) == 0;
    auto* label = qobject_cast<QLabel*>(widget);
    if (!boldFace && label && Qt::mightBeRichText(label->text()))
        boldFace = allInBoldFace(label, &drawnBold);
    if (boldFace && !drawnBold)
        return widget->objectName() + QStringLiteral(" names the face KievitComp-Bold but is not bold");
    return {};
}

// Shown disabled and enabled in turn, the button must not look the same.
QString disabledProblem(QAbstractButton* button, const QString& text)
{
    if (button->parentWidget() && !button->parentWidget()->isEnabled())
        return {};
    const bool wasEnabled = button->isEnabled();
    const bool hadFocus = button->hasFocus();
    button->setEnabled(true);
    const QImage enabled = button->grab().toImage();
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    button->setEnabled(wasEnabled);
    if (hadFocus)
        button->setFocus();
    if (enabled == disabled)
        return describe(button, text) + QStringLiteral(" looks the same enabled and disabled");
    return {};
}

} // namespace

WindowTexts::WindowTexts(QWidget* window, const QImage& picture, const QPoint& pictureOrigin)
    : m_window(window)
    , m_picture(picture)
    , m_origin(pictureOrigin)
{}

double WindowTexts::contrast(const QColor& first, const QColor& second)
{
    const double one = luminance(first);
    const double other = luminance(second);
    return (qMax(one, other) + 0.05) / (qMin(one, other) + 0.05);
}

WindowTexts::Ink WindowTexts::inkOf(const QImage& picture, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    Ink ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.background = QColor(it.key());
        }
    // The text's colour is the one that at least InkPixels pixels reach: glyph
    // edges blend into the background in shades of their own, a stem's core does not.
    QMultiMap<double, QRgb> byContrast;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byContrast.insert(contrast(QColor(it.key()), ink.background), it.key());
    ink.text = ink.background;
    int reached = 0;
    for (auto it = byContrast.cend(); it != byContrast.cbegin() && reached < InkPixels;) {
        --it;
        reached += counts.value(it.value());
        ink.text = QColor(it.value());
    }
    return ink;
}

QString WindowTexts::check() const
{
    if (!m_window)
        return {};
    QList<QWidget*> widgets{m_window.data()};
    widgets += m_window->findChildren<QWidget*>();
    QStringList problems;
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        QString problem = boldProblem(widget);
        if (problem.isEmpty()) {
            if (auto* bar = qobject_cast<QTabBar*>(widget))
                problem = tabProblem(bar, visibleRect(bar));
            else
                problem = textProblem(widget);
        }
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems.join(QLatin1Char('\n'));
}

QString WindowTexts::textProblem(QWidget* widget) const
{
    const QString text = shownText(widget);
    const QRect visible = visibleRect(widget);
    if (text.isEmpty() || visible.isEmpty() || coveredByAnother(widget, visible))
        return {};
    QString problem = cutProblem(widget, text, room(widget, visible));
    if (problem.isEmpty() && widget->isEnabled())
        problem = contrastProblem(widget, visible);
    if (problem.isEmpty())
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            problem = disabledProblem(button, text);
    return problem;
}

QString WindowTexts::contrastProblem(QWidget* widget, const QRect& area) const
{
    const Ink ink = inkOf(m_picture, area);
    const double ratio = contrast(ink.text, ink.background);
    if (ratio >= MinimumContrast)
        return {};
    return QStringLiteral("%1 is hard to read: %2 on %3 has a contrast of %4:1, less than %5:1")
        .arg(describe(widget, shownText(widget)), hex(ink.text), hex(ink.background))
        .arg(ratio, 0, 'f', 2)
        .arg(MinimumContrast);
}

// Every caption fits the bar without scrolling or shortening, and reads well on its tab.
QString WindowTexts::tabProblem(QWidget* widget, const QRect& visible) const
{
    auto* bar = static_cast<QTabBar*>(widget);
    if (visible.isEmpty())
        return {};
    if (bar->sizeHint().width() > visible.width())
        return QStringLiteral("the tab captions of %1 are cut: they need %2 pixels, the bar has %3")
            .arg(bar->objectName())
            .arg(bar->sizeHint().width())
            .arg(visible.width());
    for (int tab = 0; tab < bar->count(); ++tab) {
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(tab);
        option.text = bar->tabText(tab);
        option.shape = bar->shape();
        if (tab == bar->currentIndex())
            option.state |= QStyle::State_Selected;
        const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        const QRect area = text.translated(bar->mapToGlobal(QPoint(0, 0)) - m_origin) & visible;
        if (!bar->isTabEnabled(tab) || area.isEmpty())
            continue;
        const Ink ink = inkOf(m_picture, area);
        const double ratio = contrast(ink.text, ink.background);
        if (ratio < MinimumContrast)
            return QStringLiteral("tab \"%1\" is hard to read: %2 on %3 has a contrast of %4:1, less than %5:1")
                .arg(bar->tabText(tab), hex(ink.text), hex(ink.background))
                .arg(ratio, 0, 'f', 2)
                .arg(MinimumContrast);
    }
    return {};
}

// The part of the widget its parents let be seen, in the picture's coordinates.
QRect WindowTexts::visibleRect(QWidget* widget) const
{
    QRect visible = m_picture.rect();
    for (QWidget* shown = widget; shown; shown = shown->parentWidget()) {
        visible &= QRect(shown->mapToGlobal(QPoint(0, 0)) - m_origin, shown->size());
        if (shown == m_window)
            break;
    }
    return visible;
}

// A widget under another (a panel slid over the window) shows nothing to read.
bool WindowTexts::coveredByAnother(QWidget* widget, const QRect& visible) const
{
    if (widget == m_window)
        return false;
    // Widgets that let the mouse through are not found here: neither the
    // widget itself nor a panel over it.
    QWidget* top = m_window->childAt(m_window->mapFromGlobal(visible.center() + m_origin));
    return top && top != widget && !widget->isAncestorOf(top) && !top->isAncestorOf(widget);
}
