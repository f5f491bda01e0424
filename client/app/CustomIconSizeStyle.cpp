/*
 * Proxy style that keeps every metric of its base style except the small icon size, which it
 * replaces with m_iconSize.
 */
#include "client/app/CustomIconSizeStyle.h"

CustomIconSizeStyle::CustomIconSizeStyle(QStyle* base)
    : QProxyStyle(base)
{}

int CustomIconSizeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    return metric == QStyle::PM_SmallIconSize ? m_iconSize : base;
}
