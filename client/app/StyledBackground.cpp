/*
 * Draws a widget's background as its style, style sheet included, would draw it.
 */
#include "client/app/StyledBackground.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

void paintStyledBackground(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}
