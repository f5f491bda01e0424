/*
 * Shows the brand's feedback address on a button and opens a mail to it when the button is
 * clicked. The button text is read again from the brand at construction, on each show and after
 * each retranslation, because retranslateUi puts the designer's text back.
 */
#include "client/ui/help/FeedbackPage.h"

#include "client/api/brand/coBranding.h"
#include "client/ui/ExternalUrl.h"

#include <QUrl>

FeedbackPage::FeedbackPage(QWidget* parent)
    : QWidget(parent)
{
    m_ui.setupUi(this);
    updateUi();
}

void FeedbackPage::updateUi()
{
    // A "&" of the brand text is a character, not a shortcut.
    m_ui.btnFeedbacLink->setText(
        coBranding::inst()->feedback_email->getStrData().replace(QLatin1Char('&'), QLatin1String("&&")));
}

void FeedbackPage::on_btnFeedbacLink_clicked()
{
    // Unlike the support button, this always builds a mailto link, with no check for '@'.
    ozm::openExternalUrl(QUrl(QStringLiteral("mailto:") + coBranding::inst()->feedback_email->getStrData()));
}

void FeedbackPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Retranslating restores the designer text, so the brand address has to be applied again
        // right after.
        m_ui.retranslateUi(this);
        updateUi();
    }
    QWidget::changeEvent(event);
}

void FeedbackPage::showEvent(QShowEvent* event)
{
    updateUi();
    QWidget::showEvent(event);
}
