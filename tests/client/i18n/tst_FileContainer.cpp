/*
 * Tests FileContainer, the reader of pack files, against the fixture's reference pack and against
 * damaged variants of it. Each test gets a fresh temporary folder to write them into. The tests
 * pin the reference pack's bytes, then check lookup by name and path, closing and reopening,
 * refusal of damaged headers, and that a damaged data block fails only the reads that need it.
 * withU32 patches one big-endian field, so each damaged pack differs from the good one in exactly
 * one place.
 */
#include "client/i18n/FileContainer.h"
#include "tests/client/i18n/PackFixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace PackFixture;

namespace {

const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
const QByteArray catalogue = QByteArray::fromHex("514d0001");

// Takes the bytes by value, so the caller's pack is left untouched. Writes value most significant
// byte first over the four bytes at offset; for example, 0x7FFFFFFE at offset 12 puts 7f ff ff fe
// in bytes 12 to 15. offset + 4 must lie within the array.
QByteArray withU32(QByteArray bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (24 - 8 * i));
    return bytes;
}

} // namespace

class tst_FileContainer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void referencePackIsTheKnownOne();
    void readFile_data();
    void readFile();
    void find_data();
    void find();
    void openAndReopen();
    void damagedHeader_data();
    void damagedHeader();
    void damagedBlock_data();
    void damagedBlock();
    void nullBlockBeforeAnother();

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_FileContainer::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Pins the fixture's size and hash, so a change to referencePack shows up here first. Otherwise it
// would surface only as mismatches in damagedHeader and damagedBlock, whose hard-coded offsets
// assume this exact layout.
void tst_FileContainer::referencePackIsTheKnownOne()
{
    const QByteArray bytes = referencePack();
    QCOMPARE(bytes.size(), 218);
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
             QByteArray("a5c0cdec74dce05387404c0b99f94728898be0eb14fae392207ac16dd874083f"));
}

void tst_FileContainer::readFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("image") << "qs_menuscr_small.png"
                           << "/images/ui" << png;
    QTest::newRow("catalogue") << "translation.qm"
                               << "/" << catalogue;
    QTest::newRow("case of the name ignored") << "TRANSLATION.QM"
                                              << "/" << catalogue;
    QTest::newRow("case of the path ignored") << "qs_menuscr_small.png"
                                              << "/Images/UI" << png;
    // readFile ignores case in both the name and the path, but an empty path matches nothing.
    QTest::newRow("empty path names nothing") << "translation.qm"
                                              << "" << QByteArray();
    QTest::newRow("a folder has no contents") << "ui"
                                              << "/images" << QByteArray();
    QTest::newRow("unknown file") << "translation.qm"
                                  << "/images" << QByteArray();
}

void tst_FileContainer::readFile()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);

    FileContainer container(writePack(*m_dir, referencePack()));
    QVERIFY(container.isContainerOpened());
    // Every failed lookup logs the same critical message ending in INVALIDE_FILE_INDEX, so it is
    // declared expected only for the rows that fail.
    if (expected.isNull())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("error = INVALIDE_FILE_INDEX$"));
    const QByteArray contents = container.readFile(name, path);
    QCOMPARE(contents, expected);
    // QByteArray equality treats null and empty as equal, so only this separate check tells a
    // failed read, which is null, from an empty file.
    QCOMPARE(contents.isNull(), expected.isNull());
}

void tst_FileContainer::find_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("foundAt");

    QTest::newRow("file") << int(FatItem::File) << "translation.qm"
                          << "/"
                          << "/translation.qm";
    // Unlike readFile, find compares names and paths with their case. An empty path matches a file
    // in any folder, and a folder never matches a File search.
    QTest::newRow("case matters") << int(FatItem::File) << "TRANSLATION.QM"
                                  << "/"
                                  << "";
    QTest::newRow("empty path matches any") << int(FatItem::File) << "qs_menuscr_small.png"
                                            << ""
                                            << "/images/ui/qs_menuscr_small.png";
    QTest::newRow("folder") << int(FatItem::Directory) << "ui"
                            << "/images"
                            << "/images/ui";
    QTest::newRow("folder, case of the path matters") << int(FatItem::Directory) << "ui"
                                                      << "/IMAGES"
                                                      << "";
    QTest::newRow("type matters") << int(FatItem::File) << "ui"
                                  << ""
                                  << "";
}

void tst_FileContainer::find()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, foundAt);

    const FileContainer container(writePack(*m_dir, referencePack()));
    const FatItem item = container.find(FatItem::Type(type), name, path);
    QCOMPARE(item.isNull(), foundAt.isEmpty());
    if (!item.isNull())
        QCOMPARE(item.fullPath(), foundAt);
    const FatItem shorthand = type == FatItem::File ? container.findFile(name, path) : container.findDir(name, path);
    // The findFile and findDir shorthands must agree with find. On a miss both give a null item,
    // and the full paths of the two null items compare equal.
    QCOMPARE(shorthand.fullPath(), item.fullPath());
}

void tst_FileContainer::openAndReopen()
{
    const QString path = writePack(*m_dir, referencePack());
    FileContainer container;
    // The folder "sub" does not exist, so this open succeeds only because the path is cleaned as
    // text. containerPath reports the cleaned form.
    QVERIFY(container.open(m_dir->path() + "/./sub/../pack.ldat"));
    QCOMPARE(container.containerPath(), path);
    // The four entries are the two folders, the image and the catalogue.
    QCOMPARE(container.items().size(), 4);

    container.closeContainer();
    QVERIFY(!container.isContainerOpened());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(" is closed$"));
    // A closed container refuses reads and logs, rather than returning anything.
    QVERIFY(container.readFile(0).isNull());

    // An empty path reopens the last pack opened, so the catalogue at index 1 reads again.
    QVERIFY(container.open(QString()));
    QCOMPARE(container.readFile(1), catalogue);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ReadOnly, file .*missing.ldat\" error="));
    QVERIFY(!container.open(m_dir->filePath("missing.ldat")));
    // A failed open also drops the entries of the pack that was open before.
    QVERIFY(container.items().isEmpty());

    FileContainer fresh;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ReadOnly, file "));
    // A container that never opened has no earlier path to fall back to, so opening with an empty
    // path fails.
    QVERIFY(!fresh.open(QString()));
}

void tst_FileContainer::damagedHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");

    // The patched fields are the magic at 0, the version at 4, the entry count at 8 and the first
    // entry's name length at 12. Version 0 is too old and 2 too new, so 1 is the version accepted.
    // Only the first six rows check for a specific logged message.
    const QByteArray good = referencePack();
    QTest::newRow("empty file") << QByteArray() << "bad file format";
    QTest::newRow("cut in the magic") << good.left(2) << "bad file format";
    QTest::newRow("cut in the version") << good.left(6) << "bad file format";
    QTest::newRow("bad magic") << withU32(good, 0, 0x27921FD5) << "bad file format";
    QTest::newRow("version 0") << withU32(good, 4, 0) << "file version is too old";
    QTest::newRow("version 2") << withU32(good, 4, 2) << "file version is too new";
    QTest::newRow("count 0") << withU32(good, 8, 0) << "";
    QTest::newRow("count 0xFFFFFFFF") << withU32(good, 8, 0xFFFFFFFF) << "";
    QTest::newRow("count past the entries") << withU32(good, 8, 5) << "";
    QTest::newRow("cut after the count") << good.left(12) << "";
    QTest::newRow("cut in an entry") << good.left(100) << "";
    QTest::newRow("name length 0x7FFFFFFE") << withU32(good, 12, 0x7FFFFFFE) << "";
    QTest::newRow("name length 0xFFFFFFFE") << withU32(good, 12, 0xFFFFFFFE) << "";
    QTest::newRow("odd name length") << withU32(good, 12, 11) << "";
}

// Each of these fails at once; the test runs with a cap on single allocations, so trusting a count or a length
// from the file would abort it.
void tst_FileContainer::damagedHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);

    if (!logged.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("ERROR [file container] " + logged));
    FileContainer container;
    // Every row writes its bytes over the same pack.ldat in the test's folder.
    QVERIFY(!container.open(writePack(*m_dir, bytes)));
    QVERIFY(!container.isContainerOpened());
    QVERIFY(container.items().isEmpty());
}

void tst_FileContainer::damagedBlock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("broken");
    QTest::addColumn<QByteArray>("other");

    // The reference pack's blocks: the image's at 0xc6, the catalogue's at 0xd2.
    const QByteArray good = referencePack();
    // Each block is a 4-byte length followed by that many bytes. The image's 8 bytes run from 0xca
    // to 0xd2 and the catalogue's 4 bytes from 0xd6 to 0xda, which is the pack's 218 bytes.
    // chopped(2) therefore leaves the catalogue 2 bytes short, and left(0xd2) drops its whole
    // block.
    QTest::newRow("last block cut short") << good.chopped(2) << 1u << png;
    QTest::newRow("last block missing") << good.left(0xd2) << 1u << png;
    QTest::newRow("last block claims 2 GB") << withU32(good, 0xd2, 0x7FFFFFFE) << 1u << png;
    // When the first block claims a length past the end of the file, the rows expect both reads to
    // fail. The catalogue's block is not readable once the block before it is bad.
    QTest::newRow("first block claims 4 GB") << withU32(good, 0xc6, 0xFFFFFFFE) << 1u << QByteArray();
    QTest::newRow("first block claims 2 GB") << withU32(good, 0xc6, 0x7FFFFFFE) << 1u << QByteArray();
}

// A failed read leaves the container as it was: the files that are whole still read.
void tst_FileContainer::damagedBlock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, broken);
    QFETCH(QByteArray, other);

    // broken is 1, the catalogue, in every row, and 1 - broken is the image.
    FileContainer container(writePack(*m_dir, bytes));
    QVERIFY(container.isContainerOpened());
    QVERIFY(container.readFile(broken).isNull());
    QCOMPARE(container.readFile(1 - broken), other);
    QCOMPARE(container.readFile(1 - broken).isNull(), other.isNull());
    // Reading the broken file a second time checks that the first failure left nothing behind that
    // changes the result. The next check confirms the failure did not close the container.
    QVERIFY(container.readFile(broken).isNull());
    QVERIFY(container.isContainerOpened());
}

void tst_FileContainer::nullBlockBeforeAnother()
{
    // Three files indexed 0 to 2; the middle one is stored with a null block.
    const QList<FatItem> items{
        {"a", FatItem::File, 0, "/"}, {"b", FatItem::File, 1, "/"}, {"c", FatItem::File, 2, "/"}};
    FileContainer container(writePack(*m_dir, packBytes(items, {"A", QByteArray(), "C"})));
    // Reading c before b checks that a null block earlier in the file does not shift where the
    // later blocks are found.
    QCOMPARE(container.readFile("c", "/"), QByteArray("C"));
    // Present, though stored as "no block": an empty file, not a failure.
    const QByteArray empty = container.readFile("b", "/");
    QVERIFY(empty.isEmpty() && !empty.isNull());
    QCOMPARE(container.readFile("a", "/"), QByteArray("A"));
}

QTEST_GUILESS_MAIN(tst_FileContainer)
#include "tst_FileContainer.moc"
