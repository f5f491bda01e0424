// The embedded browser on the real engine, against the stand-in service's https
// port (trusted for this test's engine alone), its http port and its port with
// a self-signed certificate.
#include "client/ui/browser/NativeBrowser.h"
#include "client/ui/UiFonts.h"
#include "client/ui/browser/platform/linux/WebEngineBrowserImpl.h"
#include "tests/client/ui/browser/platform/linux/EngineTrust.h"

#include "tests/fakes/StandInService.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

// Loading Chromium under the sanitizers on a busy machine is slow; this only
// bounds a hang, it is no timing margin.
constexpr int LoadTimeoutMs = 120000;

// Samples every fourth pixel in both directions and returns true as soon as one differs from the
// top-left pixel. On Page, the green (0,0) and the blue at x=200 differ, so it returns true; a
// null image or an unpainted uniform surface gives false.
bool manyColours(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Three 200x150 link boxes cover the 400x300 view: same host at top left, another host at top
// right, and a new window at bottom left. The click points in clickedLinks_data are their centres:
// (100,75), (300,75) and (100,225).
const QByteArray Page =
    "<!doctype html><html><head><title>help</title></head>\n"
    "<body style=\"margin:0\">\n"
    "<a id=\"same\" href=\"/next\" style=\"position:absolute;left:0;top:0;width:200px;height:150px;background:#2C9B38\"></a>\n"
    "<a id=\"other\" href=\"https://example.net/elsewhere\" style=\"position:absolute;left:200px;top:0;width:200px;height:150px;background:#44C3E6\"></a>\n"
    "<a id=\"window\" href=\"https://example.org/new\" target=\"_blank\" style=\"position:absolute;left:0;top:150px;width:200px;height:150px;background:#DBDBDB\"></a>\n"
    "<p style=\"position:absolute;left:210px;top:160px\">Online Help</p>\n"
    "</body></html>\n";

} // namespace

// Runs NativeBrowser on the real engine against the service. Each case gets a new 400x300 window,
// and cleanup requires the service to have seen no violation.
class tst_WebEngineBrowserImpl : public QObject
{
    Q_OBJECT

private slots:
    // The trust must be set before install and before any page, because only an engine that starts
    // afterwards reads it.
    void initTestCase();
    void init();
    void cleanup();
    void loadsATrustedPage();
    void refused_data();
    void refused();
    void clickedLinks_data();
    void clickedLinks();
    void pageLeavingTheHostGoesOutside_data();
    void pageLeavingTheHostGoesOutside();
    void mixedContentIsBlocked();
    void geolocationIsDenied();
    void downloadsSaveNothing();

private:
    // Returns false only when no loadFinished arrives in time; otherwise *ok holds the flag of the
    // last loadFinished.
    bool loadAndWait(const QString& url, bool* ok);
    QWebEngineView* view() const { return m_browser->findChild<QWebEngineView*>(); }

    // m_browser is owned by m_window as its Qt parent and dies with it in cleanup, so the raw
    // pointer is not used after that.
    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<QWidget> m_window;
    NativeBrowser* m_browser = nullptr;
};

void tst_WebEngineBrowserImpl::initTestCase()
{
    m_service = std::make_unique<StandInService>();
    QVERIFY(m_service->isRunning());
    QVERIFY(EngineTrust::trustStandIn(*m_service));
    UiFonts::install();
    WebEngineBrowserImpl::install();
}

void tst_WebEngineBrowserImpl::init()
{
    // The replies are registered again for every case because cleanup resets the service.
    m_service->reply(StandInReply("GET", "/help").body(Page).header("Content-Type", "text/html"));
    m_service->reply(
        StandInReply("GET", "/next").body("<html><body>next</body></html>").header("Content-Type", "text/html"));
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName("Browser");
    m_browser = new NativeBrowser(m_window.get());
    m_browser->setGeometry(0, 0, 400, 300);
    m_window->resize(400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_WebEngineBrowserImpl::cleanup()
{
    // Destroying the window destroys the browser and its engine view before the service's
    // violations are checked and its replies and requests are cleared.
    m_window.reset();
    QCOMPARE(m_service->violations(), QStringList());
    m_service->reset();
}

bool tst_WebEngineBrowserImpl::loadAndWait(const QString& url, bool* ok)
{
    QSignalSpy finished(m_browser, &NativeBrowser::loadFinished);
    m_browser->load(url);
    // On a timeout *ok is left untouched, and callers wrap the call in QVERIFY.
    if (!finished.wait(LoadTimeoutMs))
        return false;
    *ok = finished.last().first().toBool();
    return true;
}

void tst_WebEngineBrowserImpl::loadsATrustedPage()
{
    // One load must give exactly one loadStarted and a last loadProgress of 100.
    QSignalSpy started(m_browser, &NativeBrowser::loadStarted);
    QSignalSpy progress(m_browser, &NativeBrowser::loadProgress);
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/help", &ok));
    QVERIFY(ok);
    QCOMPARE(started.count(), 1);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toInt(), 100);
    QCOMPARE(m_browser->url(), m_service->url() + "/help");
    // Painting can lag loadFinished, so the pixel check is retried until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(manyColours(m_browser->currentPixmap().toImage()), LoadTimeoutMs);
    QCOMPARE(view()->contextMenuPolicy(), Qt::NoContextMenu);
}

void tst_WebEngineBrowserImpl::refused_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("plain http") << int(StandInService::Http);
    QTest::newRow("untrusted certificate") << int(StandInService::SelfSigned);
    QTest::newRow("expired certificate") << int(StandInService::Expired);
}

// Each row targets a port the browser must not accept: plain http, or https with a certificate the
// engine has not been told to trust.
void tst_WebEngineBrowserImpl::refused()
{
    QFETCH(int, port);
    const auto which = StandInService::Port(port);
    m_service->reply(StandInReply("GET", "/help").body(Page).header("Content-Type", "text/html"));
    QSignalSpy finished(m_browser, &NativeBrowser::loadFinished);

    m_browser->load(m_service->url(which) + "/help");
    if (which == StandInService::Http) {
        // Refused before anything goes out: whether the engine reports the
        // aborted load or not, nothing is shown and nothing is asked.
        m_browser->loadBlank();
        QVERIFY(finished.wait(LoadTimeoutMs));
        QCOMPARE(m_browser->url(), QString("about:blank"));
        QCOMPARE(m_service->connections(which), 0);
    } else {
        QVERIFY(finished.wait(LoadTimeoutMs));
        QCOMPARE(finished.last().first().toBool(), false);
        // For the certificate rows a connection is made, because the engine must reach the port to
        // see its certificate, yet the load reports failure.
        QVERIFY(m_service->connections(which) > 0);
    }
    // Any request that did arrive came through the trusted https port.
    for (const StandInRequest& request : m_service->requests())
        QVERIFY2(request.port == "https", qPrintable(request.port));
}

void tst_WebEngineBrowserImpl::clickedLinks_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<QString>("external");
    QTest::newRow("same host") << QPoint(100, 75) << "/next"
                               << "";
    QTest::newRow("another host") << QPoint(300, 75) << ""
                                  << "https://example.net/elsewhere";
    QTest::newRow("a new window") << QPoint(100, 225) << ""
                                  << "https://example.org/new";
}

// Clicks go to the view's focus proxy, the widget that receives the engine's mouse input.
void tst_WebEngineBrowserImpl::clickedLinks()
{
    QFETCH(QPoint, where);
    QFETCH(QString, inPlace);
    QFETCH(QString, external);
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/help", &ok));
    QVERIFY(ok);
    QTRY_VERIFY_WITH_TIMEOUT(manyColours(m_browser->currentPixmap().toImage()), LoadTimeoutMs);
    QSignalSpy elsewhere(m_browser, &NativeBrowser::externalNavigate);
    QSignalSpy finished(m_browser, &NativeBrowser::loadFinished);

    QWidget* surface = view()->focusProxy();
    QTest::mouseClick(surface, Qt::LeftButton, {}, where);
    // A same-host link loads in the window with no externalNavigate; any other link emits
    // externalNavigate with the exact address while the window stays on /help.
    if (!inPlace.isEmpty()) {
        QVERIFY(finished.wait(LoadTimeoutMs));
        QCOMPARE(m_browser->url(), m_service->url() + inPlace);
        QVERIFY(elsewhere.isEmpty());
    } else {
        QVERIFY(elsewhere.wait(LoadTimeoutMs));
        QCOMPARE(elsewhere.first().first().toString(), external);
        QCOMPARE(m_browser->url(), m_service->url() + "/help");
    }
}

void tst_WebEngineBrowserImpl::pageLeavingTheHostGoesOutside_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("refresh") << QByteArray("<meta http-equiv=\"refresh\" content=\"0;url={target}\">");
    QTest::newRow("script") << QByteArray("<script>window.location.href = '{target}';</script>");
}

// Another host under the same look: what a page navigates to by itself outside
// the host it was loaded from opens in the user's browser, never in the window.
void tst_WebEngineBrowserImpl::pageLeavingTheHostGoesOutside()
{
    QFETCH(QByteArray, head);
    // The port is the same as the loaded page's, but the host name differs from the one in
    // m_service->url(), so by name the target is another host.
    const QByteArray target = "https://localhost:" + QByteArray::number(m_service->port()) + "/next";
    m_service->reply(StandInReply("GET", "/leave")
                         .body("<html><head>" + head.replace("{target}", target) + "</head><body>x</body></html>")
                         .header("Content-Type", "text/html"));
    QSignalSpy elsewhere(m_browser, &NativeBrowser::externalNavigate);
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/leave", &ok));
    // The page may leave during loadAndWait itself, so a signal that was already caught counts as
    // well as one waited for.
    QVERIFY(elsewhere.wait(LoadTimeoutMs) || !elsewhere.isEmpty());
    QCOMPARE(elsewhere.first().first().toString(), QString::fromLatin1(target));
    QCOMPARE(m_browser->url(), m_service->url() + "/leave");
    // No request for /next proves the navigation never ran inside the engine.
    for (const StandInRequest& request : m_service->requests())
        QVERIFY2(request.path != "/next", request.target.constData());
}

// An https page does not load parts of itself in clear.
void tst_WebEngineBrowserImpl::mixedContentIsBlocked()
{
    // The page refers to the plain-http port for an image, a script and a frame.
    const QByteArray http = m_service->url(StandInService::Http).toUtf8();
    m_service->reply(StandInReply("GET", "/mixed")
                         .body("<html><body><img src=\"" + http + "/pixel.png\"><script src=\"" + http
                               + "/s.js\"></script><iframe src=\"" + http + "/frame\"></iframe></body></html>")
                         .header("Content-Type", "text/html"));
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/mixed", &ok));
    QVERIFY(ok);
    // A request sent late would still be counted by the next load's end.
    QVERIFY(loadAndWait(m_service->url() + "/next", &ok));
    // The loads of /mixed and /next both completed, and no request reached the http port.
    QCOMPARE(m_service->connections(StandInService::Http), 0);
}

void tst_WebEngineBrowserImpl::geolocationIsDenied()
{
    m_service->reply(StandInReply("GET", "/where")
                         .header("Content-Type", "text/html")
                         .body("<html><body><script>navigator.geolocation.getCurrentPosition("
                               "function() { document.title = 'granted'; },"
                               "function(e) { document.title = 'denied ' + e.code; });</script></body></html>"));
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/where", &ok));
    QVERIFY(ok);
    // The page writes the error code into its title; code 1 is the geolocation API's
    // permission-denied code.
    QTRY_COMPARE_WITH_TIMEOUT(view()->page()->title(), QString("denied 1"), LoadTimeoutMs);
}

// The response is marked as an attachment, so the engine asks the profile about a download instead
// of showing a page.
void tst_WebEngineBrowserImpl::downloadsSaveNothing()
{
    m_service->reply(StandInReply("GET", "/guide.pdf")
                         .header("Content-Type", "application/octet-stream")
                         .header("Content-Disposition", "attachment; filename=guide.pdf")
                         .body("%PDF-1.4 not really"));
    // Needed so QSignalSpy can store the download item pointer carried by downloadRequested.
    qRegisterMetaType<QWebEngineDownloadItem*>();
    // The engine's profile is there once a page is.
    bool ok = false;
    QVERIFY(loadAndWait(m_service->url() + "/help", &ok));
    QSignalSpy asked(view()->page()->profile(), &QWebEngineProfile::downloadRequested);
    m_browser->load(m_service->url() + "/guide.pdf");
    QVERIFY(asked.wait(LoadTimeoutMs));
    auto* download = asked.first().first().value<QWebEngineDownloadItem*>();
    // The request has already been cancelled by the time the spy sees it, and no file exists at
    // the path the item names.
    QCOMPARE(download->state(), QWebEngineDownloadItem::DownloadCancelled);
    QVERIFY(!QFile::exists(download->downloadDirectory() + "/" + download->downloadFileName()));
}

int main(int argc, char** argv)
{
    // prepareApplication runs before QApplication is constructed, as in the other engine test.
    WebEngineBrowserImpl::prepareApplication();
    QApplication app(argc, argv);
    tst_WebEngineBrowserImpl test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WebEngineBrowserImpl.moc"
