/*
 * One style object serves all rows: shared() hands out the living instance through a
 * function-static weak pointer and creates a new one once every holder has let go. The style
 * changes only the radio indicators, drawn from two resource images, and their size and label
 * spacing; every other element and metric goes to the base style.
 */
#include "client/ui/settings/ServiceWidgetStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <QWeakPointer>

ServiceWidgetStyle::ServiceWidgetStyle()
    : checked(QStringLiteral(":/Images/rb_on.png"))
    , unchecked(QStringLiteral(":/Images/rb_off.png"))
{}

QSharedPointer<ServiceWidgetStyle> ServiceWidgetStyle::shared()
{
    // Weak, so this static never keeps the style alive after the last row releases it.
    static QWeakPointer<ServiceWidgetStyle> alive;
    QSharedPointer<ServiceWidgetStyle> style = alive.toStrongRef();
    if (!style) {
        style.reset(new ServiceWidgetStyle);
        alive = style;
    }
    return style;
}

void ServiceWidgetStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    if (element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    // A disabled row's indicator is drawn at half opacity; the painter state is saved and restored
    // around it.
    painter->setOpacity(option->state & State_Enabled ? 1.0 : 0.5);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(option->rect, option->state & State_On ? checked : unchecked);
    painter->restore();
}

int ServiceWidgetStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        // The indicator box is 16 by 16 pixels; drawPixmap scales the images into option->rect.
        return 16;
    case PM_RadioButtonLabelSpacing:
        return 6;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
