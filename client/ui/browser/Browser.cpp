/*
 * Shows one of the online pages in the embedded NativeBrowser, keeping a status page in front
 * until a load succeeds. display(type) resolves the page's address through I18n, loads it only
 * when it is an https address with a host, and sets the title and button panel from m_contentType.
 * Load events from the view switch between the status page and the live view; while the hamburger
 * menu is open, a still image of the view stands in for it. Links the view will not follow reach
 * onWebViewExternalNavigate, which loads same-host https pages in place and hands the rest to the
 * system's browser.
 */
#include "client/ui/browser/Browser.h"

#include "client/api/ClientConfig.h"
#include "client/api/brand/coBranding.h"
#include "client/i18n/I18n.h"
#include "client/ui/ExternalUrl.h"

#include <QHideEvent>
#include <QUrl>

namespace {

// Marked for translation here and translated with tr() where it is used, so a language change
// picks up the new text.
const char* const FailureText =
    QT_TRANSLATE_NOOP("Browser", "Failed to load the page.<br>Please try again or contact Customer Support.");

// Any other type, OnlineNone included, gives an empty address, which navigateToUrlByType shows as
// a failure without a warning.
QString addressFor(OnlineContentTypes type)
{
    I18n* i18n = I18n::instance();
    switch (type) {
    case OnlineHelp:
        return i18n->getHelpUrl();
    case OnlineFaq:
        return i18n->getFaqUrl();
    case OnlinePrivacyTips:
        return i18n->getPrivacyTipsUrl();
    case OnlineQuickStartGuide:
        return i18n->getQsgUrl();
    case OnlineQuickStartGuidePopUp:
        return i18n->getQsgPopUpUrl();
    default:
        return QString();
    }
}

// The brand data picks the address and the service can replace the brand data:
// only an https page is worth showing inside the client.
bool isShownPage(const QString& address)
{
    const QUrl url(address);
    return url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool isQuickStartGuide(OnlineContentTypes type)
{
    return type == OnlineQuickStartGuide || type == OnlineQuickStartGuidePopUp;
}

} // namespace

Browser::Browser(QWidget* parent)
    : OZDialog(parent)
{
    m_ui.setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    updateUi();
    m_ui.lbBrowserStatus->setText(tr("Waiting for an URL..."));
    m_ui.pbBrowserProgress->hide();
    m_ui.cbPrvcTipEnableBrowser->hide();
    m_ui.swBrowserPanel->setCurrentIndex(0);
    m_ui.swButtonPanel->setCurrentIndex(0);
    connect(m_ui.btnOpenHelp, &QPushButton::clicked, this, &Browser::helpActivated);
    connect(m_ui.webView, &NativeBrowser::externalNavigate, this, &Browser::onWebViewExternalNavigate);
    connect(m_ui.webView, &NativeBrowser::loadFinished, this, &Browser::onWebViewLoadFinished);
    connect(m_ui.webView, &NativeBrowser::loadProgress, m_ui.pbBrowserProgress, &QProgressBar::setValue);
    connect(m_ui.wgtHmbrgrMenu, &QOZMHamburgerMenuWidget::aboutToShow, this, &Browser::showBrowserScreenShoot);
    connect(m_ui.wgtHmbrgrMenu, &QOZMHamburgerMenuWidget::aboutToHide, this, &Browser::showBrowser);
    connect(this, &QDialog::finished, this, &Browser::onFinished);
    // The size right after setupUi is kept, so every display(type) of a window that is not
    // maximised starts again from it.
    m_defaultSize = size();
}

void Browser::display(OnlineContentTypes contentType)
{
    // The navigation comes first because it sets m_contentType, which updateUi reads for the title
    // and buttons.
    navigateToUrlByType(contentType);
    if (!isMaximized()) {
        resize(m_defaultSize);
        moveToCenter();
    }
    updateUi();
    OZDialog::display();
}

void Browser::display()
{
    // Shows the window with whatever it last loaded; no new load starts.
    OZDialog::display();
}

void Browser::navigateToUrlByType(OnlineContentTypes type)
{
    // OnlineNone leaves the current address, type and page untouched.
    if (type == OnlineNone)
        return;
    m_currentUrl = addressFor(type);
    m_contentType = type;
    // The status page covers the view from the start of each load; only a successful load brings
    // the view back, through showBrowser.
    m_ui.swBrowserPanel->setCurrentWidget(m_ui.statusPage);
    if (isShownPage(m_currentUrl)) {
        onWebViewLoadStarted();
        m_ui.webView->load(m_currentUrl);
    } else {
        if (!m_currentUrl.isEmpty())
            qWarning().noquote() << "Browser: refused to load" << m_currentUrl;
        showFailure();
    }
    m_ui.cbPrvcTipEnableBrowser->hide();
    m_ui.buttonPanelLayout->setContentsMargins(10, 20, 20, 20);
}

void Browser::updateUi()
{
    switch (m_contentType) {
    case OnlineHelp:
        m_titleSuffix = tr(" - Online Help");
        break;
    case OnlineFaq:
        m_titleSuffix = tr(" - Frequently Asked Questions");
        break;
    case OnlinePrivacyTips:
        m_titleSuffix = tr(" - Privacy Tips");
        break;
    case OnlineQuickStartGuide:
    case OnlineQuickStartGuidePopUp:
        m_titleSuffix = tr(" - Quick Start Guide");
        break;
    default:
        m_titleSuffix = tr(" - Browser");
    }
    // Both guide types use the second button panel; every other type uses the first.
    m_ui.swButtonPanel->setCurrentIndex(isQuickStartGuide(m_contentType) ? 1 : 0);
    setWindowTitle(OZDialog::windowTitleShort_ + m_titleSuffix);
}

void Browser::showFailure()
{
    m_ui.lbBrowserStatus->setText(tr(FailureText));
}

void Browser::onWebViewLoadStarted()
{
    m_ui.lbBrowserStatus->setText(tr("Loading..."));
    m_ui.pbBrowserProgress->setValue(0);
    m_ui.pbBrowserProgress->show();
}

void Browser::onWebViewLoadFinished(bool ok)
{
    m_ui.pbBrowserProgress->hide();
    if (ok) {
        // A good load clears the status text and switches to the view, or to its still image if
        // the menu is open.
        m_ui.lbBrowserStatus->clear();
        showBrowser();
    } else {
        showFailure();
    }
}

void Browser::onWebViewExternalNavigate(QString url)
{
    if (url.isEmpty())
        return;
    const QUrl target = QUrl::fromUserInput(url);
    // Hosts are compared in decoded form on both sides. For example, an https link on the current
    // page's host loads in place, while the same host over http, or any other host, opens in the
    // system's browser.
    const bool sameHost = target.host(QUrl::FullyDecoded) == QUrl(m_currentUrl).host(QUrl::FullyDecoded);
    if (sameHost && isShownPage(target.toString()))
        m_ui.webView->load(target.toString());
    else
        ozm::openExternalUrl(target);
}

void Browser::showBrowser()
{
    m_ui.swBrowserPanel->setCurrentWidget(m_ui.browserPage);
    // If the menu is already open when a load ends, a still image of the new page is taken and
    // shown instead of the live view.
    if (m_ui.wgtHmbrgrMenu->isMenuVisible()) {
        m_ui.webViewScreen->setPixmap(m_ui.webView->currentPixmap());
        m_ui.swBrowserPanel->setCurrentWidget(m_ui.browserScreenPage);
    }
}

void Browser::showBrowserScreenShoot()
{
    m_ui.webViewScreen->setPixmap(m_ui.webView->currentPixmap());
    // Only the live view is swapped; while the status page shows, during loading or after a
    // failure, it stays in front.
    if (m_ui.swBrowserPanel->currentWidget() == m_ui.browserPage)
        m_ui.swBrowserPanel->setCurrentWidget(m_ui.browserScreenPage);
}

void Browser::on_btnPrintGuide_clicked()
{
    // Opens the current page's address in the system's browser; nothing happens before a page was
    // chosen.
    if (!m_currentUrl.isEmpty())
        ozm::openExternalUrl(QUrl(m_currentUrl));
}

void Browser::on_cbPrvcTipEnableBrowser_stateChanged(int state)
{
    // Any state but unchecked, partial included, turns the startup tip on.
    ClientConfig::instanceClient()->setPrvcTipShownOnStartup(state != 0);
}

// The pop-up counts as seen also when its page could not be found: the first
// start's automatic activation waits for it to close.
void Browser::onFinished()
{
    // The address test also counts the plain guide as the pop-up when both types resolve to the
    // same address.
    if (m_contentType == OnlineQuickStartGuidePopUp
        || (!m_currentUrl.isEmpty() && m_currentUrl == I18n::instance()->getQsgPopUpUrl()))
        emit FirstGuidehown();
}

void Browser::applyBrandInfo()
{
    const QImage logo = coBranding::inst()->logo->getImgData();
    if (!logo.isNull())
        m_ui.lbLogoImage->setPixmap(QPixmap::fromImage(logo));
}

void Browser::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui.retranslateUi(this);
        // Only a window that never had a page gets the waiting text again in the new language.
        if (m_contentType == OnlineNone)
            m_ui.lbBrowserStatus->setText(tr("Waiting for an URL..."));
        // A closed window loads afresh when it is shown: reloading it now
        // would start the web engine for nobody.
        if (isVisible())
            navigateToUrlByType(m_contentType);
        // Translates the title suffix again for the current type.
        updateUi();
    }
    OZDialog::changeEvent(event);
}

// Minimised, the window still shows its page when it comes back; closed or
// hidden by the program, it shows nothing until the next display(type).
void Browser::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_ui.webView->release();
    OZDialog::hideEvent(event);
}
