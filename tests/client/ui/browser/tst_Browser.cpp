/*
 * Drives the Browser window with a scripted engine, installed for every case, against brand pages
 * on the test service. A display call resolves the brand address for the current language, loads
 * it in the engine and shows the status page with a progress bar. The engine's scripted finish,
 * progress and click calls then stand for the page's outcome. DesktopRecorder collects addresses
 * handed to the desktop, so links that leave the window can be checked. cleanup drops the language
 * and requires the service to have seen no violation.
 */
#include "client/api/ClientConfig.h"
#include "client/api/brand/coBranding.h"
#include "client/i18n/I18n.h"
#include "client/ui/browser/Browser.h"
#include "client/ui/browser/NativeBrowser.h"
#include "client/ui/browser/NativeBrowserImpl.h"
#include "client/ui/UiFonts.h"
#include "client/ui/UiResources.h"
#include "tests/client/i18n/PackFixture.h"
#include "tests/client/ui/ScriptedBrowserImpl.h"

#include "tests/fakes/StandInService.h"

#include <QApplication>
#include <QCheckBox>
#include "tests/client/ui/DesktopRecorder.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The expected status for every failure row, compared with its <br> line break as written.
const QString Failure = "Failed to load the page.<br>Please try again or contact Customer Support.";

} // namespace

class tst_Browser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageByType_data();
    void pageByType();
    void noneKeepsThePage();
    void progress_data();
    void progress();
    void failure_data();
    void failure();
    void stillImageWhileThePanelIsOpen();
    void firstGuideShown_data();
    void firstGuideShown();
    void links_data();
    void links();
    void languageChangeReloads();
    void closedWindowLetsTheEngineGo_data();
    void closedWindowLetsTheEngineGo();
    void guideButtons();
    void brandLogo();

private:
    // Builds addresses on the service's default https port.
    QString url(const QString& path) const { return m_service->url() + path; }
    // Brand addresses "<service>/<item>/", each answered in English and German.
    void serveBrandPages();
    QString status() const { return m_browser->findChild<QLabel*>("lbBrowserStatus")->text(); }
    QWidget* currentPage() const { return m_browser->findChild<QStackedWidget*>("swBrowserPanel")->currentWidget(); }
    // The most recently made scripted engine, or null while none has been made; failure and
    // firstGuideShown rely on the null.
    ScriptedBrowserImpl* engine() const { return ScriptedBrowserImpl::last(); }
    void switchTo(const QString& code);

    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<Browser> m_browser;
    // Cleared in every init, so each case sees only the addresses it opened.
    DesktopRecorder m_desktop;
};

void tst_Browser::initTestCase()
{
    m_service = std::make_unique<StandInService>();
    QVERIFY(m_service->isRunning());
    // The translations directory must exist before switchTo packs a German catalogue into it.
    QVERIFY(QDir().mkpath(I18n::getTranslationsDir()));
    // Not UiTestKit::prepare(): language switches here log at critical level by design.
    initUiResources();
    UiFonts::install();
    OZDialog::windowTitleShort_ = "Ozmira";
}

void tst_Browser::init()
{
    // Installed before the Browser is built, so the browser's engine comes from this scripted
    // implementation.
    ScriptedBrowserImpl::install();
    // Brand pages are registered again for every case because cleanup resets the service.
    serveBrandPages();
    m_browser = std::make_unique<Browser>();
    m_desktop.opened.clear();
}

void tst_Browser::cleanup()
{
    // The browser is destroyed before the language is dropped and before the service's violations
    // are checked.
    m_browser.reset();
    I18n::drop();
    QCOMPARE(m_service->violations(), QStringList());
    m_service->reset();
}

void tst_Browser::serveBrandPages()
{
    // Every brand item resolves to "<service>/<item>/"; for example help_url gives
    // url("/help_url/").
    I18n::instance()->setBrandText([this](const QString& item) { return url("/" + item + "/"); });
    for (const char* item : {"help_url", "faq_url", "privacy_tips_url", "qsg_url", "qsg_popup_url"}) {
        m_service->reply(StandInReply("GET", QString("/%1/").arg(item)).body("page"));
        m_service->reply(StandInReply("GET", QString("/%1/de/").arg(item)).body("Seite"));
    }
}

void tst_Browser::switchTo(const QString& code)
{
    // The default locale needs no catalogue; any other code gets the German test catalogue packed
    // into its language container.
    if (code != I18n::DefaultLocale) {
        const QByteArray catalogue = PackFixture::readFile(QStringLiteral(OZM_GERMAN_CATALOGUE));
        QVERIFY(PackFixture::packTree(I18n::getLangContainerPath(code), {{"translation.qm", catalogue}}));
    }
    I18n::instance()->setLanguage(code);
    QCOMPARE(I18n::instance()->getCurrentLocale(), code);
    // Delivers the queued LanguageChange events now, so the Browser reacts before the next line
    // checks it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// type is the integer value of OnlineContentTypes; 4 is not used here. Both guide types use the
// QSG button panel, and German rows expect the /de/ address.
void tst_Browser::pageByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("buttons");

    QTest::newRow("help") << 0 << "en"
                          << "/help_url/"
                          << " - Online Help"
                          << "buttonPanelCommon";
    QTest::newRow("faq") << 1 << "en"
                         << "/faq_url/"
                         << " - Frequently Asked Questions"
                         << "buttonPanelCommon";
    QTest::newRow("privacy tips") << 2 << "en"
                                  << "/privacy_tips_url/"
                                  << " - Privacy Tips"
                                  << "buttonPanelCommon";
    QTest::newRow("guide") << 3 << "en"
                           << "/qsg_url/"
                           << " - Quick Start Guide"
                           << "buttonPanelQSG";
    QTest::newRow("guide pop-up") << 5 << "en"
                                  << "/qsg_popup_url/"
                                  << " - Quick Start Guide"
                                  << "buttonPanelQSG";
    QTest::newRow("help, German") << 0 << "de"
                                  << "/help_url/de/"
                                  << " - Online Help"
                                  << "buttonPanelCommon";
    QTest::newRow("guide pop-up, German") << 5 << "de"
                                          << "/qsg_popup_url/de/"
                                          << " - Quick Start Guide"
                                          << "buttonPanelQSG";
}

void tst_Browser::pageByType()
{
    QFETCH(int, type);
    QFETCH(QString, language);
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFETCH(QString, buttons);
    switchTo(language);

    m_browser->display(OnlineContentTypes(type));
    // Exactly one load, of the brand address for the type and language.
    QCOMPARE(engine()->loads, QStringList{url(path)});
    QCOMPARE(m_browser->windowTitle(), "Ozmira" + QCoreApplication::translate("Browser", qPrintable(suffix)));
    QCOMPARE(status(), QCoreApplication::translate("Browser", "Loading..."));
    QCOMPARE(currentPage()->objectName(), QString("statusPage"));
    QCOMPARE(m_browser->findChild<QStackedWidget*>("swButtonPanel")->currentWidget()->objectName(), buttons);
    QVERIFY(m_browser->findChild<QProgressBar*>("pbBrowserProgress")->isVisible());

    // A successful finish switches to the browser page, clears the status and hides the progress
    // bar.
    engine()->finish(true);
    QCOMPARE(currentPage()->objectName(), QString("browserPage"));
    QVERIFY(status().isEmpty());
    QVERIFY(!m_browser->findChild<QProgressBar*>("pbBrowserProgress")->isVisible());
}

// Displaying OnlineNone starts no load and keeps the title and the shown page.
void tst_Browser::noneKeepsThePage()
{
    m_browser->display(OnlineFaq);
    engine()->finish(true);
    const QString title = m_browser->windowTitle();

    m_browser->display(OnlineNone);
    QCOMPARE(engine()->loads.size(), 1);
    QCOMPARE(m_browser->windowTitle(), title);
    QCOMPARE(currentPage()->objectName(), QString("browserPage"));
}

// Percent is done times 100 over total, truncated: 375/1000 gives 37, not 38. A zero total, a
// count above the total and a negative count report 100. The large row expects 75, although
// 1500000000*100 does not fit in a 32-bit int.
void tst_Browser::progress_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("an estimate of 0.375") << 375 << 1000 << 37;
    QTest::newRow("done") << 100 << 100 << 100;
    QTest::newRow("nothing yet") << 0 << 100 << 0;
    QTest::newRow("no total") << 0 << 0 << 100;
    QTest::newRow("more than the total") << 7 << 5 << 100;
    QTest::newRow("negative") << -1 << 5 << 100;
    QTest::newRow("large counts") << 1500000000 << 2000000000 << 75;
}

void tst_Browser::progress()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, percent);
    m_browser->display(OnlineHelp);
    // The spy watches the inner NativeBrowser, so it counts the percent the browser reports as
    // well as the bar's value.
    QSignalSpy reported(m_browser->findChild<NativeBrowser*>("webView"), &NativeBrowser::loadProgress);

    engine()->progress(done, total);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.first().first().toInt(), percent);
    QCOMPARE(m_browser->findChild<QProgressBar*>("pbBrowserProgress")->value(), percent);
}

// address is "https" for the served page, "http" for the same path on the plain port, or a literal
// address; only the "the load fails" row reaches the engine.
void tst_Browser::failure_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loadFails");
    QTest::addColumn<bool>("engineMissing");
    QTest::newRow("no address") << "" << false << false;
    QTest::newRow("the load fails") << "https" << true << false;
    QTest::newRow("plain http") << "http" << false << false;
    QTest::newRow("a local file") << "file:///etc/passwd" << false << false;
    // The engine's module could not be loaded.
    QTest::newRow("no engine") << "https" << false << true;
}

void tst_Browser::failure()
{
    QFETCH(QString, address);
    QFETCH(bool, loadFails);
    QFETCH(bool, engineMissing);
    // With a factory that returns null, no engine is made, even for a valid https address.
    if (engineMissing)
        NativeBrowserImpl::setFactory([](NativeBrowser*) { return nullptr; });
    const QString page = address == "https" ? url("/help_url/")
        : address == "http"                 ? m_service->url(StandInService::Http) + "/help_url/"
                                            : address;
    // Every brand item resolves to this one address for the row.
    I18n::instance()->setBrandText([&](const QString&) { return page; });
    if (address == "http")
        m_service->reply(StandInReply("GET", "/help_url/").body("page"));
    // The http row must log this exact refusal warning; any other text fails the ignore.
    if (address == "http")
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Browser: refused to load " + page));

    m_browser->display(OnlineHelp);
    if (loadFails) {
        QCOMPARE(engine()->loads, QStringList{page});
        engine()->finish(false);
    } else {
        // The engine is made by the first load, if there is one.
        QCOMPARE(engine() ? engine()->loads : QStringList(), QStringList());
    }
    // Every row ends on the same status page with the same text and with no progress bar.
    QCOMPARE(status(), Failure);
    QCOMPARE(currentPage()->objectName(), QString("statusPage"));
    QVERIFY(!m_browser->findChild<QProgressBar*>("pbBrowserProgress")->isVisible());
}

void tst_Browser::stillImageWhileThePanelIsOpen()
{
    m_browser->display(OnlineHelp);
    QApplication::setActiveWindow(m_browser.get());
    engine()->finish(true);
    auto* header = m_browser->findChild<QOZMHamburgerMenuWidget*>("wgtHmbrgrMenu");

    // With the menu open, the live view is replaced by a label showing a still copy of the
    // engine's current image.
    header->showMenu();
    QVERIFY(header->isMenuVisible());
    QCOMPARE(currentPage()->objectName(), QString("browserScreenPage"));
    const QImage still = m_browser->findChild<QLabel*>("webViewScreen")->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(still, engine()->currentPixmap().toImage());

    // A page that finishes loading under the panel stays a still image.
    engine()->click(url("/help_url/more"));
    engine()->finish(true);
    QCOMPARE(currentPage()->objectName(), QString("browserScreenPage"));

    // Escape closes the menu and brings back the live view.
    QTest::keyClick(m_browser.get(), Qt::Key_Escape);
    QVERIFY(!header->isMenuVisible());
    QCOMPARE(currentPage()->objectName(), QString("browserPage"));
}

// Expected counts: the pop-up type emits once even when its page is missing, the guide type emits
// only when its address is the pop-up's, and help never emits.
void tst_Browser::firstGuideShown_data()
{
    QTest::addColumn<int>("type");
    // Where every brand page is; empty: each at its own, served address.
    QTest::addColumn<QString>("everyPage");
    QTest::addColumn<int>("emitted");
    QTest::newRow("pop-up") << 5 << "" << 1;
    QTest::newRow("pop-up whose page is not found") << 5 << "/missing/" << 1;
    QTest::newRow("guide") << 3 << "" << 0;
    QTest::newRow("guide at the pop-up's address") << 3 << "/qsg_popup_url/" << 1;
    QTest::newRow("help") << 0 << "" << 0;
    QTest::newRow("help, no page found anywhere") << 0 << "/missing/" << 0;
}

void tst_Browser::firstGuideShown()
{
    QFETCH(int, type);
    QFETCH(QString, everyPage);
    QFETCH(int, emitted);
    if (!everyPage.isEmpty())
        I18n::instance()->setBrandText([&](const QString&) { return url(everyPage); });
    // The signal name is used exactly as it is declared on Browser.
    QSignalSpy shown(m_browser.get(), &Browser::FirstGuidehown);

    m_browser->display(OnlineContentTypes(type));
    // A page not found is not loaded, and no engine is made for it.
    if (engine())
        engine()->finish(true);
    // Help shows the common panel's Close button; both guide types show the QSG panel's.
    m_browser->findChild<QPushButton*>(type == 0 ? "btnCloseBrowser" : "btnCloseBrowserQSG")->click();
    QVERIFY(!m_browser->isVisible());
    QCOMPARE(shown.count(), emitted);
}

// %1 becomes the service's port. A same-host https link loads in place, http and other hosts go to
// the desktop, and script, file and mail links go nowhere.
void tst_Browser::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("loadedInPlace");
    QTest::addColumn<QString>("opened");

    QTest::newRow("same host") << "https://127.0.0.1:%1/faq_url/x"
                               << "https://127.0.0.1:%1/faq_url/x"
                               << "";
    QTest::newRow("same host, plain http") << "http://127.0.0.1/x"
                                           << ""
                                           << "http://127.0.0.1/x";
    QTest::newRow("another host") << "https://example.net/a?b=c"
                                  << ""
                                  << "https://example.net/a?b=c";
    QTest::newRow("another host, http") << "http://example.net/"
                                        << ""
                                        << "http://example.net/";
    QTest::newRow("script") << "javascript:alert(1)"
                            << ""
                            << "";
    QTest::newRow("a local file") << "file:///etc/passwd"
                                  << ""
                                  << "";
    QTest::newRow("mail") << "mailto:someone@example.net"
                          << ""
                          << "";
}

void tst_Browser::links()
{
    QFETCH(QString, link);
    QFETCH(QString, loadedInPlace);
    QFETCH(QString, opened);
    const QString port = QString::number(m_service->port());
    link.replace("%1", port);
    loadedInPlace.replace("%1", port);
    m_browser->display(OnlineFaq);
    engine()->finish(true);

    engine()->click(link);
    // Lets queued handling of the click run before the loads and opened addresses are read.
    QCoreApplication::processEvents();
    // mid(1) skips the FAQ load made by display.
    QCOMPARE(engine()->loads.mid(1), loadedInPlace.isEmpty() ? QStringList() : QStringList{loadedInPlace});
    QCOMPARE(m_desktop.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(currentPage()->objectName(), QString("browserPage"));
}

void tst_Browser::languageChangeReloads()
{
    m_browser->display(OnlineFaq);
    engine()->finish(true);

    switchTo("de");
    // A language change while the window is shown reloads the page at its German address and
    // returns to the loading status.
    QCOMPARE(engine()->loads, (QStringList{url("/faq_url/"), url("/faq_url/de/")}));
    QCOMPARE(status(), QCoreApplication::translate("Browser", "Loading..."));
    QCOMPARE(currentPage()->objectName(), QString("statusPage"));
    QVERIFY(m_browser->windowTitle().startsWith("Ozmira - "));
    QCOMPARE(m_browser->findChild<QPushButton*>("btnCloseBrowser")->text(),
             QCoreApplication::translate("Browser", "Close"));
}

void tst_Browser::closedWindowLetsTheEngineGo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close") << "btnCloseBrowser";
    QTest::newRow("the window's close button") << "";
    QTest::newRow("hidden by the client") << "hide";
}

// Closed, the window holds no engine; a language change loads nothing then,
// and the next display loads the page in the new language.
void tst_Browser::closedWindowLetsTheEngineGo()
{
    QFETCH(QString, how);
    m_browser->display(OnlineHelp);
    engine()->finish(true);
    // releases counts how often the browser let its engine go; it must stay 0 while the window is
    // shown.
    QCOMPARE(engine()->releases, 0);

    if (how == "hide")
        m_browser->hide();
    else if (how.isEmpty())
        m_browser->close();
    else
        m_browser->findChild<QPushButton*>(how)->click();
    QVERIFY(!m_browser->isVisible());
    QCOMPARE(engine()->releases, 1);

    switchTo("de");
    // While closed, the language change loads nothing; the next display loads the German page.
    QCOMPARE(engine()->loads, QStringList{url("/help_url/")});
    m_browser->display(OnlineHelp);
    QCOMPARE(engine()->loads, (QStringList{url("/help_url/"), url("/help_url/de/")}));
    engine()->finish(true);
    QCOMPARE(currentPage()->objectName(), QString("browserPage"));
}

void tst_Browser::guideButtons()
{
    QSignalSpy help(m_browser.get(), &Browser::helpActivated);
    m_browser->display(OnlineQuickStartGuide);
    m_browser->findChild<QPushButton*>("btnOpenHelp")->click();
    QCOMPARE(help.count(), 1);

    m_browser->findChild<QPushButton*>("btnPrintGuide")->click();
    // Print hands the guide's address to the desktop instead of loading it in the window.
    QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl(url("/qsg_url/"))});
    for (const char* name : {"btnOpenHelp", "btnPrintGuide", "btnCloseBrowserQSG"})
        QVERIFY2(m_browser->findChild<QPushButton*>(name)->width() >= 220, name);

    auto* tip = m_browser->findChild<QCheckBox*>("cbPrvcTipEnableBrowser");
    tip->setChecked(true);
    // The check box writes straight into the client's configuration, for both checked and
    // unchecked.
    QVERIFY(ClientConfig::instanceClient()->isPrvcTipShownOnStartup());
    tip->setChecked(false);
    QVERIFY(!ClientConfig::instanceClient()->isPrvcTipShownOnStartup());
}

void tst_Browser::brandLogo()
{
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    auto* label = m_browser->findChild<QLabel*>("lbLogoImage");
    const QSize builtIn = label->pixmap(Qt::ReturnByValue).size();
    QVERIFY(!builtIn.isEmpty());
    // With no brand logo set, applyBrandInfo keeps the built-in image.
    m_browser->applyBrandInfo();
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), builtIn);

    QVERIFY(coBranding::inst()->logo->setImgData(logo, false));
    m_browser->applyBrandInfo();
    // The label shows the brand logo pixel for pixel once converted back to the logo's format.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(logo.format()), logo);
    // Reverting restores the shared branding's default logo, so later cases still see the built-in
    // image.
    coBranding::inst()->revertBrandItemToDefValue(coBranding::inst()->logo.data());
}

QTEST_MAIN(tst_Browser)
#include "tst_Browser.moc"
