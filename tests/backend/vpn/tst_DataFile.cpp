/*
 * Tests DataFile, which opens one folder and then reads, renames, removes and creates files inside
 * it; openFolder comes first in each case. readTail must return a regular file's last bytes and
 * nothing for links, extra hard links, FIFOs or folders; openFolder must accept only a real
 * folder; swapping the folder's path for a link afterwards must redirect no later call; files
 * created for the child must be 0600 and belong to the folder's owner.
 */
#include "backend/vpn/DataFile.h"
#include "tests/backend/vpn/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The backend works as root in a folder the user controls.
class tst_DataFile : public QObject
{
    Q_OBJECT
private slots:
    void readTail_data();
    void readTail();
    void folderMustBeAFolderItself_data();
    void folderMustBeAFolderItself();
    void folderSwappedForALinkChangesNothing();
    void childFilesAreTheFolderOwnersAlone();
};

void tst_DataFile::readTail_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("read");

    const QByteArray text = "AUTH_FAILED\n";
    QTest::newRow("file") << "file" << text << text;
    QTest::newRow("empty file") << "file" << QByteArray() << QByteArray();
    QTest::newRow("no file") << "missing" << text << QByteArray();
    // 1000 bytes of 'h' and then 64 of 't': a 64-byte tail is exactly the 't' run.
    QTest::newRow("long file keeps its end")
        << "file" << QByteArray(1000, 'h') + QByteArray(64, 't') << QByteArray(64, 't');
    // From here on openvpn.log leads to, or is, something other than a plain file of its own, and
    // nothing may be read.
    QTest::newRow("symbolic link") << "symlink" << text << QByteArray();
    QTest::newRow("second hard link") << "hardlink" << text << QByteArray();
    QTest::newRow("FIFO") << "fifo" << text << QByteArray();
    QTest::newRow("folder") << "folder" << text << QByteArray();
}

void tst_DataFile::readTail()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, read);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath("openvpn.log");
    const QString elsewhere = dir.filePath("secret");
    // Only the file kind writes openvpn.log itself; the others write secret, which the link kinds
    // then point at and the missing kind leaves as the only file.
    QVERIFY(TestFiles::write(kind == "file" ? log : elsewhere, content));
    if (kind == "symlink")
        QVERIFY(QFile::link(elsewhere, log));
    else if (kind == "hardlink")
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(log).constData()), 0);
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("openvpn.log"));

    QVERIFY(DataFile::openFolder(dir.path()));
    QCOMPARE(DataFile::readTail("openvpn.log", 64), read);
}

void tst_DataFile::folderMustBeAFolderItself_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opened");

    QTest::newRow("folder") << "folder" << true;
    // A link is refused even when it points at a real folder.
    QTest::newRow("link to a folder") << "symlink" << false;
    QTest::newRow("file") << "file" << false;
    QTest::newRow("nothing") << "missing" << false;
}

void tst_DataFile::folderMustBeAFolderItself()
{
    QFETCH(QString, kind);
    QFETCH(bool, opened);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath("data");
    if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("data"));
    else if (kind == "symlink")
        QVERIFY(QFile::link(dir.path(), data));
    else if (kind == "file")
        QVERIFY(TestFiles::write(data, "x"));

    // After a failed openFolder, folderStatus reports false as well.
    QCOMPARE(DataFile::openFolder(data), opened);
    struct stat status;
    QCOMPARE(DataFile::folderStatus(status), opened);
    // Without a folder nothing is made anywhere.
    const int fd = DataFile::createForChild("openvpn.log");
    QCOMPARE(fd >= 0, opened);
    if (fd >= 0)
        ::close(fd);
}

// The folder above is the user's: after the check the data folder may be swapped
// for a link to any other folder. Every operation stays in the folder opened.
void tst_DataFile::folderSwappedForALinkChangesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir top(dir.path());
    QVERIFY(top.mkdir("data") && top.mkdir("other"));
    QVERIFY(TestFiles::write(dir.filePath("data/openvpn.log"), "ours"));
    QVERIFY(TestFiles::write(dir.filePath("data/openvpn.pid"), "123"));
    const QStringList otherFiles{"openvpn.last_pid", "openvpn.log", "openvpn.pid", "openvpn_01.log"};
    for (const QString& name : otherFiles)
        QVERIFY(TestFiles::write(dir.filePath("other/" + name), "other's " + name.toLatin1()));

    // The folder is opened before its path is renamed away and replaced by a link to other, so
    // each call below shows whether it follows the opened folder or the path.
    QVERIFY(DataFile::openFolder(dir.filePath("data")));
    QVERIFY(top.rename("data", "data.checked"));
    QVERIFY(QFile::link(dir.filePath("other"), dir.filePath("data")));

    QVERIFY(DataFile::exists("openvpn.log"));
    // openvpn_01.log exists only in other, so it must not be found.
    QVERIFY(!DataFile::exists("openvpn_01.log"));
    QByteArray pid;
    QVERIFY(DataFile::readAll("openvpn.pid", pid));
    QCOMPARE(pid, QByteArray("123"));
    QCOMPARE(DataFile::readTail("openvpn.log", 64), QByteArray("ours"));
    QVERIFY(DataFile::rename("openvpn.log", "openvpn_01.log"));
    // openvpn.last_pid also exists only in other; remove must fail rather than delete it there.
    QVERIFY(!DataFile::remove("openvpn.last_pid"));
    QVERIFY(DataFile::rename("openvpn.pid", "openvpn.last_pid"));
    const int fd = DataFile::createForChild("openvpn.log");
    QVERIFY(fd >= 0);
    ::close(fd);

    // The opened folder ends with the renamed pid file, the newly created log and the renamed old
    // log; other keeps its four files unchanged.
    QCOMPARE(QDir(dir.filePath("data.checked")).entryList(QDir::Files),
             (QStringList{"openvpn.last_pid", "openvpn.log", "openvpn_01.log"}));
    QCOMPARE(TestFiles::read(dir.filePath("data.checked/openvpn_01.log")), QByteArray("ours"));
    QCOMPARE(QDir(dir.filePath("other")).entryList(QDir::Files), otherFiles);
    for (const QString& name : otherFiles)
        QCOMPARE(TestFiles::read(dir.filePath("other/" + name)), "other's " + name.toLatin1());
}

// Root makes openvpn's files in the user's folder: the user reads them, no one
// else does.
void tst_DataFile::childFilesAreTheFolderOwnersAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Giving the folder to 65534 needs root; the file root then creates in it must be 0600 and
    // 65534:65534, not root's.
    const uint user = 65534;
    QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), user, user) == 0);
    QVERIFY(DataFile::openFolder(dir.path()));
    const int fd = DataFile::createForChild("openvpn.log");
    QVERIFY(fd >= 0);
    ::close(fd);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("openvpn.log")).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    QCOMPARE(uint(status.st_uid), user);
    QCOMPARE(uint(status.st_gid), user);
}

QTEST_GUILESS_MAIN(tst_DataFile)
#include "tst_DataFile.moc"
