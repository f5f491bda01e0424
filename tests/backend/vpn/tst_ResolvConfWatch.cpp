#include "backend/vpn/ResolvConfWatch.h"
#include "backend/vpn/ResolverMark.h"
#include "backend/vpn/SessionFolder.h"
#include "tests/backend/vpn/LogCapture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QByteArray Tunnel = QByteArray(ResolverMark::Line) + "\nnameserver 10.8.0.1\n";
const QByteArray Before = "nameserver 192.168.1.1\n";
const QByteArray Network = "nameserver 192.168.7.1\nsearch lan\n";
const char* PutBack = "ResolvConfWatch: resolv.conf was rewritten under the tunnel, its resolver is back";
// A watch that wrongly put the tunnel's resolver back would do so within a few
// milliseconds of the write it hears of; this is ample time for it to show.
const int NoPutBackWithinMs = 500;

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// As a DHCP client writes it: a new file, renamed over the old one.
bool replace(const QString& path, const QByteArray& content)
{
    return write(path + ".new", content) && ::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0;
}
} // namespace

// resolv.conf and the file of a resolver daemon it may link to, in a folder of the
// test's own, as the up script leaves them: the tunnel's resolver in place, the
// file it replaced kept in the session folder.
class tst_ResolvConfWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tunnelResolverIsPutBack_data();
    void tunnelResolverIsPutBack();
    void rewriteIsTheOriginalUnlessItIsATunnels_data();
    void rewriteIsTheOriginalUnlessItIsATunnels();
    void repeatedRewriteIsReportedOnce();
    void stoppedWatchLeavesTheFileAlone();
    void fileOfTheDownScriptIsLeftAlone();
    void tunnelWithoutResolverIsNotWatched();

private:
    QString etc(const char* name) const { return m_dir->filePath(QStringLiteral("etc/") + QLatin1String(name)); }
    QString daemonFile() const { return m_dir->filePath(QStringLiteral("run/resolver/resolv.conf")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ResolvConfWatch> m_watch;
};

void tst_ResolvConfWatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("etc") && QDir(m_dir->path()).mkpath("run/resolver"));
    SessionFolder::setBaseForTests(m_dir->filePath("session"));
    QVERIFY(SessionFolder::make());
    QVERIFY(write(SessionFolder::savedResolvConf(), Before));
    m_watch = std::make_unique<ResolvConfWatch>(etc("resolv.conf"));
}

void tst_ResolvConfWatch::cleanup()
{
    m_watch.reset();
    SessionFolder::setBaseForTests(QString());
    m_dir.reset();
}

void tst_ResolvConfWatch::tunnelResolverIsPutBack_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("change");

    QTest::newRow("rewritten in place") << false << "etc in place";
    QTest::newRow("replaced") << false << "etc replaced";
    QTest::newRow("removed") << false << "etc removed";
    QTest::newRow("daemon's file rewritten") << true << "daemon in place";
    QTest::newRow("daemon's file replaced") << true << "daemon replaced";
    QTest::newRow("link replaced by a file") << true << "etc replaced";
}

// What the network wrote is what comes back after the tunnel; a link stays a link.
void tst_ResolvConfWatch::tunnelResolverIsPutBack()
{
    QFETCH(bool, linked);
    QFETCH(QString, change);
    const QString resolvConf = etc("resolv.conf");
    if (linked)
        QVERIFY(write(daemonFile(), Tunnel) && QFile::link(daemonFile(), resolvConf));
    else
        QVERIFY(write(resolvConf, Tunnel));
    m_watch->start();

    LogCapture log;
    const QString target = change.startsWith("daemon") ? daemonFile() : resolvConf;
    if (change.endsWith("in place"))
        QVERIFY(write(target, Network));
    else if (change.endsWith("replaced"))
        QVERIFY(replace(target, Network));
    else
        QVERIFY(QFile::remove(target));

    QTRY_VERIFY_WITH_TIMEOUT(log.contains(PutBack), 10000);
    QCOMPARE(read(resolvConf), Tunnel);
    QCOMPARE(read(SessionFolder::savedResolvConf()), change.endsWith("removed") ? Before : Network);
    QCOMPARE(QFileInfo(resolvConf).isSymLink(), linked && change.startsWith("daemon"));

    // Watched still, whatever took the place of the file.
    QVERIFY(write(resolvConf, Before));
    QTRY_COMPARE_WITH_TIMEOUT(read(resolvConf), Tunnel, 10000);
    QCOMPARE(read(SessionFolder::savedResolvConf()), Before);
}

void tst_ResolvConfWatch::rewriteIsTheOriginalUnlessItIsATunnels_data()
{
    // Whether the up script found no resolv.conf, and noted so.
    QTest::addColumn<bool>("noneBefore");
    QTest::addColumn<QByteArray>("rewrite");
    // The copy that comes back after the tunnel: "<none>" where none is kept.
    QTest::addColumn<QByteArray>("original");

    const QByteArray lostSessions = QByteArray(ResolverMark::Line) + "\nnameserver 10.9.0.1\n";
    // The network's own name server may be the one the VPN pushes.
    QTest::newRow("the network's, naming the tunnel's resolver")
        << false << QByteArray("nameserver 10.8.0.1\n") << QByteArray("nameserver 10.8.0.1\n");
    QTest::newRow("a tunnel's, as a lost session left it") << false << lostSessions << Before;
    QTest::newRow("the network's where there was none") << true << Network << Network;
    QTest::newRow("a tunnel's where there was none") << true << lostSessions << QByteArray("<none>");
}

// What the network writes under the tunnel comes back after it, whatever it names;
// a tunnel's file never does.
void tst_ResolvConfWatch::rewriteIsTheOriginalUnlessItIsATunnels()
{
    QFETCH(bool, noneBefore);
    QFETCH(QByteArray, rewrite);
    QFETCH(QByteArray, original);
    if (noneBefore)
        QVERIFY(QFile::remove(SessionFolder::savedResolvConf()) && write(SessionFolder::absentResolvConf(), ""));
    QVERIFY(write(etc("resolv.conf"), Tunnel));
    m_watch->start();

    LogCapture log;
    QVERIFY(write(etc("resolv.conf"), rewrite));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(PutBack), 10000);
    QCOMPARE(read(etc("resolv.conf")), Tunnel);
    QCOMPARE(read(SessionFolder::savedResolvConf()), original);
    // The note goes with the first copy kept in its place.
    QCOMPARE(QFile::exists(SessionFolder::absentResolvConf()), original == "<none>");
}

// A writer that rewrites the file again and again is undone each time, and told of
// once: the log does not grow with it.
void tst_ResolvConfWatch::repeatedRewriteIsReportedOnce()
{
    const QString resolvConf = etc("resolv.conf");
    QVERIFY(write(resolvConf, Tunnel));
    m_watch->start();

    LogCapture log;
    for (int rewrite = 0; rewrite < 10; ++rewrite) {
        QVERIFY(write(resolvConf, Network));
        QTRY_COMPARE_WITH_TIMEOUT(read(resolvConf), Tunnel, 10000);
    }
    QTest::qWait(NoPutBackWithinMs);
    QCOMPARE(log.messages().filter(PutBack).size(), 1);
    QCOMPARE(read(SessionFolder::savedResolvConf()), Network);
}

void tst_ResolvConfWatch::stoppedWatchLeavesTheFileAlone()
{
    QVERIFY(write(etc("resolv.conf"), Tunnel));
    m_watch->start();
    m_watch->stop();
    QVERIFY(write(etc("resolv.conf"), Network));
    QTest::qWait(NoPutBackWithinMs);
    QCOMPARE(read(etc("resolv.conf")), Network);
}

// The down script takes its copy out of the way before it writes the file back.
void tst_ResolvConfWatch::fileOfTheDownScriptIsLeftAlone()
{
    QVERIFY(write(etc("resolv.conf"), Tunnel));
    m_watch->start();
    QVERIFY(QFile::rename(SessionFolder::savedResolvConf(), SessionFolder::savedResolvConf() + ".restoring"));
    QVERIFY(write(etc("resolv.conf"), Before));
    QTest::qWait(NoPutBackWithinMs);
    QCOMPARE(read(etc("resolv.conf")), Before);
}

void tst_ResolvConfWatch::tunnelWithoutResolverIsNotWatched()
{
    QVERIFY(QFile::remove(SessionFolder::savedResolvConf()));
    QVERIFY(write(etc("resolv.conf"), Before));
    m_watch->start();
    QVERIFY(write(etc("resolv.conf"), Network));
    QTest::qWait(NoPutBackWithinMs);
    QCOMPARE(read(etc("resolv.conf")), Network);
}

QTEST_GUILESS_MAIN(tst_ResolvConfWatch)
#include "tst_ResolvConfWatch.moc"
