/*
 * Tests ResourcesCache with CacheEntry, which keeps one file per item name, "<name>.dat", in a
 * "cachedresources" directory under the app data folder. A file holds the word 0x55555555, then
 * version 2, then Last-Modified and the data, each as a big-endian length-prefixed array. Each
 * test gets a new temporary app data folder. The tests cover a byte-for-byte round trip, refused
 * files, removal, names that are not plain words, a full disk, file modes under any umask, and a
 * link left where the entry file goes.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/Folders.h"
#include "client/api/brand/CacheEntry.h"
#include "client/api/brand/ResourcesCache.h"
#include "tests/support/PrivateNamespaces.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using Cache = ResourcesCache<CacheEntry>;

class tst_ResourcesCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void refusedFile_data();
    void refusedFile();
    void removeEntry();
    void unusableName_data();
    void unusableName();
    void failedWriteKeepsOldFile();
    void ownerOnlyWhateverTheMask_data();
    void ownerOnlyWhateverTheMask();
    void linkInTheFilesPlaceIsReplaced();

private:
    std::unique_ptr<QTemporaryDir> data;
};

namespace {

// The QDataStream form of a QByteArray: a null array is the single word 0xFFFFFFFF, and any other
// array is its size as a 4-byte big-endian word followed by its bytes. For example, "x" becomes 00
// 00 00 01 'x', and "" becomes a size of zero with no bytes, which is different from null.
QByteArray array(const QByteArray& bytes)
{
    return bytes.isNull() ? bigEndianWord(0xFFFFFFFF) : bigEndianWord(quint32(bytes.size())) + bytes;
}

} // namespace

void tst_ResourcesCache::init()
{
    // A new folder for each test, so "cachedresources" does not exist yet when roundTrip starts.
    data = std::make_unique<QTemporaryDir>();
    QVERIFY(data->isValid());
    Folders::setAppDataFolder(data->path());
}

void tst_ResourcesCache::roundTrip_data()
{
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("null Last-Modified") << QByteArray() << QByteArray("\x89PNG data", 9);
    // 70000 bytes need more than a 16-bit length.
    QTest::newRow("with Last-Modified") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray(70000, '\x01');
    QTest::newRow("empty Last-Modified") << QByteArray("") << QByteArray("x");
}

// The directory is made on the way; the file is the layout byte for byte.
void tst_ResourcesCache::roundTrip()
{
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, bytes);
    const QString dir = data->filePath(QStringLiteral("cachedresources"));
    QVERIFY(!QFileInfo::exists(dir));
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{lastModified, bytes}));
    // The entry path is the directory plus "/<name>.dat".
    QCOMPARE(Cache::entryFilePath(QStringLiteral("logo")), dir + QStringLiteral("/logo.dat"));
    QCOMPARE(contentOf(dir + QStringLiteral("/logo.dat")),
             bigEndianWord(0x55555555) + bigEndianWord(2) + array(lastModified) + array(bytes));
    const CacheEntry entry = Cache::loadEntry(QStringLiteral("logo"));
    // Checked apart from the comparison below, because a null QByteArray compares equal to an
    // empty one.
    QCOMPARE(entry.lastModified.isNull(), lastModified.isNull());
    QCOMPARE(entry.lastModified, lastModified);
    QCOMPARE(entry.data, bytes);
}

void tst_ResourcesCache::refusedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logged");
    // Valid arrays after the header, so only the header decides each row.
    const QByteArray rest = array("x") + array("y");
    QTest::newRow("version 1") << bigEndianWord(0x55555555) + bigEndianWord(1) + rest
                               << "ERROR [resource's cache] cache file logo is too old , version= 1";
    QTest::newRow("version 3") << bigEndianWord(0x55555555) + bigEndianWord(3) + rest
                               << "ERROR [resource's cache] cache file logo is too new , version= 3";
    QTest::newRow("bad magic") << bigEndianWord(0x55555554) + bigEndianWord(2) + rest
                               << "ERROR [resource's cache] cache file logo has bad format";
    QTest::newRow("empty file") << QByteArray() << "ERROR [resource's cache] cache file logo has bad format";
    // "none" marks the row that writes no file at all.
    QTest::newRow("missing") << QByteArray("none") << "ERROR [resource's cache] cache file missing/can't be opened:";
}

void tst_ResourcesCache::refusedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logged);
    if (content != "none")
        writeFile(Cache::entryFilePath(QStringLiteral("logo")), content);
    const MessageCapture log;
    const CacheEntry entry = Cache::loadEntry(QStringLiteral("logo"));
    QVERIFY(entry.isEmpty());
    QVERIFY(entry.lastModified.isEmpty());
    const QStringList critical = log.messages(QtCriticalMsg);
    // Each refused load logs exactly one critical, and only its start is matched.
    QVERIFY2(critical.size() == 1 && critical.first().startsWith(logged), qPrintable(critical.join('\n')));
    // A bad file stays until a good download replaces it.
    QCOMPARE(QFileInfo::exists(Cache::entryFilePath(QStringLiteral("logo"))), content != "none");
}

void tst_ResourcesCache::removeEntry()
{
    // Removing an entry that does not exist counts as success, both before saving and after
    // removing.
    QVERIFY(Cache::removeEntry(QStringLiteral("logo")));
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray(), "x"}));
    QVERIFY(Cache::removeEntry(QStringLiteral("logo")));
    QVERIFY(!QFileInfo::exists(Cache::entryFilePath(QStringLiteral("logo"))));
    QVERIFY(Cache::removeEntry(QStringLiteral("logo")));
}

void tst_ResourcesCache::unusableName_data()
{
    QTest::addColumn<QString>("name");
    // Names with "..", a slash, a dot, a blank, and the empty name are all refused.
    QTest::newRow("parent folder") << "../configuration";
    QTest::newRow("path") << "a/b";
    QTest::newRow("dot") << "logo.png";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "my logo";
}

// A name is never a path: nothing is written, read or removed for it.
void tst_ResourcesCache::unusableName()
{
    QFETCH(QString, name);
    // Decoy files sit where "../configuration" and "a/b" would land if the names were used as
    // paths.
    writeFile(data->filePath(QStringLiteral("configuration.dat")), "keep");
    writeFile(data->filePath(QStringLiteral("cachedresources/a/b.dat")), "keep");
    const MessageCapture log;
    QVERIFY(!Cache::saveEntry(name, CacheEntry{QByteArray(), "x"}));
    QVERIFY(Cache::loadEntry(name).isEmpty());
    QVERIFY(!Cache::removeEntry(name));
    QCOMPARE(contentOf(data->filePath(QStringLiteral("configuration.dat"))), QByteArray("keep"));
    QCOMPARE(contentOf(data->filePath(QStringLiteral("cachedresources/a/b.dat"))), QByteArray("keep"));
    QCOMPARE(QDir(data->filePath(QStringLiteral("cachedresources"))).entryList(QDir::Files), QStringList());
    // Three criticals are expected, one each for the save, the load and the remove.
    QCOMPARE(log.messages(QtCriticalMsg).filter(QStringLiteral("[resource's cache] refused item name")).size(), 3);
}

// A full disk is a failed save, and the file cached before stays whole.
void tst_ResourcesCache::failedWriteKeepsOldFile()
{
    const QString dir = data->filePath(QStringLiteral("cachedresources"));
    QVERIFY(QDir().mkpath(dir));
    // A small filesystem is mounted over the cache directory so that fill() can leave it with no
    // room.
    const SmallDisk disk(dir, 16);
    QVERIFY(disk.isMounted());
    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{"old", "old data"}));
    const QByteArray before = contentOf(Cache::entryFilePath(QStringLiteral("logo")));
    QVERIFY(disk.fill());
    const MessageCapture log;
    // The 8000-byte save fails on the full disk, and the earlier file must match byte for byte
    // what it held before.
    QVERIFY(!Cache::saveEntry(QStringLiteral("logo"), CacheEntry{"new", QByteArray(8000, 'n')}));
    QVERIFY(!log.messages(QtCriticalMsg).isEmpty());
    QCOMPARE(contentOf(Cache::entryFilePath(QStringLiteral("logo"))), before);
}

void tst_ResourcesCache::ownerOnlyWhateverTheMask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("olderCache");
    QTest::newRow("mask 000") << 0 << false;
    QTest::newRow("mask 022") << 022 << false;
    // This row first opens an existing cache directory to mode 0755, which the save must narrow.
    QTest::newRow("an older cache open to others") << 022 << true;
}

// What the cache holds is shown as the operator's own: nobody else may read or
// change it, whatever mask the client was started with.
void tst_ResourcesCache::ownerOnlyWhateverTheMask()
{
    QFETCH(int, mask);
    QFETCH(bool, olderCache);
    const QString dir = data->filePath(QStringLiteral("cachedresources"));
    const QString file = dir + QStringLiteral("/logo.dat");
    if (olderCache) {
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    }
    // The umask applies only around the save and is restored before the checks.
    const mode_t previous = ::umask(mode_t(mask));
    const bool saved = Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray("L"), QByteArray("image")});
    ::umask(previous);
    QVERIFY(saved);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &status), 0);
    // The directory must end up at 0700 and the file at 0600, whatever the mask or the directory's
    // earlier mode.
    QCOMPARE(int(status.st_mode & 07777), 0700);
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0600);
}

// A link planted in the cache is replaced by the entry; its target stays as it was.
void tst_ResourcesCache::linkInTheFilesPlaceIsReplaced()
{
    const QString dir = data->filePath(QStringLiteral("cachedresources"));
    const QString target = data->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(dir));
    QFile elsewhere(target);
    QVERIFY(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("not the cache's");
    elsewhere.close();
    // A symbolic link is put at the entry's path, pointing at a file outside the cache.
    QVERIFY(QFile::link(target, dir + QStringLiteral("/logo.dat")));

    QVERIFY(Cache::saveEntry(QStringLiteral("logo"), CacheEntry{QByteArray("L"), QByteArray("image")}));
    QCOMPARE(contentOf(target), QByteArray("not the cache's"));
    // After the save the entry is a regular file holding the new data, and the link's target keeps
    // its old content.
    QVERIFY(!QFileInfo(dir + QStringLiteral("/logo.dat")).isSymLink());
    QCOMPARE(Cache::loadEntry(QStringLiteral("logo")).data, QByteArray("image"));
}

OZM_NAMESPACE_TEST_MAIN(tst_ResourcesCache, PrivateNamespaces::Options())
#include "tst_ResourcesCache.moc"
