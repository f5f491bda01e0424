// The client's browser window on the real web engine, watched through the
// engine's helper processes among this test's descendants. The engine forks a
// page's processes from zygotes it starts with its first profile and keeps
// until the program ends: a client that never showed a page has none of them,
// and one whose window closed has none of the pages' processes.
// The cases build on each other in their order: the engine of a process starts
// once.
#include "client/i18n/I18n.h"
#include "client/ui/browser/Browser.h"
#include "client/ui/UiFonts.h"
#include "client/ui/UiResources.h"
#include "client/ui/browser/platform/linux/WebEngineBrowserImpl.h"
#include "tests/client/ui/browser/platform/linux/EngineTrust.h"

#include "tests/fakes/StandInService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Loading Chromium under the sanitizers on a busy machine is slow, and so is
// its leaving; this only bounds a hang, it is no timing margin.
constexpr int EngineTimeoutMs = 120000;

QByteArray readProc(int pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent of a process from its stat line, whose second field (the name in
// parentheses) may hold anything.
int parentOf(int pid)
{
    const QByteArray stat = readProc(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

struct EngineProcesses
{
    // Started by this process: the zygotes.
    int zygotes = 0;
    // Started by a zygote: renderers and whatever else a page needs.
    int pages = 0;
};

// The engine's helpers under this process, at any depth.
EngineProcesses engineProcesses()
{
    QHash<int, int> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (number)
            parents.insert(pid, parentOf(pid));
    }
    const int self = getpid();
    EngineProcesses found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        int ancestor = it.value();
        while (ancestor > 1 && ancestor != self)
            ancestor = parents.value(ancestor);
        // The kernel keeps 15 characters of a program's name.
        if (ancestor != self || !readProc(it.key(), "comm").startsWith("QtWebEngineProc"))
            continue;
        if (it.value() == self)
            ++found.zygotes;
        else
            ++found.pages;
    }
    return found;
}

} // namespace

class tst_BrowserEngineProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noHelperWhileNoPageWasShown();
    void pageProcessesGoWhenTheWindowCloses();
    void pageShowsAgainAfterTheEngineWent();

private:
    QString currentPage() const
    {
        return m_browser->findChild<QStackedWidget*>("swBrowserPanel")->currentWidget()->objectName();
    }
    void showHelp();
    // Requests for the help page by the engine, not by the client's check of
    // the address.
    int pageLoads() const;

    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<Browser> m_browser;
};

void tst_BrowserEngineProcesses::initTestCase()
{
    m_service = std::make_unique<StandInService>();
    QVERIFY(m_service->isRunning());
    QVERIFY(EngineTrust::trustStandIn(*m_service));
    m_service->reply(StandInReply("GET", "/help_url/")
                         .header("Content-Type", "text/html")
                         .body("<html><body style=\"background:#2C9B38\">Online Help</body></html>"));
    I18n::instance()->setBrandText([this](const QString& item) { return m_service->url() + "/" + item + "/"; });
    initUiResources();
    UiFonts::install();
    OZDialog::windowTitleShort_ = "Ozmira";
    WebEngineBrowserImpl::install();
}

// The window is built with the client, as the shell does, and sits there
// while the client shows its other windows.
void tst_BrowserEngineProcesses::noHelperWhileNoPageWasShown()
{
    m_browser = std::make_unique<Browser>();
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    const EngineProcesses helpers = engineProcesses();
    QCOMPARE(helpers.zygotes, 0);
    QCOMPARE(helpers.pages, 0);
}

void tst_BrowserEngineProcesses::showHelp()
{
    m_browser->display(OnlineHelp);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QString("browserPage"), EngineTimeoutMs);
}

int tst_BrowserEngineProcesses::pageLoads() const
{
    int loads = 0;
    for (const StandInRequest& request : m_service->requests())
        for (const auto& header : request.headers)
            if (request.path == "/help_url/" && header.first.toLower() == "user-agent"
                && header.second.contains("QtWebEngine"))
                ++loads;
    return loads;
}

void tst_BrowserEngineProcesses::pageProcessesGoWhenTheWindowCloses()
{
    showHelp();
    QVERIFY(engineProcesses().zygotes > 0);
    QVERIFY(engineProcesses().pages > 0);
    m_browser->findChild<QPushButton*>("btnCloseBrowser")->click();
    QTRY_COMPARE_WITH_TIMEOUT(engineProcesses().pages, 0, EngineTimeoutMs);
}

void tst_BrowserEngineProcesses::pageShowsAgainAfterTheEngineWent()
{
    QCOMPARE(pageLoads(), 1);
    showHelp();
    QCOMPARE(pageLoads(), 2);
    QCOMPARE(m_service->violations(), QStringList());
}

int main(int argc, char** argv)
{
    WebEngineBrowserImpl::prepareApplication();
    QApplication app(argc, argv);
    tst_BrowserEngineProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_BrowserEngineProcesses.moc"
