/*
 * Tests Storage, the file in the app data folder that keeps this client's e-mail, password and
 * serial as one entry among entries for other app ids. init() gives each test a fresh temporary
 * folder. The expected files are built with the helpers below: a header of magic word, version and
 * entry count, then entries of four length-prefixed UTF-16 strings. The cases cover loading,
 * copying values from old app ids, setting damaged files aside, file rights, failed saves and
 * removal.
 */
#include "tests/client/api/ApiTestKit.h"

#include "client/api/Folders.h"
#include "client/api/account/Storage.h"
#include "shared/AppConstants.h"
#include "tests/support/PrivateNamespaces.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// The store's file layout, written out by hand.
QByteArray qtString(const QString& text)
{
    // A null string is written as length 0xFFFFFFFF with no units, while an empty string is length
    // 0; the store keeps the two apart on disk.
    if (text.isNull())
        return bigEndianWord(0xFFFFFFFF);
    QByteArray units;
    for (QChar c : text)
        units += bigEndianWord(c.unicode()).right(2);
    return bigEndianWord(quint32(units.size())) + units;
}

QByteArray header(quint32 count, quint32 version = 1)
{
    // Three big-endian 32-bit words: magic, format version, then entry count.
    return bigEndianWord(0x27921FD4) + bigEndianWord(version) + bigEndianWord(count);
}

QByteArray entry(const QString& appId, const QString& email, const QString& password, const QString& serial)
{
    return qtString(appId) + qtString(email) + qtString(password) + qtString(serial);
}

QByteArray ownEntry(const QString& email, const QString& password, const QString& serial)
{
    return entry(app_id, email, password, serial);
}

QByteArray freshEntry()
{
    // Empty, not null, strings: the entry the store creates for its own id when nothing can be
    // taken from the file.
    return ownEntry(QStringLiteral(""), QStringLiteral(""), QStringLiteral(""));
}

QByteArray foreignEntry()
{
    // An entry under an id the tests treat as neither this client's nor an old one, so the store
    // must keep it and never read values from it.
    return entry(QStringLiteral("X1"), QStringLiteral("e"), QStringLiteral("p"), QStringLiteral("s"));
}

// A foreign entry, then this client's with an e-mail, a null password and an
// empty serial.
const QByteArray TwoEntries =
    QByteArray::fromHex("27921fd4 00000001 00000002"
                        "00000004 00580031  00000002 0065  00000002 0070  00000002 0073"
                        "0000000e 004d00410043002d004f005a004d  00000006 006100400062  ffffffff  00000000");

// Same order as the fields after the id in an entry: e-mail, password, serial.
QStringList fieldsOf(const Storage& storage)
{
    return {storage.userEmail(), storage.userPassword(), storage.serial()};
}

} // namespace

class tst_Storage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noFileGivesOneFreshEntry();
    void load_data();
    void load();
    void migrationCopyIsSavedAtOnce();
    void emailChangeReachesDiskWithNextSave();
    void invalidateWritesNullStrings();
    void fileIsOwnersOnly();
    void storeOutOfReachIsToldAndKept();
    void failedSaveLeavesFileWhole_data();
    void failedSaveLeavesFileWhole();
    void removeStorage();

private:
    // Only valid between init() and cleanup(), while the temporary folder exists.
    QString path() const { return data->filePath(Storage::FileName); }

    std::unique_ptr<QTemporaryDir> data;
};

void tst_Storage::init()
{
    data = std::make_unique<QTemporaryDir>();
    // Points the store at this test's folder, so no case sees a file another one left.
    Folders::setAppDataFolder(data->path());
}

void tst_Storage::cleanup()
{
    // Deleting the temporary folder removes the store file and anything set aside beside it.
    data.reset();
}

void tst_Storage::noFileGivesOneFreshEntry()
{
    // With no file present, constructing the store writes one at once, holding a single entry for
    // this client.
    Storage storage;
    QCOMPARE(storage.problem(), QString());
    QCOMPARE(contentOf(path()),
             QByteArray::fromHex("27921fd4 00000001 00000001"
                                 "0000000e 004d00410043002d004f005a004d 00000000 00000000 00000000"));
    QCOMPARE(fieldsOf(storage), QStringList({"", "", ""}));
}

void tst_Storage::load_data()
{
    // Columns are the bytes written before the store is built, the bytes on disk after it is gone,
    // the fields it reads, and whether the original file must turn up under the unreadable suffix.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("setAside");

    const QString old0 = OldAppIdList.at(0);
    const QString old1 = OldAppIdList.at(1);
    const QStringList values{"e", "p", "s"};
    const QStringList fresh{"", "", ""};

    // Own entry found, nothing to add, so the file is written back byte for byte; the null
    // password and empty serial both read as empty.
    QTest::newRow("own entry among foreign ones") << TwoEntries << TwoEntries << QStringList{"a@b", "", ""} << false;
    QTest::newRow("foreign ids only: a fresh entry after them")
        << header(1) + foreignEntry() << header(2) + foreignEntry() + freshEntry() << fresh << false;
    // Only an old id present: its values are copied into a new own entry appended at the end, and
    // the count rises from 1 to 2.
    QTest::newRow("an old id: its values copied")
        << header(1) + entry(old1, "e", "p", "s") << header(2) + entry(old1, "e", "p", "s") + ownEntry("e", "p", "s")
        << values << false;
    // old1's entry comes first in the file, yet the values come from old0, so OldAppIdList order
    // decides, not file order.
    QTest::newRow("old ids in list order")
        << header(2) + entry(old1, "1", "1", "1") + entry(old0, "e", "p", "s")
        << header(3) + entry(old1, "1", "1", "1") + entry(old0, "e", "p", "s") + ownEntry("e", "p", "s") << values
        << false;
    // With an own entry present, old entries are not copied from and nothing is appended.
    QTest::newRow("own id before an old one")
        << header(2) + entry(old0, "1", "1", "1") + ownEntry("e", "p", "s")
        << header(2) + entry(old0, "1", "1", "1") + ownEntry("e", "p", "s") << values << false;
    // Duplicate own entries: the first is read and neither is dropped.
    QTest::newRow("two own entries: the first used, both kept")
        << header(2) + ownEntry("e", "p", "s") + ownEntry("2", "2", "2")
        << header(2) + ownEntry("e", "p", "s") + ownEntry("2", "2", "2") << values << false;
    QTest::newRow("version 7 read, 1 written")
        << header(1, 7) + ownEntry("e", "p", "s") << header(1) + ownEntry("e", "p", "s") << values << false;
    // A damaged file goes aside whole; what came before the damage is kept.
    const QString none;
    // chopped(3) cuts inside the serial, so e-mail and password survive, the serial is written
    // back null and the count stays 2.
    QTest::newRow("cut inside the second entry: the first and the fields before the cut kept")
        << header(2) + foreignEntry() + ownEntry("e", "p", "s").chopped(3)
        << header(2) + foreignEntry() + ownEntry("e", "p", none) << QStringList{"e", "p", ""} << true;
    // A length of 0x7FFFFFFE is far more bytes than follow, so the password cannot be read. The
    // e-mail before it is kept, and password and serial are saved null.
    QTest::newRow("password length damaged: the e-mail kept")
        << header(1) + qtString(app_id) + qtString("a@b") + bigEndianWord(0x7FFFFFFE) + qtString("p") + qtString("s")
        << header(1) + ownEntry("a@b", none, none) << QStringList{"a@b", "", ""} << true;
    // An odd byte length cannot hold whole UTF-16 units, so the e-mail is refused; the entry is
    // kept with three null fields, which still read as empty.
    QTest::newRow("e-mail length odd: the entry kept without it")
        << header(1) + qtString(app_id) + bigEndianWord(3) + "abc" << header(1) + ownEntry(none, none, none) << fresh
        << true;
    QTest::newRow("cut inside a length word") << header(2) + foreignEntry() + QByteArray::fromHex("0000")
                                              << header(2) + foreignEntry() + freshEntry() << fresh << true;
    // Nine bytes hold the whole 8-byte id and one byte of the next length word. That entry is kept
    // with null fields, and a fresh own entry is appended.
    QTest::newRow("cut inside the first entry: its id kept")
        << header(1) + foreignEntry().left(9) << header(2) + entry("X1", none, none, none) + freshEntry() << fresh
        << true;
    // A header claiming three entries with none after it: the rewritten count is what was actually
    // read plus the fresh entry, here 1.
    QTest::newRow("cut after the header") << header(3) << header(1) + freshEntry() << fresh << true;
    QTest::newRow("only the magic") << header(1).left(4) << header(1) + freshEntry() << fresh << true;
    // The one real entry is read and the count is written back as 1, yet the mismatch still sends
    // the original aside.
    QTest::newRow("a count far beyond the entries")
        << header(0xFFFFFFFF) + ownEntry("e", "p", "s") << header(1) + ownEntry("e", "p", "s") << values << true;
    QTest::newRow("a length far beyond the data")
        << header(2) + foreignEntry() + bigEndianWord(0x7FFFFFFE) + QByteArray(64, 'x')
        << header(2) + foreignEntry() + freshEntry() << fresh << true;
    // The very first string, the id, has an odd length, so nothing of the entry is kept.
    QTest::newRow("an odd length") << header(1) + bigEndianWord(3) + "abc" << header(1) + freshEntry() << fresh << true;
    QTest::newRow("bad magic: set aside")
        << QByteArray("not a store at all") << header(1) + freshEntry() << fresh << true;
    // No magic at all: nothing is read, the original goes aside and a fresh file takes its place.
    QTest::newRow("empty: set aside") << QByteArray() << header(1) + freshEntry() << fresh << true;
}

void tst_Storage::load()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, setAside);
    writeFile(path(), file, 0600);
    {
        // The block ends the store's life before the file is checked, so the check sees what is on
        // disk once the store is gone.
        Storage storage;
        QTEST(fieldsOf(storage), "fields");
    }
    QTEST(contentOf(path()), "saved");
    const QString aside = path() + Storage::UnreadableSuffix;
    QCOMPARE(QFile::exists(aside), setAside);
    if (setAside)
        QCOMPARE(contentOf(aside), file);
}

void tst_Storage::migrationCopyIsSavedAtOnce()
{
    // The copied entry reaches disk during construction, before any save(). A later save() updates
    // that appended entry and leaves the old-id entry as it was.
    const QByteArray old = entry(OldAppIdList.at(0), "e", "p", "s");
    writeFile(path(), header(1) + old, 0600);
    Storage storage;
    QCOMPARE(contentOf(path()), header(2) + old + ownEntry("e", "p", "s"));
    storage.setUserEmail(QStringLiteral("new@x"));
    storage.setSerial(QStringLiteral("S2"));
    QVERIFY(storage.save());
    QCOMPARE(contentOf(path()), header(2) + old + ownEntry("new@x", "p", "S2"));
}

void tst_Storage::emailChangeReachesDiskWithNextSave()
{
    writeFile(path(), TwoEntries, 0600);
    Storage storage;
    storage.setUserEmail(QStringLiteral("n+1@x.org"));
    QCOMPARE(storage.userEmail(), QStringLiteral("n+1@x.org"));
    // setUserEmail changes memory only; the file is untouched until save().
    QCOMPARE(contentOf(path()), TwoEntries);
    QVERIFY(storage.save());
    // The password read as null is written back null, and the serial read as empty stays empty, so
    // the two encodings survive a round trip.
    QCOMPARE(contentOf(path()), header(2) + foreignEntry() + ownEntry("n+1@x.org", QString(), ""));
}

void tst_Storage::invalidateWritesNullStrings()
{
    writeFile(path(), header(1) + ownEntry("e", "p", "s"), 0600);
    {
        Storage storage;
        // invalidate() writes at once, nulling all three fields of the own entry.
        storage.invalidate();
        QCOMPARE(contentOf(path()),
                 QByteArray::fromHex("27921fd4 00000001 00000001"
                                     "0000000e 004d00410043002d004f005a004d"
                                     "ffffffff ffffffff ffffffff"));
    }
    Storage again;
    // Read back, the null fields come out empty, the same as a fresh entry.
    QCOMPARE(fieldsOf(again), QStringList({"", "", ""}));
    QVERIFY(again.userEmail().isEmpty() && again.serial().isEmpty());
}

// A store that is there but cannot be read (a folder in its place) is an error
// to tell, and what it holds is kept aside, never written over.
void tst_Storage::storeOutOfReachIsToldAndKept()
{
    // A folder with content at the store's path cannot be opened as a file.
    QVERIFY(QDir().mkpath(path() + "/kept"));
    const MessageCapture log;
    {
        Storage storage;
        QCOMPARE(fieldsOf(storage), QStringList({"", "", ""}));
        QVERIFY(!storage.problem().isEmpty());
    }
    const QStringList errors = log.messages(QtCriticalMsg);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("ERROR Storage file cannot be read: " + path() + " "),
             qPrintable(errors.first()));
    // The folder is moved aside whole, content included, and a fresh file takes the path.
    QVERIFY(QFileInfo::exists(path() + Storage::UnreadableSuffix + "/kept"));
    QCOMPARE(contentOf(path()), header(1) + freshEntry());
}

void tst_Storage::fileIsOwnersOnly()
{
    // With nothing masked, a file made with default rights would be open to all.
    const mode_t previous = umask(0);
    {
        Storage fresh;
        QCOMPARE(modeOf(path()), 0600);
    }
    // A file found with wider rights is narrowed to 0600 when loaded.
    writeFile(path(), TwoEntries, 0644);
    {
        Storage older;
        QCOMPARE(modeOf(path()), 0600);
        // Rights widened while the store is open are narrowed again by save().
        writeFile(path(), TwoEntries, 0666);
        older.setSerial(QStringLiteral("S"));
        QVERIFY(older.save());
        QCOMPARE(modeOf(path()), 0600);
    }
    QCOMPARE(modeOf(path()), 0600);
    umask(previous);
}

void tst_Storage::failedSaveLeavesFileWhole_data()
{
    // Each row names the fault to set up and a fragment the log must contain.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");

    QTest::newRow("disk full") << "full"
                               << "ERROR Storage file can't be written:";
    QTest::newRow("no data folder") << "no folder"
                                    << "Storage file missing/can't be opened for writing";
    QTest::newRow("a folder in the file's place") << "folder"
                                                  << "Storage file missing/can't be opened for writing";
}

void tst_Storage::failedSaveLeavesFileWhole()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    const QString folder = data->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    // A small mounted filesystem lets the disk-full case be produced by filling it.
    const SmallDisk disk(folder, 16);
    QVERIFY(disk.isMounted());
    Folders::setAppDataFolder(folder);
    const QString file = folder + QLatin1Char('/') + Storage::FileName;
    // The data folder is pointed at a path that does not exist, and no file is written.
    if (fault == QLatin1String("no folder"))
        Folders::setAppDataFolder(folder + QStringLiteral("/gone"));
    else
        writeFile(file, TwoEntries, 0600);
    {
        Storage storage;
        // Faults come after construction, so the store loads normally and only save() meets them.
        if (fault == QLatin1String("full")) {
            QVERIFY(disk.fill());
        } else if (fault == QLatin1String("folder")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
        }
        const MessageCapture log;
        storage.setUserEmail(QStringLiteral("kept@x"));
        storage.setSerial(QStringLiteral("kept"));
        QVERIFY(!storage.save());
        QVERIFY2(!log.messages().filter(logged).isEmpty(), qPrintable(log.messages().join('\n')));
        // What could not be written stays in memory.
        QCOMPARE(storage.serial(), QStringLiteral("kept"));
    }
    // Only the full-disk case has a file left to compare; it must still hold the bytes from before
    // the failed save.
    if (fault == QLatin1String("full"))
        QCOMPARE(contentOf(file), TwoEntries);
    // Nothing half-written left behind.
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // No name containing the file name followed by a dot may remain, so no side file from the
    // failed write survives.
    QVERIFY2(left.filter(Storage::FileName + QLatin1Char('.')).isEmpty(), qPrintable(left.join(' ')));
}

void tst_Storage::removeStorage()
{
    Storage storage;
    // Constructing a store creates the file, so there is one to remove.
    QVERIFY(QFile::exists(path()));
    {
        const MessageCapture log;
        storage.removeStorage();
        QCOMPARE(log.messages(QtDebugMsg),
                 QStringList{QStringLiteral("storage file '%1' was removed successfully").arg(path())});
    }
    QVERIFY(!QFile::exists(path()));
    // A second removal, with no file left, fails and reports exactly once at critical level.
    const MessageCapture log;
    storage.removeStorage();
    const QStringList critical = log.messages(QtCriticalMsg);
    QCOMPARE(critical.size(), 1);
    QVERIFY2(critical[0].startsWith(QStringLiteral("ERROR storage file cannot be removed due error = ")),
             qPrintable(critical[0]));
}

OZM_NAMESPACE_TEST_MAIN(tst_Storage, PrivateNamespaces::Options())
#include "tst_Storage.moc"
