#include "backend/control/SessionCleanup.h"
#include "backend/vpn/SessionFolder.h"
#include "tests/backend/vpn/TestFiles.h"
#include "tests/fakes/OpenvpnSandbox.h"
#include "tests/support/PrivateNamespaces.h"

#include <QProcess>
#include <QtTest>

#include <sys/mount.h>

namespace {

const QByteArray TunnelResolver = "nameserver 10.8.0.1\n";
const QByteArray SavedResolver = "nameserver 192.0.2.53\n";
const QByteArray Pid = "4242\n";

} // namespace

// What a session left is undone by the backend that holds the network's session
// alone, and the session is let go once nothing stays to put back; in namespaces of
// the test's own with a private /etc/resolv.conf.
class tst_SessionCleanup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sessionIsLetGoOnceWhatItLeftIsUndone_data();
    void sessionIsLetGoOnceWhatItLeftIsUndone();

private:
    std::unique_ptr<OpenvpnSandbox> sandbox;
};

void tst_SessionCleanup::init()
{
    QVERIFY(TestFiles::write("/etc/resolv.conf", TunnelResolver));
    sandbox = std::make_unique<OpenvpnSandbox>();
    QVERIFY(sandbox->isValid());
}

void tst_SessionCleanup::cleanup()
{
    sandbox.reset();
    ::umount2("/etc/resolv.conf", MNT_DETACH);
    QVERIFY(PrivateNamespaces::privateFile("/etc/resolv.conf", {}));
}

void tst_SessionCleanup::sessionIsLetGoOnceWhatItLeftIsUndone_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("rotated");
    QTest::addColumn<bool>("undone");
    QTest::addColumn<bool>("letGo");
    QTest::newRow("openvpn ended") << "after openvpn"
                                   << "" << true << true << true;
    QTest::newRow("openvpn ended, resolver cannot be put back") << "after openvpn"
                                                                << "read-only resolver" << true << false << false;
    QTest::newRow("openvpn still runs") << "after openvpn"
                                        << "openvpn runs" << false << false << false;
    QTest::newRow("a killed session's, at the start") << "at start"
                                                      << "" << true << true << true;
    QTest::newRow("a killed session's, at the start, another backend holds it")
        << "at start"
        << "another backend" << false << false << false;
}

void tst_SessionCleanup::sessionIsLetGoOnceWhatItLeftIsUndone()
{
    QFETCH(QString, when);
    QFETCH(QString, obstacle);
    QFETCH(bool, rotated);
    QFETCH(bool, undone);
    QFETCH(bool, letGo);
    QVERIFY(TestFiles::write(SessionFolder::savedResolvConf(), SavedResolver));
    QVERIFY(SessionFolder::markTunnel());
    QVERIFY(TestFiles::write(sandbox->dataFile("openvpn.pid"), Pid));
    QProcess holder;
    if (when == "at start") // the backend that held it ended
        SessionFolder::setBaseForTests(sandbox->appFile("session"));
    if (obstacle == "another backend") {
        holder.start("/usr/bin/flock",
                     {"--nonblock", "--no-fork", SessionFolder::path() + "/session.lock", "--command",
                      "echo held; exec sleep 60"});
        QVERIFY(holder.waitForReadyRead(10000));
    }
    if (obstacle == "read-only resolver")
        QCOMPARE(::mount(nullptr, "/etc/resolv.conf", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    if (obstacle == "openvpn runs")
        QVERIFY(sandbox->startOurs() > 0);

    if (when == "at start")
        SessionCleanup::takeLeftSession();
    else
        SessionCleanup::afterOpenvpn();

    QCOMPARE(TestFiles::read("/etc/resolv.conf"), undone ? SavedResolver : TunnelResolver);
    QCOMPARE(TestFiles::read(sandbox->dataFile(rotated ? "openvpn.last_pid" : "openvpn.pid")), Pid);
    QCOMPARE(QFile::exists(sandbox->dataFile("openvpn.pid")), !rotated);
    const bool heldElsewhere = obstacle == "another backend";
    QCOMPARE(SessionFolder::holdsSession(), !letGo && !heldElsewhere);
    QCOMPARE(QFileInfo::exists(SessionFolder::path()), !letGo);
    holder.kill();
    holder.waitForFinished();
}

OZM_NAMESPACE_TEST_MAIN(tst_SessionCleanup, PrivateNamespaces::Options().withOwnProcesses())
#include "tst_SessionCleanup.moc"
