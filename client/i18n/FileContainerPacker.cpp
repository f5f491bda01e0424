/*
 * Builds a pack from a folder tree and writes a pack's tree back out to disk. pack walks the
 * source with collect, giving each file the next block index, then writes the header and every
 * file's bytes in that order through a QSaveFile. Unpacking and export both go through writeTree,
 * which checks every entry's name and path before writeLevel empties the target and recurses level
 * by level, matching entries by their path string. removeDir clears a target without following
 * symbolic links.
 */
#include "client/i18n/FileContainerPacker.h"

#include "client/i18n/ContainerHeader.h"
#include "client/i18n/FileContainer.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace {

// Deeper packs are refused outright: ours hold "/images/ui" at most, and the bound keeps a hostile directory from
// driving the recursion.
constexpr int maxNesting = 16;

// cleanPath drops "." parts, resolves ".." parts and removes doubled separators before the
// separators become the platform's own.
QString normalized(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

bool isSafeName(const QString& name)
{
    // A safe name is a single path component: not empty, not "." or "..", with no separator of
    // either kind and no NUL character.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The number of folders a path names below the pack's root, or -1 when it is not "/" followed by safe names.
int folderDepth(const QString& path)
{
    if (path == QLatin1String("/"))
        return 0;
    if (!path.startsWith(QLatin1Char('/')))
        return -1;
    // For "/images/ui" the names are "images" and "ui", giving depth 2; a trailing or doubled
    // slash yields an empty name and so -1.
    const QStringList names = path.mid(1).split(QLatin1Char('/'));
    for (const QString& name : names) {
        if (!isSafeName(name))
            return -1;
    }
    return names.size();
}

// Every entry is checked before the first write: a name like "..", "" or "a/b" would reach outside the destination
// or recurse without end.
bool isSafeEntry(const FatItem& item)
{
    const int depth = folderDepth(item.path);
    if (depth < 0 || !isSafeName(item.name)) {
        qCritical().nospace() << "ERROR [file container] unpacking, refused entry " << item.name << " in " << item.path;
        return false;
    }
    // A folder entry adds one level for itself, so a folder in a path of depth 16 makes 17 and is
    // refused.
    if (depth + (item.type == FatItem::Directory ? 1 : 0) > maxNesting) {
        qCritical().nospace() << "ERROR [file container] unpacking, nested too deep " << item.name << " in "
                              << item.path;
        return false;
    }
    return true;
}

} // namespace

FileContainerPacker::FileContainerPacker(const QString& source, const QString& destination, const QString& container,
                                         const QList<FatItem>& exclusions)
    : m_source(normalized(source))
    , m_destination(normalized(destination))
    , m_container(normalized(container))
    , m_exclusions(exclusions)
{}

bool FileContainerPacker::pack()
{
    if (!QFileInfo(m_source).isDir()) {
        qCritical() << "ERROR [file container] source dir is not existed";
        return false;
    }

    // Collected before the output exists in its new form, and without it, so a pack inside its own source never
    // swallows its previous version.
    m_items.clear();
    m_files.clear();
    // The canonical path of a file that does not exist yet is empty, so on a first pack no file is
    // skipped as the output.
    collect(m_source, QStringLiteral("/"), QFileInfo(m_container).canonicalFilePath());

    // QSaveFile writes to a temporary file and replaces the target only on commit, so any return
    // before commit leaves the previous pack in place.
    QSaveFile file(m_container);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().nospace() << "ERROR [file container] packing, file " << m_container
                              << " error=" << file.errorString();
        return false;
    }
    QDataStream stream(&file);
    ContainerHeader(m_items, ContainerHeader::MAGIC, ContainerHeader::VERSION).saveToStream(stream);
    if (!writeFiles(stream))
        return false;
    if (stream.status() != QDataStream::Ok || !file.flush() || !file.commit()) {
        qCritical().nospace() << "ERROR [file container] packing, file " << m_container
                              << " error=" << file.errorString();
        return false;
    }
    logSummary();
    return true;
}

void FileContainerPacker::collect(const QString& directory, const QString& path, const QString& output)
{
    // Sorted by name so that a tree always gives the same pack, whatever order the file system lists it in.
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (isExcluded(FatItem::Directory, entry.fileName()))
                continue;
            const FatItem folder(entry.fileName(), FatItem::Directory, FatItem::INVALIDE_FILE_INDEX, path);
            m_items.append(folder);
            // The folder entry is appended before its contents, and its full path becomes the path
            // of everything inside: "/" with "images" gives "/images".
            collect(entry.absoluteFilePath(), folder.fullPath(), output);
        } else if (entry.isFile()) {
            if (isExcluded(FatItem::Suffix, entry.suffix()) || entry.canonicalFilePath() == output)
                continue;
            // The index is the file's position in m_files, the order in which writeFiles emits
            // blocks: the first file gets 0, the next 1.
            m_items.append(FatItem(entry.fileName(), FatItem::File, quint32(m_files.size()), path));
            m_files.append(entry.absoluteFilePath());
        }
    }
}

bool FileContainerPacker::isExcluded(FatItem::Type type, const QString& name) const
{
    for (const FatItem& exclusion : m_exclusions) {
        // Names are compared exactly. A Suffix exclusion is compared with QFileInfo::suffix, the
        // text after the last dot.
        if (exclusion.type == type && exclusion.name == name)
            return true;
    }
    return false;
}

bool FileContainerPacker::writeFiles(QDataStream& stream) const
{
    for (const QString& path : m_files) {
        QFile file(path);
        const QByteArray contents = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // error() also reports a failed open, in which case the contents stay null.
        if (file.error() != QFileDevice::NoError) {
            qCritical().nospace() << "ERROR [file container] packing, file " << path << " error=" << file.errorString();
            return false;
        }
        // Written by length rather than as a QByteArray: readAll() of an empty file is a null array, which would be
        // stored as "no block".
        stream.writeBytes(contents.constData(), uint(contents.size()));
    }
    return true;
}

void FileContainerPacker::logSummary() const
{
    // The summary uses qCritical, the same channel as the errors, so it appears wherever they do.
    qCritical().noquote() << QString(52, QLatin1Char('-'));
    qCritical().nospace() << "container " << QDir(m_source).relativeFilePath(m_container) << " have files:";
    for (const FatItem& item : m_items)
        qCritical().noquote() << item.fullPath();
    qCritical().noquote() << QString(52, QLatin1Char('/'));
}

bool FileContainerPacker::unpack()
{
    FileContainer container(m_container);
    if (!container.isContainerOpened()) {
        qCritical().nospace() << "ERROR [file container] unpacking, container " << m_container << " is closed";
        return false;
    }
    return writeFilesToDirectory(&container, m_destination);
}

bool FileContainerPacker::packDirectoryToContainer(const QString& directory, const QString& container,
                                                   const QList<FatItem>& exclusions)
{
    // An empty path is refused before any work is done; the side of the packer that is not used
    // gets an empty string.
    if (directory.isEmpty() || container.isEmpty())
        return false;
    return FileContainerPacker(directory, QString(), container, exclusions).pack();
}

bool FileContainerPacker::unpackContainerToDirectory(const QString& directory, const QString& container)
{
    if (directory.isEmpty() || container.isEmpty())
        return false;
    return FileContainerPacker(QString(), directory, container, {}).unpack();
}

bool FileContainerPacker::exportFile(FileContainer* container, unsigned int index, const QString& target)
{
    const QByteArray contents = container->readFile(index);
    if (contents.isNull()) {
        qCritical().nospace() << "ERROR [file container] error during reading of " << index;
        return false;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.flush()
        || !file.commit()) {
        qCritical().nospace() << "ERROR [file container] error of " << target << " error=" << file.errorString();
        return false;
    }
    return true;
}

bool FileContainerPacker::exportFilesToDirectory(FileContainer* container, const QString& target,
                                                 const QString& containerDir)
{
    if (target.isEmpty())
        return false;
    return writeTree(container, normalized(target), containerDir);
}

bool FileContainerPacker::writeFilesToDirectory(FileContainer* container, const QString& directory)
{
    // The directory's place below m_destination picks the pack level: the destination itself maps
    // to "/", and a subfolder "images" maps to "/images".
    const QString relative =
        QDir::fromNativeSeparators(QDir(m_destination).relativeFilePath(QFileInfo(directory).absoluteFilePath()));
    const QString levelPath =
        relative.isEmpty() || relative == QLatin1String(".") ? QStringLiteral("/") : QLatin1Char('/') + relative;
    return writeTree(container, directory, levelPath);
}

bool FileContainerPacker::writeTree(FileContainer* container, const QString& directory, const QString& levelPath)
{
    // A copy: reading a file must not disturb the walk over the directory.
    const QList<FatItem> items = container->items();
    // The whole directory is checked, not just the level being written, so one bad entry anywhere
    // refuses the export before writeLevel removes anything.
    for (const FatItem& item : items) {
        if (!isSafeEntry(item))
            return false;
    }
    return writeLevel(container, items, directory, levelPath);
}

bool FileContainerPacker::writeLevel(FileContainer* container, const QList<FatItem>& items, const QString& directory,
                                     const QString& levelPath)
{
    // The target is removed whole first, so files left from an earlier unpack never survive beside
    // the new ones.
    if (!removeDir(directory)) {
        qCritical().nospace() << "ERROR [file container] unpacking, cannot remove dir " << directory;
        return false;
    }
    if (!QDir().mkpath(directory)) {
        qCritical().nospace() << "ERROR [file container] unpacking, cannot create dir " << directory;
        return false;
    }

    bool written = true;
    // A folder listed twice is written once; repeated at every level it would multiply the work.
    QSet<QString> folders;
    for (const FatItem& item : items) {
        // Only entries whose path equals this level are written here; deeper ones wait for the
        // recursive call whose levelPath is their path.
        if (item.path != levelPath)
            continue;
        const QString target = QDir::toNativeSeparators(directory + QLatin1Char('/') + item.name);
        if (item.type != FatItem::Directory)
            written = exportFile(container, item.index, target) && written;
        else if (!folders.contains(item.name)) {
            folders.insert(item.name);
            // Each call goes one level deeper, and isSafeEntry has held every entry path to
            // maxNesting levels, which bounds the recursion.
            written = writeLevel(container, items, target, item.fullPath()) && written;
        }
    }
    return written;
}

bool FileContainerPacker::recreateDir(const QString& directory)
{
    return removeDir(directory) && QDir().mkpath(directory);
}

bool removeDir(const QString& directory)
{
    const QFileInfo info(directory);
    // A link to a folder is removed as a link: what it points at belongs to someone else.
    if (info.isSymLink())
        return QFile::remove(directory);
    // A plain file at the path is left where it is and counted as success.
    if (!info.isDir())
        return true;

    const QFileInfoList entries = QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        // Links to folders inside are unlinked, not descended into. The first failure stops the
        // removal and leaves whatever remains.
        const bool removed = entry.isDir() && !entry.isSymLink() ? removeDir(path) : QFile::remove(path);
        if (!removed)
            return false;
    }
    return QDir().rmdir(directory);
}
