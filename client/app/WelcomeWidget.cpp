/*
 * A welcome panel built from its designer form; its greeting is set in code, again after each
 * retranslation. A link naming the quick start guide becomes a signal.
 */
#include "client/app/WelcomeWidget.h"

#include "client/app/StyledBackground.h"
#include "client/i18n/SharedTexts.h"

#include <QEvent>

WelcomeWidget::WelcomeWidget(QWidget* parent)
    : QWidget(parent)
{
    m_ui.setupUi(this);
    m_ui.lbWelcomeText->setText(WelcomeWelcomeText());
}

void WelcomeWidget::on_lbWelcomeSeeGuide_linkActivated(QString link)
{
    // Case is ignored, so "LINK:quickstart" also emits; any other link does nothing.
    if (link.compare(QLatin1String("link:QuickStart"), Qt::CaseInsensitive) == 0)
        emit quickStartActivated();
}

void WelcomeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui.retranslateUi(this);
        // The greeting carries the product name and is never translated.
        m_ui.lbWelcomeText->setText(WelcomeWelcomeText());
    }
    QWidget::changeEvent(event);
}

void WelcomeWidget::paintEvent(QPaintEvent*)
{
    paintStyledBackground(this);
}
