// The updater against the stand-in service: the check and its repeats, the
// offer, and the download of the package to its hand-over to the desktop,
// where a recording installer stands in for the package installer and the real
// xdg-open finds it. The cases about the updater's minutes scale them down; the
// others keep them whole, so that no busy moment runs into one.
#include "tests/client/api/ApiTestKit.h"

#include "client/api/ClientTimeScale.h"
#include "client/api/Config.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/http/HttpAccess.h"
#include "client/api/http/HttpCommand.h"
#include "client/api/http/HttpResponse.h"
#include "client/app/AppUpdater.h"
#include "client/i18n/I18n.h"
#include "client/ui/UiResources.h"
#include "client/ui/UpdateNotify.h"
#include "shared/OzmVersion.h"
#include "tests/fakes/StandInService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(StandInReply)

namespace {

// The minute between checks and the minute without a byte become 3 s.
constexpr double Scale = 0.05;
// 60000 ms times 0.05 gives 3000 ms. The error cases of download add this to their wait so that a
// scaled minute without a byte still fits.
constexpr int ScaledMinuteMs = int(60000 * Scale);
// Coarse timers may fire up to 5 % early.
constexpr double EarlyTolerance = 0.9;
// The upper bound for every wait in these cases: for a signal, a window, a file to appear or an
// outside tool to finish.
constexpr int WaitMs = 30000;

const QString PackagePath = QStringLiteral("/pkg/ozm.deb");
// Redirects, with a page of its own, to the package.
const QString MovedPath = QStringLiteral("/pkg/moved");
// A successful check that names no package location, which the updater logs as no update (see
// noUpdate).
const QByteArray NoUpdate = "<result><status>success</status></result>";
// The type the recording installer's desktop entry claims, and that xdg-mime makes it the default
// for.
const char* const PackageType = "application/vnd.debian.binary-package";

// What the desktop's type detection takes for a Debian package, then size bytes.
QByteArray package(int size, char fill)
{
    // If size is no larger than this header, the loop adds nothing and the header is returned
    // whole.
    QByteArray bytes = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
    // Each fill cycles through seven consecutive characters, so 'a' gives "abcdefg" repeated.
    // Packages built with different fills or sizes therefore differ, which lets
    // cutTransferRetriedIntoAFreshFile tell the two attempts apart.
    for (int i = 0; bytes.size() < size; ++i)
        bytes += char(fill + i % 7);
    return bytes;
}

// Returns an empty string on success and otherwise the program name with its standard error, so a
// QCOMPARE against QString() shows why a tool failed. A tool that does not start or times out also
// fails here.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(WaitMs) || tool.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(tool.readAllStandardError());
    return QString();
}

} // namespace

// Each private slot runs as one case; QtTest calls init before and cleanup after every case, and
// the two TestCase slots once around all of them.
class tst_AppUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noUpdate();
    void failedChecksWaitLongerEachTime();
    void download_data();
    void download();
    void cutTransferRetriedIntoAFreshFile();
    void nextStartRemovesFlagAndPackage();
    void cancelEndsTheTransfer();
    void closingTheNoticeEndsTheTransfer_data();
    void closingTheNoticeEndsTheTransfer();
    void percent_data();
    void percent();

private:
    // A desktop whose installer for Debian packages copies what it is given.
    void installRecordingInstaller();
    // Makes the service answer the update check with a package at location, starts the updater and
    // waits for the notice to show.
    void offerUpdateAt(const QString& location);
    // The offered dialog once it shows; null when none comes.
    UpdateNotify* offer() const;
    // The same button starts a download, cancels a running one and starts again;
    // cancelEndsTheTransfer presses it three times.
    void pressUpdateButton();
    // Hidden files are listed too, so a partial file counts as kept as well.
    QStringList keptPackages() const;
    // Where the recording installer leaves its copy of the package it was handed.
    QString handedOver() const { return desktop.filePath(QStringLiteral("handed-over")); }

    // Holds the XDG folders, the installer script and the files it writes, for the whole run.
    QTemporaryDir desktop;
    // Created once in initTestCase and shared by all cases; init resets it before each one.
    std::unique_ptr<StandInService> service;
    QSharedPointer<HttpAccess> access;
    QSharedPointer<ClientAuthData> account;
    // Rebuilt for every case in init and destroyed first in cleanup.
    std::unique_ptr<AppUpdater> updater;
};

void tst_AppUpdater::initTestCase()
{
    initUiResources();
    // xdg-open picks its way of opening from these session variables; with all of them unset it
    // does not follow the machine's real desktop.
    for (const char* session :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(session);
    // Points the data, config and cache lookups into the temporary folder, so the MIME defaults
    // and desktop entry written below are the ones found.
    qputenv("XDG_DATA_HOME", QFile::encodeName(desktop.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(desktop.filePath("cache")));
    // Should xdg-open not find the installer, it must not open a web browser either.
    qputenv("BROWSER", "/bin/false");
    // Installed before the service and updater exist, so every case finds the installer already
    // registered.
    installRecordingInstaller();
    service = std::make_unique<StandInService>();
    QVERIFY(service->isRunning());
    // The service's default URL; download_data uses the same one as the https location.
    access.reset(new HttpAccess(service->url()));
    account.reset(new ClientAuthData);
}

void tst_AppUpdater::installRecordingInstaller()
{
    // Desktop entries are looked up in the applications folder under XDG_DATA_HOME.
    const QString applications = desktop.filePath("data/applications");
    // The path is recorded before the copy appears, so a test that has seen the
    // copy finds its path too.
    writeScript(desktop.filePath("installer"),
                "echo \"$1\" >> '" + QFile::encodeName(desktop.filePath("handed-over.paths")) + "' && /bin/cp \"$1\" '"
                    + QFile::encodeName(handedOver()) + ".part' && /bin/mv '" + QFile::encodeName(handedOver())
                    + ".part' '" + QFile::encodeName(handedOver()) + "'\n");
    // With %f the installer receives a single local file path. The MimeType line ties the entry to
    // the package type, and NoDisplay keeps it out of menus.
    writeFile(applications + "/ozm-test-installer.desktop",
              "[Desktop Entry]\nType=Application\nName=Recording package installer\nExec="
                  + QFile::encodeName(desktop.filePath("installer")) + " %f\nMimeType=" + PackageType
                  + ";\nNoDisplay=true\n");
    // The entry is validated, the MIME cache of the folder is rebuilt, and the entry is made the
    // default for the package type. The three must run in this order.
    QCOMPARE(runTool("desktop-file-validate", {applications + "/ozm-test-installer.desktop"}), QString());
    QCOMPARE(runTool("update-desktop-database", {applications}), QString());
    QCOMPARE(runTool("xdg-mime", {"default", "ozm-test-installer.desktop", PackageType}), QString());
}

void tst_AppUpdater::init()
{
    // Gives each case a fresh service state.
    service->reset();
    // Constructing an updater already clears a leftover flag and package (see
    // nextStartRemovesFlagAndPackage), so construction runs before init.
    updater = std::make_unique<AppUpdater>();
    updater->init(access, account);
}

void tst_AppUpdater::cleanup()
{
    // The updater goes first, so its transfers end before windows are deleted and the counters
    // below are read.
    updater.reset();
    // Time scaling set by a case must not leak into the next one.
    ClientTimeScale::setForTests(1.0);
    // qobject_cast yields null for other windows, and deleting null does nothing. Without this,
    // offer() in the next case could find a stale notice.
    for (QWidget* window : QApplication::topLevelWidgets())
        delete qobject_cast<UpdateNotify*>(window);
    // Any protocol violation the service recorded during the case fails it here.
    QCOMPARE(service->violations(), QStringList());
    // Waits until no HttpResponse is left in flight.
    QTRY_COMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    // Removes the case's installer copy, flag and package folder, so the next case starts with
    // none of them.
    QFile::remove(handedOver());
    QFile::remove(AppUpdater::updatingFlagPath());
    QDir(AppUpdater::packageFolder()).removeRecursively();
}

void tst_AppUpdater::cleanupTestCase()
{
    Config::drop();
}

void tst_AppUpdater::offerUpdateAt(const QString& location)
{
    // The location is HTML-escaped so that characters such as & in a URL keep the XML well formed.
    service->reply(StandInReply("GET", HttpCommand::MobilePath)
                       .act("update")
                       .xml("<result><status>success</status><url>" + location.toHtmlEscaped().toUtf8()
                            + "</url><version>5400</version><description>Faster.</description></result>"));
    updater->start();
    // The notice may exist before it is shown, so visibility is checked as well.
    QTRY_VERIFY_WITH_TIMEOUT(offer() && offer()->isVisible(), WaitMs);
}

UpdateNotify* tst_AppUpdater::offer() const
{
    // Returns the first notice among the top-level windows. Since cleanup deletes notices, only
    // the current case's notice can be found.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<UpdateNotify*>(window))
            return notice;
    return nullptr;
}

void tst_AppUpdater::pressUpdateButton()
{
    QPushButton* button = offer()->findChild<QPushButton*>("btnUpdate");
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList tst_AppUpdater::keptPackages() const
{
    return QDir(AppUpdater::packageFolder()).entryList(QDir::Files | QDir::Hidden);
}

void tst_AppUpdater::noUpdate()
{
    service->reply(StandInReply("GET", HttpCommand::MobilePath).act("update").xml(NoUpdate));
    // The spy and the capture are set up before start, so a quick answer is not missed.
    QSignalSpy finished(updater.get(), &AppUpdater::finished);
    const MessageCapture log;
    updater->start();
    QVERIFY(finished.wait(WaitMs));
    QVERIFY(log.messages().contains("Update check: no update"));
    QVERIFY(!offer());
    // value(0) yields a default request when none was made, so the checks below fail rather than
    // crash.
    const StandInRequest check = service->requests().value(0);
    QVERIFY2(check.rawQuery().contains("&locale=en_EN&os=linux&"), check.rawQuery().constData());
    // The build number must be the last query parameter.
    QVERIFY2(check.rawQuery().endsWith("&version=" + QByteArray::number(OZM_BUILD_NUMBER)),
             check.rawQuery().constData());
}

// A reply that is no XML document fails the check without the command's own
// retries; the updater asks again a minute later, then after waits that double
// up to ten minutes, and stops at the first answer.
void tst_AppUpdater::failedChecksWaitLongerEachTime()
{
    // Each minute a tenth of a second: the six waits take some 4 s.
    constexpr double FastScale = 0.00167;
    // A minute becomes about 100 ms here (60000 × 0.00167).
    ClientTimeScale::setForTests(FastScale);
    service->reply(StandInReply("GET", HttpCommand::MobilePath).act("update").xml(NoUpdate));
    // The test expects these six counted failures to answer first and the earlier success to
    // answer the seventh check.
    service->reply(StandInReply("GET", HttpCommand::MobilePath).act("update").body("no document").times(6));
    QSignalSpy finished(updater.get(), &AppUpdater::finished);
    const MessageCapture log;
    QElapsedTimer clock;
    clock.start();
    updater->start();
    QVERIFY(finished.wait(WaitMs));
    QStringList waits = log.messages().filter(QStringLiteral("Update check: asking again in"));
    waits.replaceInStrings(QStringLiteral("Update check: asking again in "), QString());
    // The wait doubles from 60 s to 480 s; the next doubling, 960 s, is capped at 600 s, as is the
    // one after.
    QCOMPARE(waits, (QStringList{"60 s", "120 s", "240 s", "480 s", "600 s", "600 s"}));
    // The waits sum to 2,100,000 ms, about 3507 ms once scaled; with the tolerance at least about
    // 3156 ms must have passed.
    const int scaledWaitsMs = ClientTimeScale::scaled(60000 + 120000 + 240000 + 480000 + 600000 + 600000);
    QVERIFY(clock.elapsed() >= qint64(scaledWaitsMs * EarlyTolerance));
    QCOMPARE(service->requests().size(), 7);
    // One more scaled retry period plus 500 ms with no eighth request shows that checking stopped
    // after the answer.
    QTest::qWait(ClientTimeScale::scaled(AppUpdater::CheckRetryMs) + 500);
    QCOMPARE(service->requests().size(), 7);
    QCOMPARE(finished.count(), 1);
}

void tst_AppUpdater::download_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<StandInReply>("reply");
    // Empty for a package that is handed over.
    QTest::addColumn<QString>("error");

    // The default service URL; StandInService::Http names the plain-http one.
    const QString https = service->url() + PackagePath;
    const StandInReply reply("GET", PackagePath);
    const QByteArray good = package(200000, 'a');
    const QString timedOut = I18n::localizeNetworkReplyError(QNetworkReply::TimeoutError);
    const QString closedEarly = I18n::localizeNetworkReplyError(QNetworkReply::RemoteHostClosedError);

    QTest::newRow("good package") << https << StandInReply(reply).body(good) << QString();
    QTest::newRow("redirect to https") << service->url() + MovedPath << StandInReply(reply).body(good) << QString();
    QTest::newRow("http location") << service->url(StandInService::Http) + PackagePath << StandInReply(reply).body(good)
                                   << "Failed to get update location";
    QTest::newRow("redirect to http") << https
                                      << StandInReply(reply).redirect(
                                             (service->url(StandInService::Http) + PackagePath).toUtf8())
                                      << I18n::localizeNetworkReplyError(QNetworkReply::InsecureRedirectError);
    QTest::newRow("not found") << https << StandInReply(reply).status(404).body("no such package")
                               << I18n::localizeNetworkReplyError(QNetworkReply::ContentNotFoundError);
    // The timeout rows give the same error whether no header arrives or the transfer stalls after
    // 65536 bytes.
    QTest::newRow("no head") << https << StandInReply(reply).stall() << timedOut;
    QTest::newRow("stalled transfer") << https << StandInReply(reply).body(good).stallAfter(65536) << timedOut;
    QTest::newRow("cut transfer") << https << StandInReply(reply).body(good).resetAfter(65536) << closedEarly;
    // A body shorter than its announced length counts as a closed connection, as a reset does.
    QTest::newRow("shorter than announced") << https << StandInReply(reply).body(good).closeEarly() << closedEarly;
}

void tst_AppUpdater::download()
{
    QFETCH(QString, location);
    QFETCH(StandInReply, reply);
    QFETCH(QString, error);
    // Only a transfer meant to time out waits out the minute without a byte.
    if (error == I18n::localizeNetworkReplyError(QNetworkReply::TimeoutError))
        ClientTimeScale::setForTests(Scale);
    // Queued in every row, but only the redirect row requests it.
    service->reply(StandInReply("GET", MovedPath)
                       .redirect((service->url() + PackagePath).toUtf8())
                       .body("<html><body>Moved to the package</body></html>"));
    service->reply(reply);
    offerUpdateAt(location);
    QSignalSpy errors(updater.get(), &AppUpdater::updateError);
    QSignalSpy finished(updater.get(), &AppUpdater::updateFinished);
    QSignalSpy progress(updater.get(), &AppUpdater::updateProgress);
    pressUpdateButton();

    if (!error.isEmpty()) {
        // 30000 + 3000 ms, so the scaled minute without a byte fits within the wait.
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, WaitMs + ScaledMinuteMs);
        QCOMPARE(errors.first().first().toString(), error);
        QCOMPARE(finished.count(), 0);
        // Nothing is kept, nothing handed over, no flag.
        QCOMPARE(keptPackages(), QStringList());
        QVERIFY(!QFile::exists(AppUpdater::updatingFlagPath()));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(progress.last(), QVariantList({"Installing update", 100}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(handedOver()), WaitMs);
        QCOMPARE(contentOf(handedOver()), package(200000, 'a'));
        const QStringList kept = keptPackages();
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().endsWith(".deb"), qPrintable(kept.first()));
        // The installer was given the kept file in the package folder. encodeName matches the
        // bytes the script wrote.
        QCOMPARE(contentOf(desktop.filePath("handed-over.paths")).trimmed(),
                 QFile::encodeName(AppUpdater::packageFolder() + '/' + kept.first()));
        QVERIFY(QFile::exists(AppUpdater::updatingFlagPath()));
        // cleanup does not remove this file, so each successful row removes it itself and the next
        // row sees only its own line.
        QFile::remove(desktop.filePath("handed-over.paths"));
    }
    QCOMPARE(service->connections(StandInService::Http), 0);
}

// The retry gets a shorter package: had the file of the first attempt been
// reused, its tail would still be there.
void tst_AppUpdater::cutTransferRetriedIntoAFreshFile()
{
    const QByteArray shorter = package(50000, 'k');
    service->reply(StandInReply("GET", PackagePath).body(shorter));
    // The cut reply answers the first attempt, 150000 bytes into 200000; the retry gets the
    // 50000-byte package.
    service->reply(StandInReply("GET", PackagePath).body(package(200000, 'a')).resetAfter(150000).times(1));
    offerUpdateAt(service->url() + PackagePath);
    QSignalSpy errors(updater.get(), &AppUpdater::updateError);
    QSignalSpy finished(updater.get(), &AppUpdater::updateFinished);
    pressUpdateButton();
    QVERIFY(errors.wait(WaitMs));
    // The cut attempt's file is already gone before the retry.
    QCOMPARE(keptPackages(), QStringList());

    pressUpdateButton();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(handedOver()), WaitMs);
    // A reused file would still hold the first attempt's bytes beyond 50000.
    QCOMPARE(contentOf(handedOver()), shorter);
    QCOMPARE(errors.count(), 1);
}

void tst_AppUpdater::nextStartRemovesFlagAndPackage()
{
    service->reply(StandInReply("GET", PackagePath).body(package(20000, 'p')));
    offerUpdateAt(service->url() + PackagePath);
    QSignalSpy finished(updater.get(), &AppUpdater::updateFinished);
    pressUpdateButton();
    QVERIFY(finished.wait(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(handedOver()), WaitMs);
    QCOMPARE(keptPackages().size(), 1);
    QVERIFY(QFile::exists(AppUpdater::updatingFlagPath()));
    // The installer may read the package after the client has quit.
    updater.reset();
    QCOMPARE(keptPackages().size(), 1);

    const MessageCapture log;
    // init is not called; construction alone removes the flag and the package.
    updater = std::make_unique<AppUpdater>();
    QVERIFY(!QFile::exists(AppUpdater::updatingFlagPath()));
    QCOMPARE(keptPackages(), QStringList());
    QVERIFY(log.messages().contains("Removing update flag " + AppUpdater::updatingFlagPath()));
}

void tst_AppUpdater::cancelEndsTheTransfer()
{
    const QByteArray good = package(30000, 'g');
    service->reply(StandInReply("GET", PackagePath).body(good));
    // A slow reply used once, so the later attempt gets the good package.
    service->reply(StandInReply("GET", PackagePath).body(package(200000, 'a')).drip(1000, 100).times(1));
    offerUpdateAt(service->url() + PackagePath);
    QSignalSpy progress(updater.get(), &AppUpdater::updateProgress);
    pressUpdateButton();
    // Waits until some bytes have come in, so the press below cancels a running transfer.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).toInt() > 0, WaitMs);
    pressUpdateButton();
    // Checked at once, with no waiting: cancelling ends the transfer, its manager and the partial
    // file within the click.
    QCOMPARE(updater->findChildren<QNetworkAccessManager*>(), QList<QNetworkAccessManager*>());
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    QCOMPARE(keptPackages(), QStringList());

    QSignalSpy finished(updater.get(), &AppUpdater::updateFinished);
    pressUpdateButton();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(handedOver()), WaitMs);
    QCOMPARE(contentOf(handedOver()), good);
    // Three requests: the check, the cancelled download and the second download.
    QCOMPARE(service->requests().size(), 3);
}

void tst_AppUpdater::closingTheNoticeEndsTheTransfer_data()
{
    QTest::addColumn<bool>("declined");
    QTest::newRow("closed") << false;
    QTest::newRow("declined") << true;
}

// The notice closed, or declined with its Cancel, while the package comes in:
// the transfer ends, its partial file goes, and no installer gets anything.
void tst_AppUpdater::closingTheNoticeEndsTheTransfer()
{
    QFETCH(bool, declined);
    service->reply(StandInReply("GET", PackagePath).body(package(200000, 'a')).drip(1000, 100));
    offerUpdateAt(service->url() + PackagePath);
    QSignalSpy progress(updater.get(), &AppUpdater::updateProgress);
    QSignalSpy finished(updater.get(), &AppUpdater::finished);
    pressUpdateButton();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).toInt() > 0, WaitMs);
    // During the transfer the only kept file is the partial one.
    QCOMPARE(keptPackages().size(), 1);
    if (declined)
        QTest::mouseClick(offer()->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    else
        offer()->close();
    // finished has already been emitted when the click or close returns.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(HttpResponse::current_unfinished_responses.loadAcquire(), 0);
    QCOMPARE(updater->findChildren<QNetworkAccessManager*>(), QList<QNetworkAccessManager*>());
    QCOMPARE(keptPackages(), QStringList());
    QVERIFY(!QFile::exists(handedOver()));
    QVERIFY(!QFile::exists(AppUpdater::updatingFlagPath()));
}

void tst_AppUpdater::percent_data()
{
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << qint64(512) << qint64(1024) << 50;
    // Both values exceed a 32-bit int, so the percentage must be computed without 32-bit overflow.
    QTest::newRow("beyond 32 bits") << qint64(3000000000) << qint64(6000000000) << 50;
    // A total of zero or less means the length is unknown, and 0 % is reported.
    QTest::newRow("total unknown, zero") << qint64(4096) << qint64(0) << 0;
    QTest::newRow("total unknown, negative") << qint64(4096) << qint64(-1) << 0;
}

void tst_AppUpdater::percent()
{
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    QSignalSpy progress(updater.get(), &AppUpdater::updateProgress);
    // Called directly, without any transfer or offer.
    updater->downloadProgress(current, total);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Downloading update"));
    QTEST(progress.first().at(1).toInt(), "percent");
}

// QTEST_MAIN creates the QApplication that the notice windows and top-level widget lookups need.
QTEST_MAIN(tst_AppUpdater)
#include "tst_AppUpdater.moc"
