/*
 * Makes a stacked widget that hands its pages and their events to a VisiblePageSizer.
 */
#include "client/ui/widgets/QOZMStackedWidget.h"

QOZMStackedWidget::QOZMStackedWidget(QWidget* parent)
    : QStackedWidget(parent)
    , m_sizer(this)
{}

int QOZMStackedWidget::addWidget(QWidget* page)
{
    // The sizer takes the page before it is added.
    m_sizer.adopt(page);
    return QStackedWidget::addWidget(page);
}

void QOZMStackedWidget::setAdjustSizeToVisibleChild(bool adjust_size_to_visible)
{
    m_sizer.setOn(adjust_size_to_visible, pagesOf(*this));
}

bool QOZMStackedWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Forwards every watched event to the sizer first, then lets the base class filter it as
    // usual.
    m_sizer.pageEvent(watched, event);
    return QStackedWidget::eventFilter(watched, event);
}
