#include "backend/control/SessionCleanup.h"
#include "backend/vpn/SessionFolder.h"
#include "backend/watch/NetworkNotifier.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QProcess>
#include <QtTest>

#include <functional>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray TunnelResolver = "nameserver 10.8.0.1\n";
const QByteArray SavedResolver = "nameserver 192.0.2.53\n";
const QByteArray Pid = "4242\n";
const QString SessionTaken = QStringLiteral("another session runs the VPN on this computer");

// What the guard lays behind a tunnel, both families.
const QStringList LastResort{
    "route add unreachable 0.0.0.0/1 metric 4294967295 proto 243",
    "route add unreachable 128.0.0.0/1 metric 4294967295 proto 243",
    "route add unreachable ::/1 metric 4294967295 proto 243",
    "route add unreachable 8000::/1 metric 4294967295 proto 243",
};

QString leftBehind(const QString& what)
{
    return QStringLiteral("another session of this computer could not undo what its VPN left (%1); it tries again "
                          "by itself every few seconds")
        .arg(what);
}

// What the up script wrote into resolv.conf, and the copy of what it replaced.
bool tunnelResolverInstalled()
{
    return TestFiles::write(SessionFolder::tunnelResolvConf(), TunnelResolver)
        && TestFiles::write(SessionFolder::savedResolvConf(), SavedResolver);
}

QString routesOfLastResort()
{
    QString both;
    for (const char* family : {"-4", "-6"}) {
        QProcess tool;
        tool.start(QStringLiteral("/usr/sbin/ip"), {family, "route", "show", "table", "all", "proto", "243"});
        tool.waitForFinished();
        both += QString::fromLatin1(tool.readAllStandardOutput());
    }
    return both;
}

// Why make() refuses the session to another backend of this network while this
// process holds it; run in another process, which first closes the lock this one opened.
QString refusalToAnotherBackend()
{
    const QString base = QFileInfo(SessionFolder::path()).path();
    int answer[2];
    if (::pipe(answer) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        SessionFolder::setBaseForTests(base);
        const SessionFolder::Outcome outcome = SessionFolder::make();
        const QByteArray cause = outcome ? QByteArray("<taken>") : outcome.cause.toUtf8();
        const bool told = ::write(answer[1], cause.constData(), size_t(cause.size())) == cause.size();
        ::_exit(told ? 0 : 1);
    }
    ::close(answer[1]);
    QByteArray cause;
    char buffer[512];
    for (ssize_t length; (length = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        cause.append(buffer, int(length));
    ::close(answer[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(cause);
}

} // namespace

// What a session left is undone by the backend that holds the network's session
// alone, and the session is let go once nothing stays to put back; what cannot be
// undone stays held, and the next cleanup undoes it once it can. In namespaces of
// the test's own with a private /etc/resolv.conf.
class tst_SessionCleanup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sessionIsLetGoOnceWhatItLeftIsUndone_data();
    void sessionIsLetGoOnceWhatItLeftIsUndone();
    void noOpenvpnStartsOverWhatIsLeft();
    void whatAHolderLeftIsTakenOverOnceItHasGone_data();
    void whatAHolderLeftIsTakenOverOnceItHasGone();

private:
    std::unique_ptr<OpenvpnSandbox> sandbox;
};

void tst_SessionCleanup::init()
{
    QVERIFY(TestFiles::write("/etc/resolv.conf", TunnelResolver));
    QVERIFY(PrivateNamespaces::ipBatch(LastResort));
    sandbox = std::make_unique<OpenvpnSandbox>();
    QVERIFY(sandbox->isValid());
}

void tst_SessionCleanup::cleanup()
{
    sandbox.reset();
    ::umount2("/usr/sbin/ip", MNT_DETACH);
    ::umount2("/etc/resolv.conf", MNT_DETACH);
    QVERIFY(PrivateNamespaces::privateFile("/etc/resolv.conf", {}));
    QVERIFY(PrivateNamespaces::ip("-4 route flush proto 243"));
    QVERIFY(PrivateNamespaces::ip("-6 route flush proto 243"));
}

void tst_SessionCleanup::sessionIsLetGoOnceWhatItLeftIsUndone_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("rotated");
    // What resolv.conf holds after the cleanup.
    QTest::addColumn<QByteArray>("resolver");
    QTest::addColumn<bool>("lastResortLifted");
    QTest::addColumn<bool>("letGo");
    // What another backend of this network is told while this one holds the session.
    QTest::addColumn<QString>("refusal");
    // The cleanup that comes once the obstacle is gone: this backend's end, its next
    // activation, the next backend's start, or the holder's own next try, which
    // comes every few seconds or at once where the network changes.
    QTest::addColumn<QString>("again");

    QTest::newRow("openvpn ended") << "after openvpn"
                                   << "" << true << SavedResolver << true << true << QString() << "backend ends";
    // Lifted, the routes of last resort would let the lookups to the tunnel's resolver out in clear.
    QTest::newRow("openvpn ended, resolver cannot be put back")
        << "after openvpn"
        << "read-only resolver" << true << TunnelResolver << false << false
        << leftBehind("the resolver configuration, the routes of last resort") << "backend ends";
    QTest::newRow("openvpn ended, ip cannot run") << "after openvpn"
                                                  << "ip cannot run" << true << SavedResolver << false << false
                                                  << leftBehind("the routes of last resort") << "activation";
    QTest::newRow("openvpn still runs") << "after openvpn"
                                        << "openvpn runs" << false << TunnelResolver << false << false << SessionTaken
                                        << "backend ends";
    QTest::newRow("a killed session's, at the start")
        << "at start"
        << "" << true << SavedResolver << true << true << QString() << "next backend";
    QTest::newRow("a killed session's, at the start, ip cannot run")
        << "at start"
        << "ip cannot run" << true << SavedResolver << false << false << leftBehind("the routes of last resort")
        << "next backend";
    QTest::newRow("a killed session's, at the start, another backend holds it")
        << "at start"
        << "another backend" << false << TunnelResolver << false << false << SessionTaken << "next backend";
    // The tunnel's resolver is taken out of the file rather than kept for the network's.
    QTest::newRow("openvpn ended, the saved copy gone")
        << "after openvpn"
        << "copy gone" << true << QByteArray() << true << true << QString() << "backend ends";
    QTest::newRow("openvpn ended, resolver cannot be put back, until the holder tries again")
        << "after openvpn"
        << "read-only resolver" << true << TunnelResolver << false << false
        << leftBehind("the resolver configuration, the routes of last resort") << "by itself";
    QTest::newRow("openvpn ended, ip cannot run, until the network changes")
        << "after openvpn"
        << "ip cannot run" << true << SavedResolver << false << false << leftBehind("the routes of last resort")
        << "network change";
    QTest::newRow("a killed session's, at the start, ip cannot run, until the holder tries again")
        << "at start"
        << "ip cannot run" << true << SavedResolver << false << false << leftBehind("the routes of last resort")
        << "by itself";
}

void tst_SessionCleanup::sessionIsLetGoOnceWhatItLeftIsUndone()
{
    QFETCH(QString, when);
    QFETCH(QString, obstacle);
    QFETCH(bool, rotated);
    QFETCH(QByteArray, resolver);
    QFETCH(bool, lastResortLifted);
    QFETCH(bool, letGo);
    QFETCH(QString, refusal);
    QFETCH(QString, again);
    QVERIFY(tunnelResolverInstalled());
    QVERIFY(SessionFolder::markTunnel());
    QVERIFY(TestFiles::write(sandbox->dataFile("openvpn.pid"), Pid));
    const QString lastResort = routesOfLastResort();
    QCOMPARE(lastResort.count(QLatin1String("unreachable")), 4);
    const QString base = QFileInfo(SessionFolder::path()).path();
    QProcess holder;
    QTemporaryFile unrunnable;
    if (when == "at start") // the backend that held it ended
        SessionFolder::setBaseForTests(base);
    if (obstacle == "another backend") {
        holder.start("/usr/bin/flock",
                     {"--nonblock", "--no-fork", SessionFolder::path() + "/session.lock", "--command",
                      "echo held; exec sleep 60"});
        QVERIFY(holder.waitForReadyRead(10000));
    }
    if (obstacle == "read-only resolver")
        QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    if (obstacle == "ip cannot run") {
        QVERIFY(unrunnable.open());
        QCOMPARE(
            ::mount(QFile::encodeName(unrunnable.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr),
            0);
    }
    if (obstacle == "openvpn runs")
        QVERIFY(sandbox->startOurs() > 0);
    if (obstacle == "copy gone")
        QVERIFY(QFile::remove(SessionFolder::savedResolvConf()));

    if (when == "at start")
        SessionCleanup::takeLeftSession();
    else
        SessionCleanup::afterOpenvpn();
    // The test's own look at the routes needs ip.
    ::umount2("/usr/sbin/ip", MNT_DETACH);

    QCOMPARE(TestFiles::read("/etc/resolv.conf"), resolver);
    QCOMPARE(TestFiles::read(sandbox->dataFile(rotated ? "openvpn.last_pid" : "openvpn.pid")), Pid);
    QCOMPARE(QFile::exists(sandbox->dataFile("openvpn.pid")), !rotated);
    QCOMPARE(routesOfLastResort(), lastResortLifted ? QString() : lastResort);
    QCOMPARE(SessionFolder::tunnelMarked(), !lastResortLifted);
    const bool heldElsewhere = obstacle == "another backend";
    QCOMPARE(SessionFolder::holdsSession(), !letGo && !heldElsewhere);
    QCOMPARE(QFileInfo::exists(SessionFolder::path()), !letGo);
    if (!refusal.isEmpty())
        QCOMPARE(refusalToAnotherBackend(), refusal);

    holder.kill();
    holder.waitForFinished();
    sandbox->killAll();
    QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
    if (again == "activation") {
        QVERIFY(SessionCleanup::takeSession());
    } else if (again == "next backend") {
        SessionFolder::setBaseForTests(base);
        SessionCleanup::takeLeftSession();
    } else if (again == "by itself") {
        QTRY_VERIFY_WITH_TIMEOUT(!SessionFolder::holdsSession(), 15000);
    } else if (again == "network change") {
        // Sooner than the next try would come by itself.
        NetworkNotifier::instance()->emitLocalConnectionIsChanged();
        QTRY_VERIFY_WITH_TIMEOUT(!SessionFolder::holdsSession(), 2000);
    } else {
        SessionCleanup::afterOpenvpn();
    }

    QCOMPARE(TestFiles::read("/etc/resolv.conf"), resolver == TunnelResolver ? SavedResolver : resolver);
    QCOMPARE(routesOfLastResort(), QString());
    QVERIFY(!SessionFolder::tunnelMarked());
    // An activation keeps the session for its openvpn; nothing left is told to another backend.
    const bool activating = again == "activation";
    QCOMPARE(SessionFolder::holdsSession(), activating);
    QCOMPARE(QFileInfo::exists(SessionFolder::path()), activating);
    if (activating)
        QCOMPARE(refusalToAnotherBackend(), SessionTaken);
}

// An activation while the last session's leftovers cannot be undone is refused with
// what is left, and nothing of it is started over them; once they can be, it goes ahead.
void tst_SessionCleanup::noOpenvpnStartsOverWhatIsLeft()
{
    QVERIFY(tunnelResolverInstalled());
    QVERIFY(SessionFolder::markTunnel());
    QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

    const SessionFolder::Outcome refused = SessionCleanup::takeSession();
    QVERIFY(!refused);
    // A refusal, told as one, rather than a failure that may pass at the next attempt.
    QVERIFY(refused.lasting);
    QCOMPARE(refused.cause,
             QStringLiteral("what the last VPN session left cannot be undone yet (the resolver "
                            "configuration, the routes of last resort)"));
    QVERIFY(SessionFolder::tunnelMarked());

    QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
    QVERIFY(SessionCleanup::takeSession());
    QCOMPARE(TestFiles::read("/etc/resolv.conf"), SavedResolver);
    QCOMPARE(routesOfLastResort(), QString());
}

void tst_SessionCleanup::whatAHolderLeftIsTakenOverOnceItHasGone_data()
{
    // Whether this backend found the session held at its start, or no session at all.
    QTest::addColumn<bool>("refusedAtStart");
    // What makes it try: its look every few seconds, or a change of the network.
    QTest::addColumn<bool>("byItself");
    QTest::newRow("started before the session, looks by itself") << false << true;
    QTest::newRow("refused at its start, looks when the network changes") << true << false;
}

// This process is a backend of another user's, already running: the holder, a
// process of its own, could not undo what its session left and ends. This backend
// takes the session over and tries again as the holder would, and it keeps out of
// the session for as long as the holder lives.
void tst_SessionCleanup::whatAHolderLeftIsTakenOverOnceItHasGone()
{
    QFETCH(bool, refusedAtStart);
    QFETCH(bool, byItself);
    // The look every few seconds, or the network's report after its quiet period,
    // and a second of the machine's load.
    const auto tryNow = [byItself](const std::function<bool()>& done) {
        if (!byItself)
            NetworkNotifier::instance()->emitLocalConnectionIsChanged();
        return QTest::qWaitFor(done, byItself ? 6000 : NetworkNotifier::QuietPeriodMs + 1000);
    };
    QVERIFY(tunnelResolverInstalled());
    QVERIFY(SessionFolder::markTunnel());
    const QString base = QFileInfo(SessionFolder::path()).path();
    if (!refusedAtStart) {
        QTemporaryDir before;
        SessionFolder::setBaseForTests(before.path());
        SessionCleanup::takeLeftSession();
    }
    SessionFolder::setBaseForTests(base);
    QProcess holder;
    holder.start(
        "/usr/bin/flock",
        {"--nonblock", "--no-fork", SessionFolder::path() + "/session.lock", "--command", "echo held; exec sleep 60"});
    QVERIFY(holder.waitForReadyRead(10000));
    if (refusedAtStart)
        SessionCleanup::takeLeftSession();
    QTemporaryFile unrunnable;
    QVERIFY(unrunnable.open());
    QCOMPARE(::mount(QFile::encodeName(unrunnable.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr),
             0);

    QSignalSpy changed(NetworkNotifier::instance(), &NetworkNotifier::localConnectionIsChanged);
    NetworkNotifier::instance()->emitLocalConnectionIsChanged();
    QVERIFY(changed.wait(2000));
    QVERIFY(!SessionFolder::holdsSession());
    QCOMPARE(TestFiles::read("/etc/resolv.conf"), TunnelResolver);
    QVERIFY(SessionFolder::tunnelMarked());

    holder.kill();
    holder.waitForFinished();
    QVERIFY(tryNow([] { return SessionFolder::holdsSession(); }));
    QCOMPARE(TestFiles::read("/etc/resolv.conf"), SavedResolver);
    QCOMPARE(refusalToAnotherBackend(), leftBehind("the routes of last resort"));

    ::umount2("/usr/sbin/ip", MNT_DETACH);
    QVERIFY(tryNow([] { return !SessionFolder::holdsSession(); }));
    QCOMPARE(routesOfLastResort(), QString());
    QVERIFY(!QFileInfo::exists(SessionFolder::path()));
}

OZM_NAMESPACE_TEST_MAIN(tst_SessionCleanup, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_SessionCleanup.moc"
