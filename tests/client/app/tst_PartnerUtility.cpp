#include "tests/fakes/StandInService.h"
#include "tests/support/PrivateNamespaces.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {
// 24 characters, between the 23 and 25 that invalidCommandLine rejects; it holds '+', '/' and '='
// so the request target shows how they are encoded.
const QByteArray ValidId = "abcdefgh+ijklmno/pqrstu=";
// Written into the subscription file before each case; finding it there afterwards shows the
// utility left the file untouched.
const QByteArray Previous = "previous subscription\n";
const QByteArray Subscription = "{\"email\":\"partner.user@example.org\"}";
const QString Query = QStringLiteral("/mobile/licMobile");
const QString Act = QStringLiteral("get_email_by_id_base64");
// Matches only the timestamp prefix of a log line (digit groups joined by hyphens, then a space);
// the rest of each line is checked with endsWith or contains.
const QRegularExpression Stamp(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d-\\d\\d-\\d\\d "));
// Upper bound on one run; run() returns -100 past it, so a stalled service must be given up on by
// the utility itself before this.
constexpr int UtilityEndMs = 180000;

// Returns the permission bits of path, setuid, setgid and sticky included, or -1 when stat fails,
// so a missing file never equals an expected mode such as 0700.
int modeOf(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The utility knows only the service's own address: the stand-in takes its port.
void onServicePort(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.start(program, arguments + QStringList{QStringLiteral("--https-port"), QStringLiteral("443")});
}
} // namespace

// The partner utility as the partner runs it: its own program in a private
// installation, the service's host mapped to loopback by a private hosts file,
// where the stand-in service listens when a case wants it.
class tst_PartnerUtility : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void invalidCommandLine_data();
    void invalidCommandLine();
    void subscriptionIsFetched_data();
    void subscriptionIsFetched();
    void httpErrorKeepsPreviousFile();
    void unreachableServiceKeepsPreviousFile();
    void silentServiceTimesOut();
    void endlessReplyIsCutOff();
    void logLinesAreAppended();

private:
    // The stand-in on the service's port, trusted by the installation.
    bool startService();
    // Returns the utility's exit code, -100 when it cannot start or outlives UtilityEndMs, and
    // -101 when it does not exit normally; none of these can be taken for the 0 or 255 the cases
    // expect.
    int run(const QStringList& arguments);
    QList<QByteArray> logLines() const;
    QByteArray subscription() const;
    // Inside the installation's bin folder, beside the copied utility; every case reads it through
    // subscription().
    QString subscriptionFile() const { return root->filePath("Ozmira/Contents/bin/subscription_tmp"); }

    std::unique_ptr<QTemporaryDir> root;
    // Null unless the case called startService; cleanup checks violations only when it is set.
    std::unique_ptr<StandInService> service;
};

// The bin folder must exist before the utility is copied in and the previous subscription written
// there; renewing the network first gives each case a loopback with nothing left listening.
void tst_PartnerUtility::init()
{
    QVERIFY(PrivateNamespaces::renewNetwork());
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(root->path()).mkpath("Ozmira/Contents/bin"));
    QVERIFY(QDir(root->path()).mkpath("Ozmira/Contents/Resources/certs"));
    // OZM_YEB_UTIL is expanded as a string literal holding the built utility's path; each case
    // runs a fresh copy inside its own root.
    QVERIFY(QFile::copy(QStringLiteral(OZM_YEB_UTIL), root->filePath("Ozmira/Contents/bin/ozm_yeb_util")));
    QFile previous(subscriptionFile());
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write(Previous);
    previous.close();
}

void tst_PartnerUtility::cleanup()
{
    if (service)
        QCOMPARE(service->violations(), QStringList());
    service.reset();
    root.reset();
}

bool tst_PartnerUtility::startService()
{
    service = std::make_unique<StandInService>(onServicePort);
    return service->isRunning() && service->port() == 443
        && QFile::copy(service->appFolder() + "/certs/test-ca.pem",
                       root->filePath("Ozmira/Contents/Resources/certs/test-ca.pem"));
}

int tst_PartnerUtility::run(const QStringList& arguments)
{
    QProcess utility;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With XDG_DATA_HOME removed and HOME inside the root, the log lands under home/.local/share,
    // where logLines reads it.
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", root->filePath("home"));
    utility.setProcessEnvironment(env);
    // The utility's own output goes straight to the test's output rather than sitting unread in
    // buffers.
    utility.setProcessChannelMode(QProcess::ForwardedChannels);
    utility.start(root->filePath("Ozmira/Contents/bin/ozm_yeb_util"), arguments);
    if (!utility.waitForStarted())
        return -100;
    if (!utility.waitForFinished(UtilityEndMs))
        return -100;
    return utility.exitStatus() == QProcess::NormalExit ? utility.exitCode() : -101;
}

QList<QByteArray> tst_PartnerUtility::logLines() const
{
    QFile log(root->filePath("home/.local/share/Ozmira/yeb_util_log.txt"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // A final newline leaves an empty last element, dropped so the size counts written lines:
    // "a\nb\n" gives two.
    QList<QByteArray> lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray tst_PartnerUtility::subscription() const
{
    QFile file(subscriptionFile());
    // "(missing)" keeps a failed comparison readable and cannot equal Previous or any body a case
    // expects.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void tst_PartnerUtility::invalidCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row must end with 255 before any connection: no identifier, or one character short of
    // or over ValidId's 24.
    QTest::newRow("no identifier") << QStringList{"anything"};
    QTest::newRow("23 characters") << QStringList{"anything", QString(23, 'a')};
    QTest::newRow("25 characters") << QStringList{"anything", QString(25, 'a')};
}

void tst_PartnerUtility::invalidCommandLine()
{
    QFETCH(QStringList, arguments);
    QVERIFY(startService());
    QCOMPARE(run(arguments), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(Stamp.match(QString::fromUtf8(lines.first())).hasMatch(), lines.first().constData());
    QVERIFY(lines.first().endsWith(" Invalid command line."));
    // Zero HTTPS connections shows the arguments were rejected before any network use.
    QCOMPARE(service->connections(StandInService::Https), 0);
    QCOMPARE(subscription(), Previous);
}

void tst_PartnerUtility::subscriptionIsFetched_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("subscription") << Subscription;
    // An empty body must still replace the file, leaving it empty rather than keeping Previous.
    QTest::newRow("empty body") << QByteArray();
}

// The service's answer replaces the file byte for byte; the id travels encoded,
// so that the service reads back exactly the id it gave out.
void tst_PartnerUtility::subscriptionIsFetched()
{
    QFETCH(QByteArray, body);
    QVERIFY(startService());
    service->reply(StandInReply("GET", Query).act(Act).header("Content-Type", "application/json").body(body));

    // The third argument is surplus and must not change the outcome.
    QCOMPARE(run({"anything", QString::fromLatin1(ValidId), "ignored"}), 0);
    QCOMPARE(subscription(), body);

    const QList<StandInRequest> requests = service->requests();
    QCOMPARE(requests.size(), 1);
    const StandInRequest& request = requests.first();
    QCOMPARE(request.port, QString("https"));
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target,
             QByteArray("/mobile/licMobile?act=get_email_by_id_base64&appid=PC-YEBLIF00001&id="
                        "abcdefgh%2Bijklmno%2Fpqrstu%3D"));
    QCOMPARE(request.query.last(), qMakePair(QString("id"), QString::fromLatin1(ValidId)));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("User-Agent"), QByteArray("YEB OZM util"));
    QCOMPARE(request.header("Host"), QByteArray("api.ozmira.net"));

    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(" Downloading subscription info for id: " + ValidId));
    QVERIFY(lines.at(1).endsWith(" download done."));
}

void tst_PartnerUtility::httpErrorKeepsPreviousFile()
{
    QVERIFY(startService());
    service->reply(StandInReply("GET", Query).act(Act).status(404).body("no such id"));
    QCOMPARE(run({"anything", QString::fromLatin1(ValidId)}), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    // The line must carry the status and some text after " : ": its size must exceed the index of
    // " : " plus its three characters.
    QVERIFY2(lines.at(1).contains(" http_error = 404 : ") && lines.at(1).size() > lines.at(1).indexOf(" : ") + 3,
             lines.at(1).constData());
    QCOMPARE(subscription(), Previous);
}

// Nothing listens where the service should be: no HTTP status, so 0.
void tst_PartnerUtility::unreachableServiceKeepsPreviousFile()
{
    // No startService here, so nothing listens on 443 and service stays null.
    QCOMPARE(run({"anything", QString::fromLatin1(ValidId)}), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(" Downloading subscription info for id: " + ValidId));
    QVERIFY2(lines.at(1).contains(" http_error = 0 : "), lines.at(1).constData());
    QCOMPARE(subscription(), Previous);
}

// A service that takes the request and never answers does not hold the partner's
// program for ever.
void tst_PartnerUtility::silentServiceTimesOut()
{
    QVERIFY(startService());
    service->reply(StandInReply("GET", Query).act(Act).stall());
    QCOMPARE(run({"anything", QString::fromLatin1(ValidId)}), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(" http_error = 0 : "), lines.at(1).constData());
    QCOMPARE(service->requests().size(), 1);
    QCOMPARE(subscription(), Previous);
}

// An answer without end is not read into memory until it is exhausted.
void tst_PartnerUtility::endlessReplyIsCutOff()
{
    QVERIFY(startService());
    // The status 200 still reaches the log, but the size limit ends the read, and the file keeps
    // Previous.
    service->reply(StandInReply("GET", Query).act(Act).generated(-1));
    QCOMPARE(run({"anything", QString::fromLatin1(ValidId)}), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(" http_error = 200 : Reply larger than "), lines.at(1).constData());
    QCOMPARE(subscription(), Previous);
}

void tst_PartnerUtility::logLinesAreAppended()
{
    // Each invalid run appends one line; two lines after both runs show the second did not
    // overwrite the first.
    QCOMPARE(run({"anything"}), 255);
    QCOMPARE(run({"again", "x"}), 255);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    for (const QByteArray& line : lines)
        QVERIFY(Stamp.match(QString::fromUtf8(line)).hasMatch());
    // The folder it made and the log are the user's alone.
    const QString folder = root->filePath("home/.local/share/Ozmira");
    // modeOf gives -1 for a missing path, so these checks also show both the folder and the log
    // exist.
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(folder + "/yeb_util_log.txt"), 0600);
}

OZM_NAMESPACE_TEST_MAIN(tst_PartnerUtility,
                        PrivateNamespaces::Options()
                            .withOwnProcesses()
                            .withFile("/etc/hosts", "127.0.0.1 localhost api.ozmira.net\n")
                            .withFile("/etc/nsswitch.conf", "hosts: files\n"))
#include "tst_PartnerUtility.moc"
