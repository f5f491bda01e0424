/*
 * Fills the About dialog's labels from the version macros and translated text, and fills them
 * again on a language change. The logo is set apart, by applyBrandInfo().
 */
#include "client/ui/About.h"

#include "client/ui/BrandLogo.h"

#include "client/i18n/SharedTexts.h"
#include "shared/OperatorWebHost.h"
#include "shared/OzmVersion.h"

namespace {

// Every %1 in the info text is replaced by this, because arg() fills all occurrences of the lowest
// marker.
const QString OperatorSite = QStringLiteral("https://") + QLatin1String(OperatorWebHost);

} // namespace

About::About(QWidget* parent)
    : OZDialog(parent)
{
    m_ui.setupUi(this);
    // CustomizeWindowHint limits the frame to the title and the close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    connect(m_ui.btnClose, &QPushButton::clicked, this, &QWidget::close);
    updateUi();
}

void About::updateUi()
{
    setWindowTitle(OZDialog::windowTitle_ + tr(" - About"));
    m_ui.lbVersion->setText(tr("Version %1").arg(QLatin1String(OZM_VERSION)));
    m_ui.lbBuild->setText(tr("Build %1").arg(OZM_BUILD_NUMBER));
    m_ui.lbInfo->setText(
        tr("<html><head/><body><p>Ozmira&trade; protects your identity and secures your sensitive information by "
           "encrypting all the data going into and out of your computer. It makes you invisible to hackers on any "
           "public network (WiFi or wired), anywhere in the world.</p><p>Ozmira&trade; "
           "<a href=\"%1/privacy-policy/\"><span style=\" text-decoration: underline; color:#0000ff;\">Privacy "
           "Policy</span></a> and <a href=\"%1/eula/\"><span style=\" text-decoration: underline; "
           "color:#0000ff;\">License Agreement</span></a>.</p></body></html>")
            .arg(OperatorSite));
    // A wrapped label does not tell the layout its height: the text would be cut.
    m_ui.lbInfo->setMinimumHeight(m_ui.lbInfo->heightForWidth(m_ui.lbInfo->maximumWidth()));
    // The owner notice comes from the shared texts.
    m_ui.lbCopyright->setText(AboutCopyrigh());
}

void About::applyBrandInfo()
{
    applyBrandLogo(m_ui.lbLogoImage);
}

void About::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi() resets the texts to those in the form, so updateUi() must follow it to
        // put the version, build and links back.
        m_ui.retranslateUi(this);
        updateUi();
    }
    // The base class still sees every change event.
    OZDialog::changeEvent(event);
}
