// Every dialog of the client, shown on a private X server, with Escape, Return
// and keypad Enter typed into whatever has the keyboard: none of them closes.
#include "client/ui/status/platform/fake/CountingWarningSound.h"
#include "client/ui/status/platform/fake/ScriptedWifiNameProbe.h"
#include "tests/client/api/CommandBench.h"
#include "tests/client/ui/ScriptedBrowserImpl.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/client/ui/UsageReply.h"

#include "client/api/Folders.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/UsageCommand.h"
#include "client/app/Welcome.h"
#include "client/diagnostics/ConnectivityTestReportDlg.h"
#include "client/diagnostics/EnablingWiFiDlg.h"
#include "client/diagnostics/SendReport.h"
#include "client/link/NetworkCtlClient.h"
#include "client/ui/About.h"
#include "client/ui/account/Account.h"
#include "client/ui/browser/Browser.h"
#include "client/ui/account/ChangePassword.h"
#include "client/ui/help/MainHelp.h"
#include "client/ui/settings/Settings.h"
#include "client/ui/SplashDlg.h"
#include "client/ui/status/Status.h"
#include "client/ui/UpdateNotify.h"
#include "client/ui/usage/Usage.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Builds a dialog and brings it up the way the client does.
using Shown = std::function<OZDialog*()>;

// The usage window asks the stand-in service for its sessions.
struct UsageService
{
    // The account member is initialised before this body runs, so fillAccount has an object to
    // fill.
    UsageService()
    {
        CommandBench::fillAccount(*account);
        // Answers the usage request with a reply built from two empty lists.
        bench.reply("GET", "/mobile/licMobile", "usage", UsageReply::children({}, {}));
    }
    CommandBench bench;
    QSharedPointer<ClientAuthData> account = QSharedPointer<ClientAuthData>::create();
};

// The usage pointer is read only by the "Usage" lambda, when it runs; staysOpen_data calls this
// with none, just for the keys.
QMap<QString, Shown> dialogs(UsageService* usage = nullptr)
{
    return {
        {"About",
         [] {
             auto* d = new About;
             d->display();
             return d;
         }},
        {"Account",
         [] {
             auto* d = new Account;
             d->display();
             return d;
         }},
        {"Browser",
         [] {
             auto* d = new Browser;
             d->display();
             return d;
         }},
        {"ChangePassword",
         [] {
             auto* d = new ChangePassword;
             d->display();
             return d;
         }},
        {"ConnectivityTestReportDlg",
         [] {
             auto* d = new ConnectivityTestReportDlg;
             auto results = std::make_shared<TestResultsContainer>();
             results->wifiAdapterPresent = true;
             d->setResults(results, VpnServer());
             d->display();
             return d;
         }},
        {"EnablingWiFiDlg",
         [] {
             auto* d = new EnablingWiFiDlg;
             d->display();
             return d;
         }},
        {"MainHelp",
         [] {
             auto* d = new MainHelp;
             d->display();
             return d;
         }},
        {"SendReport",
         [] {
             auto* d = new SendReport;
             // This dialog is brought up through send() rather than display().
             d->send("report");
             return d;
         }},
        {"Settings",
         [] {
             auto* d = new Settings;
             d->display();
             return d;
         }},
        {"SplashDlg",
         [] {
             auto* d = new SplashDlg(true, true, nullptr);
             d->display("Performing Connectivity Test", "Checking the network.");
             return d;
         }},
        {"Status",
         [] {
             auto* d = new Status(nullptr, std::make_unique<ScriptedWifiNameProbe>(),
                                  std::make_unique<CountingWarningSound>());
             d->displayByManualClick();
             return d;
         }},
        {"UpdateNotify",
         [] {
             auto* d = new UpdateNotify("Faster connections.", "https://example.invalid/ozm.pkg", 5400);
             d->display();
             return d;
         }},
        {"Usage",
         [usage] {
             auto* d = new Usage;
             // The HTTP access points at the bench's own service URL, so the request stays local.
             d->init(QSharedPointer<HttpAccess>::create(usage->bench.service->url()), usage->account);
             d->display();
             // Done asking before the window goes, which would cut the request.
             QSignalSpy done(d->findChild<UsageCommand*>(), &HttpCommand::completed);
             // The wait's result is not checked, so after ten seconds without a completion the
             // dialog is still returned and tested.
             done.wait(10000);
             return d;
         }},
        {"Welcome",
         [] {
             auto* d = new Welcome;
             // The opening steps run in this order before the screen is chosen and the window
             // shown.
             d->startInitialOpening();
             d->finishInitialOpening();
             d->showScreen(Welcome::ScreenDisconnected, {});
             d->display();
             return d;
         }},
    };
}

} // namespace

class tst_DialogKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTestKit::prepare();
        ScriptedBrowserImpl::install();
        QVERIFY(m_data.isValid());
        // One service serves every row, so its bench and account outlive each dialog.
        m_usage = std::make_unique<UsageService>();
        Folders::setAppDataFolder(m_data.path());
        NetworkCtlClient::initDetachedInstance(nullptr);
    }
    void cleanupTestCase()
    {
        // Teardown runs in reverse of setup: the usage service goes first, then the network client
        // instance.
        m_usage.reset();
        NetworkCtlClient::dropInstance();
    }

    void staysOpen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Each entry is a row-name suffix, a key and its modifiers; keypad Enter carries
        // KeypadModifier the way a real keypad sends it.
        const QList<std::tuple<const char*, int, int>> keys{
            {"Escape", Qt::Key_Escape, Qt::NoModifier},
            {"Return", Qt::Key_Return, Qt::NoModifier},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        };
        // QMap keys come out sorted, and 14 dialogs times 3 keys give 42 rows.
        for (const QString& dialog : dialogs().keys())
            for (const auto& [name, key, modifiers] : keys)
                QTest::newRow(qPrintable(dialog + ' ' + name)) << dialog << key << modifiers;
    }

    void staysOpen()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        QPointer<OZDialog> shown = dialogs(m_usage.get()).value(dialog)();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // Catches a done() or reject() even when the window is still visible afterwards.
        QSignalSpy finished(shown.data(), &QDialog::finished);
        // Where the keyboard is once the window is active; no window manager here makes it so.
        QWidget* target = shown->focusWidget() ? shown->focusWidget() : shown.data();
        // The name is taken before the key, since the target may be gone once the key is handled.
        const QString targetName = target->objectName();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Delivers events posted while the key was handled before visibility is judged.
        QCoreApplication::sendPostedEvents();
        QVERIFY2(shown && shown->isVisible(), qPrintable(dialog + " closed; the key went to " + targetName));
        QCOMPARE(finished.count(), 0);
        // Reached only while the dialog still exists, because a failed QVERIFY above returns
        // first.
        delete shown.data();
    }

private:
    QTemporaryDir m_data;
    std::unique_ptr<UsageService> m_usage;
};

QTEST_MAIN(tst_DialogKeys)
#include "tst_DialogKeys.moc"
