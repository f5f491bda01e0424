#include "backend/vpn/ResolverMark.h"
#include "backend/vpn/SessionFolder.h"
#include "backend/vpn/TunnelLeftovers.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/support/PrivateNamespaces.h"

#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray VpnResolver = QByteArray(ResolverMark::Line) + "\nnameserver 10.8.0.1\n";
const QByteArray SavedResolver = "nameserver 192.0.2.53\n";
const QByteArray NetworkResolver = "nameserver 10.77.0.1\n";
const QString ServerRoute = QStringLiteral("198.51.100.7/32 via 10.9.0.1");

bool serverRouted()
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/sbin/ip"), QStringLiteral("-4 route show exact %1").arg(ServerRoute).split(' '));
    return tool.waitForFinished() && !tool.readAllStandardOutput().trimmed().isEmpty();
}

QString inFolder(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

bool runAsNobody(const QString& command)
{
    return QProcess::execute(QStringLiteral("/usr/bin/setpriv"),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/sh", "-c", command})
        == 0;
}

} // namespace

// What an openvpn that ended without its down script leaves is put back from the
// session folder, in namespaces of the test's own with a private /etc/resolv.conf.
class tst_TunnelLeftovers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void savedResolverGoesBackOverTheTunnelsAlone_data();
    void savedResolverGoesBackOverTheTunnelsAlone();
    void missingResolverIsMissingAgain_data();
    void missingResolverIsMissingAgain();
    void resolverSavedByAnotherSessionIsNeverUsed_data();
    void resolverSavedByAnotherSessionIsNeverUsed();
    void folderGoesWhenTheSessionEndsCleanly_data();
    void folderGoesWhenTheSessionEndsCleanly();
    void serverRouteIsNotedUntilItIsGone_data();
    void serverRouteIsNotedUntilItIsGone();

private:
    // /etc/resolv.conf a link to a resolver daemon's file (that file gone where
    // content is null), in a private /etc over the machine's, gone at cleanup().
    bool linkResolvConf(const QByteArray& content);
    QString daemonFile() const { return folders->filePath("resolver/resolv.conf"); }

    std::unique_ptr<QTemporaryDir> folders;
    bool privateEtc = false;
};

bool tst_TunnelLeftovers::linkResolvConf(const QByteArray& content)
{
    const QByteArray layers = QFile::encodeName(folders->filePath("layers"));
    const QString options =
        QStringLiteral("lowerdir=/etc,upperdir=%1/upper,workdir=%1/work").arg(folders->filePath("layers"));
    privateEtc = QDir().mkpath(folders->filePath("layers")) && QDir().mkpath(folders->filePath("resolver"))
        && ::mount("tmpfs", layers.constData(), "tmpfs", 0, nullptr) == 0
        && QDir().mkpath(folders->filePath("layers/upper")) && QDir().mkpath(folders->filePath("layers/work"))
        && ::mount("overlay", "/etc", "overlay", 0, options.toLatin1().constData()) == 0;
    return privateEtc && QFile::remove("/etc/resolv.conf") && QFile::link(daemonFile(), "/etc/resolv.conf")
        && (content.isNull() || TestFiles::write(daemonFile(), content));
}

void tst_TunnelLeftovers::init()
{
    folders = std::make_unique<QTemporaryDir>();
    QVERIFY(folders->isValid());
    SessionFolder::setBaseForTests(folders->filePath("ozm"));
    QVERIFY(TestFiles::write("/etc/resolv.conf", VpnResolver));
}

void tst_TunnelLeftovers::cleanup()
{
    if (privateEtc) {
        ::umount2("/etc", MNT_DETACH);
        ::umount2(QFile::encodeName(folders->filePath("layers")).constData(), MNT_DETACH);
        privateEtc = false;
    }
    SessionFolder::setBaseForTests(QString());
    folders.reset();
}

void tst_TunnelLeftovers::savedResolverGoesBackOverTheTunnelsAlone_data()
{
    // The copy of what the up script replaced; none where it is gone.
    QTest::addColumn<QByteArray>("saved");
    // What resolv.conf holds when the cleanup comes, and after it.
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("after");

    const QByteArray none;
    QTest::newRow("the tunnel's own configuration") << SavedResolver << VpnResolver << SavedResolver;
    // The network's own name server may be the one the VPN pushes.
    const QByteArray namingTheTunnels = "search lan.example\nnameserver 10.8.0.1\n" + SavedResolver;
    QTest::newRow("the tunnel's own, the copy naming the tunnel's resolver")
        << namingTheTunnels << VpnResolver << namingTheTunnels;
    // Neither kept as the network's resolver nor left to send lookups nowhere.
    QTest::newRow("the saved copy gone") << none << VpnResolver << QByteArray("");
    // Never the one from before the tunnel: as good as gone.
    QTest::newRow("the saved copy a tunnel's") << QByteArray(ResolverMark::Line) + "\nnameserver 10.9.0.1\n"
                                               << VpnResolver << QByteArray("");
    // What the network wrote since is newer than the copy, whatever it names.
    QTest::newRow("rewritten by the network since") << SavedResolver << NetworkResolver << NetworkResolver;
    QTest::newRow("rewritten since, naming the tunnel's resolver")
        << SavedResolver << QByteArray("search lan.example\nnameserver 10.8.0.1\n" + NetworkResolver)
        << QByteArray("search lan.example\nnameserver 10.8.0.1\n" + NetworkResolver);
    // A line added to the tunnel's file leaves it the tunnel's: only the line stays.
    QTest::newRow("the tunnel's, a line added since")
        << SavedResolver << QByteArray(VpnResolver + "search lan.example\n") << QByteArray("search lan.example\n");
}

// The up script keeps what it wrote into resolv.conf beside the copy of what it
// replaced: the copy goes back over the tunnel's own configuration alone, and the
// tunnel's resolver never stays in the file.
void tst_TunnelLeftovers::savedResolverGoesBackOverTheTunnelsAlone()
{
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, after);
    QVERIFY(SessionFolder::make());
    QVERIFY(TestFiles::write(SessionFolder::tunnelResolvConf(), VpnResolver));
    if (!saved.isNull())
        QVERIFY(TestFiles::write(SessionFolder::savedResolvConf(), saved));
    QVERIFY(TestFiles::write("/etc/resolv.conf", current));

    QVERIFY(!TunnelLeftovers::clear().resolver);

    QCOMPARE(TestFiles::read("/etc/resolv.conf"), after);
    QVERIFY(!QFile::exists(SessionFolder::savedResolvConf()));
    QVERIFY(!QFile::exists(SessionFolder::tunnelResolvConf()));
}

void tst_TunnelLeftovers::missingResolverIsMissingAgain_data()
{
    // What the resolver daemon's file holds when the cleanup comes; null where it is gone.
    QTest::addColumn<QByteArray>("current");

    QTest::newRow("the tunnel's own configuration") << VpnResolver;
    // What the network wrote since is newer than the note.
    QTest::newRow("rewritten by the network since") << NetworkResolver;
    QTest::newRow("removed by the network since") << QByteArray();
}

// The up script found no resolv.conf, but a link to a resolver daemon's file that
// was not there yet, and noted so: the tunnel's file goes, and the link stays.
void tst_TunnelLeftovers::missingResolverIsMissingAgain()
{
    QFETCH(QByteArray, current);
    QVERIFY(linkResolvConf(current));
    QVERIFY(SessionFolder::make());
    QVERIFY(TestFiles::write(SessionFolder::tunnelResolvConf(), VpnResolver));
    QVERIFY(TestFiles::write(SessionFolder::absentResolvConf(), ""));

    QVERIFY(!TunnelLeftovers::clear().resolver);

    const bool rewritten = current != VpnResolver && !current.isNull();
    QCOMPARE(QFile::exists(daemonFile()), rewritten);
    if (rewritten)
        QCOMPARE(TestFiles::read(daemonFile()), current);
    QCOMPARE(QFile::symLinkTarget("/etc/resolv.conf"), daemonFile());
    SessionFolder::removeIfDone();
    QVERIFY(!QFileInfo::exists(SessionFolder::path()));
}

void tst_TunnelLeftovers::resolverSavedByAnotherSessionIsNeverUsed_data()
{
    QTest::addColumn<QString>("left");
    // A network namespace gets the inode number of one that is gone.
    QTest::newRow("another network's folder under this network's number") << "another network";
    QTest::newRow("a folder no session marked") << "unmarked";
    QTest::newRow("a folder another user made") << "another user";
}

void tst_TunnelLeftovers::resolverSavedByAnotherSessionIsNeverUsed()
{
    QFETCH(QString, left);
    if (left == "another network") {
        QVERIFY(SessionFolder::make());
        QVERIFY(TestFiles::write(SessionFolder::savedResolvConf(), SavedResolver));
        const QString gone = SessionFolder::path();
        QVERIFY(PrivateNamespaces::renewNetwork());
        QVERIFY(gone != SessionFolder::path());
        QVERIFY(QDir().rename(gone, SessionFolder::path()));
    } else {
        QVERIFY(QDir().mkpath(SessionFolder::path()));
        if (left == "another user") {
            for (const QString& folder : {folders->path(), folders->filePath("ozm")})
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chown(QFile::encodeName(SessionFolder::path()).constData(), 65534, 65534) == 0);
            const QString planting =
                QStringLiteral("chmod 700 '%1' && printf 'nameserver 192.0.2.53\\n' >'%1/resolv.conf.saved'"
                               " && echo hers >'%1/namespace'");
            QVERIFY(runAsNobody(planting.arg(SessionFolder::path())));
        } else {
            QVERIFY(::chmod(QFile::encodeName(SessionFolder::path()).constData(), 0700) == 0);
            QVERIFY(TestFiles::write(SessionFolder::savedResolvConf(), SavedResolver));
        }
    }
    QCOMPARE(TestFiles::read(SessionFolder::savedResolvConf()), SavedResolver);

    TunnelLeftovers::clear();
    QCOMPARE(TestFiles::read("/etc/resolv.conf"), VpnResolver);

    // Nor is it left for this network's scripts to find.
    if (left != "another user") {
        QVERIFY(SessionFolder::make());
        QVERIFY(!QFile::exists(SessionFolder::savedResolvConf()));
    }
    TunnelLeftovers::clear();
    QCOMPARE(TestFiles::read("/etc/resolv.conf"), VpnResolver);
}

void tst_TunnelLeftovers::folderGoesWhenTheSessionEndsCleanly_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("stays");
    QTest::newRow("nothing to put back") << QStringList{"management"} << false;
    QTest::newRow("resolver still saved") << QStringList{"management", "resolv.conf.saved"} << true;
    QTest::newRow("server route still noted") << QStringList{"server-route"} << true;
    QTest::newRow("tunnel's resolver still recorded") << QStringList{"resolv.conf.tunnel"} << true;
    QTest::newRow("resolver noted missing before") << QStringList{"resolv.conf.absent"} << true;
}

void tst_TunnelLeftovers::folderGoesWhenTheSessionEndsCleanly()
{
    QFETCH(QStringList, files);
    QFETCH(bool, stays);
    QVERIFY(SessionFolder::make());
    for (const QString& name : files)
        QVERIFY(TestFiles::write(inFolder(SessionFolder::path(), qPrintable(name)), "x"));

    SessionFolder::removeIfDone();

    QCOMPARE(QFileInfo::exists(SessionFolder::path()), stays);
    QVERIFY(QFileInfo::exists(folders->filePath("ozm")));
    if (stays)
        QVERIFY(SessionFolder::isOwn());
}

void tst_TunnelLeftovers::serverRouteIsNotedUntilItIsGone_data()
{
    QTest::addColumn<bool>("routed");
    QTest::addColumn<bool>("ipRuns");
    QTest::newRow("route still there") << true << true;
    // openvpn takes it away itself when it ends in time.
    QTest::newRow("route gone already") << false << true;
    QTest::newRow("ip cannot run") << true << false;
}

void tst_TunnelLeftovers::serverRouteIsNotedUntilItIsGone()
{
    QFETCH(bool, routed);
    QFETCH(bool, ipRuns);
    // A network of its own: d0, whose router is 10.9.0.1, with the default route the
    // tunnel replaced gone.
    QVERIFY(PrivateNamespaces::renewNetwork());
    QVERIFY(PrivateNamespaces::ipBatch(
        {"link add d0 type veth peer name p0", "link set p0 up", "link set d0 up", "addr add 10.9.0.2/24 dev d0"}));
    QVERIFY(SessionFolder::make());
    QVERIFY(TestFiles::write(SessionFolder::serverRoute(), "198.51.100.7 10.9.0.1\n"));
    if (routed)
        QVERIFY(PrivateNamespaces::ip("route add " + ServerRoute));
    QTemporaryFile unrunnable;
    if (!ipRuns) {
        QVERIFY(unrunnable.open());
        QCOMPARE(
            ::mount(QFile::encodeName(unrunnable.fileName()).constData(), "/usr/sbin/ip", nullptr, MS_BIND, nullptr),
            0);
    }

    const TunnelLeftovers::Left left = TunnelLeftovers::clear();
    ::umount2("/usr/sbin/ip", MNT_DETACH);

    QCOMPARE(left.serverRoute, !ipRuns);
    QCOMPARE(QFile::exists(SessionFolder::serverRoute()), !ipRuns);
    QCOMPARE(serverRouted(), !ipRuns);
    // Once ip runs again, the next try removes both.
    QVERIFY(!TunnelLeftovers::clear().serverRoute);
    QVERIFY(!QFile::exists(SessionFolder::serverRoute()));
    QVERIFY(!serverRouted());
    // Only an openvpn that left its route behind left the default route it replaced
    // missing; one that took it away put the network's back itself, or the network
    // has none now.
    QCOMPARE(PrivateNamespaces::defaultRoutes(), routed ? QStringList{"default via 10.9.0.1 dev d0"} : QStringList());
}

OZM_NAMESPACE_TEST_MAIN(tst_TunnelLeftovers, PrivateNamespaces::Options())
#include "tst_TunnelLeftovers.moc"
