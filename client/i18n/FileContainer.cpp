/*
 * Opens a language pack, keeps its directory in memory and reads single file blocks out of it.
 * open loads the header through ContainerHeader. Each read by index seeks back to the start, loads
 * the header again to reach the data, and skips blocks one by one until it reaches the wanted
 * file. m_file, m_stream and m_header are shared by every read, so open must succeed before any
 * read. Exports hand an entry to FileContainerPacker, which reads back through this object.
 */
#include "client/i18n/FileContainer.h"

#include "client/i18n/FileContainerPacker.h"

#include <QDebug>
#include <QDir>

#include <climits>

namespace {

bool notFound(const char* message, const QString& name)
{
    qCritical().nospace() << message << name;
    return false;
}

} // namespace

FileContainer::FileContainer() = default;

FileContainer::FileContainer(const QString& path)
{
    open(path);
}

bool FileContainer::open(const QString& path)
{
    // Closing first drops any earlier pack, so a failed open leaves nothing open; m_path keeps the
    // last path for an empty argument.
    closeContainer();
    if (!path.isEmpty())
        m_path = QDir::cleanPath(path);

    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        qCritical().nospace() << "ERROR [file container] ReadOnly, file " << m_path
                              << " error=" << m_file.errorString();
        return false;
    }
    m_stream.setDevice(&m_file);
    m_stream.setVersion(QDataStream::Qt_4_6);
    m_stream.resetStatus();
    if (!m_header.load(m_stream)) {
        // A bad header closes the pack again, so isContainerOpened reports false.
        closeContainer();
        return false;
    }
    return true;
}

bool FileContainer::isContainerOpened() const
{
    return m_file.isOpen() && !m_header.items().isEmpty();
}

void FileContainer::closeContainer()
{
    m_header.clear();
    m_stream.setDevice(nullptr);
    m_file.close();
}

QString FileContainer::containerPath() const
{
    return m_path;
}

const QList<FatItem>& FileContainer::items() const
{
    return m_header.items();
}

QByteArray FileContainer::readFile(const QString& name, const QString& path)
{
    for (const FatItem& item : m_header.items()) {
        // The first match wins. When none matches, the invalid index makes the index overload log
        // the error and return a null array.
        if (item.name.compare(name, Qt::CaseInsensitive) == 0 && item.path.compare(path, Qt::CaseInsensitive) == 0)
            return readFile(item.index);
    }
    return readFile(FatItem::INVALIDE_FILE_INDEX);
}

QByteArray FileContainer::readFile(unsigned int index)
{
    if (!isContainerOpened()) {
        qCritical().nospace() << "ERROR [file container] container " << m_path << " is closed";
        return {};
    }
    if (index == FatItem::INVALIDE_FILE_INDEX) {
        qCritical().nospace() << "ERROR [file container] container " << m_path << " error = INVALIDE_FILE_INDEX";
        return {};
    }

    // A failed read leaves the stream failing every read after it; each read starts afresh.
    m_stream.resetStatus();
    // Reading the header again is what brings the stream to the first data block. The directory loaded by open
    // stays: callers may be walking it.
    ContainerHeader header;
    if (!m_file.seek(0) || !header.load(m_stream))
        return {};

    // Directory entries own no data block, so only file entries step through the blocks. This
    // holds because blocks follow the file entries in directory order, as the packer writes them.
    for (const FatItem& item : header.items()) {
        if (item.type == FatItem::Directory)
            continue;
        if (item.index == index)
            return readFileAtCurrentPosition();
        // A failed skip ends the walk with a null array rather than reading at a wrong offset.
        skipFileAtCurrentPosition();
        if (m_stream.status() != QDataStream::Ok)
            return {};
    }
    // An index that no file entry carries also gives a null array.
    return {};
}

QByteArray FileContainer::readFile(const FatItem& item)
{
    return readFile(item.index);
}

QByteArray FileContainer::readFileAtCurrentPosition()
{
    QByteArray contents;
    m_stream >> contents;
    if (m_stream.status() != QDataStream::Ok)
        return {};
    // The pack may store an empty file as a null block; it is still there, and must not read as a failure.
    if (contents.isNull())
        contents = QByteArray("");
    return contents;
}

void FileContainer::skipFileAtCurrentPosition()
{
    quint32 length = 0;
    // A block is a QByteArray in stream form, a 32-bit length and then the bytes. 0xFFFFFFFF is
    // how QDataStream marks a null array, which has no bytes to skip.
    m_stream >> length;
    if (m_stream.status() != QDataStream::Ok || length == 0xFFFFFFFF)
        return;
    // A length beyond int range cannot be skipped in one call, and a short skip means the file
    // ended. Both mark the stream as read past its end, for the caller to check.
    if (length > quint32(INT_MAX) || m_stream.skipRawData(int(length)) != int(length))
        m_stream.setStatus(QDataStream::ReadPastEnd);
}

FatItem FileContainer::find(FatItem::Type type, const QString& name, const QString& path) const
{
    for (const FatItem& item : m_header.items()) {
        if (item.type == type && item.name == name && (path.isEmpty() || item.path == path))
            return item;
    }
    return {};
}

FatItem FileContainer::findFile(const QString& name, const QString& path) const
{
    return find(FatItem::File, name, path);
}

FatItem FileContainer::findDir(const QString& name, const QString& path) const
{
    return find(FatItem::Directory, name, path);
}

bool FileContainer::exportFile(const QString& target, const QString& name, const QString& path)
{
    const FatItem item = findFile(name, path);
    return item.isNull() ? notFound("ERROR [file container] file not found ", name) : export_(item, target);
}

// Writing the folder empties target first; it is left alone when the pack is refused.
bool FileContainer::exportDir(const QString& target, const QString& name, const QString& path)
{
    const FatItem item = findDir(name, path);
    return item.isNull() ? notFound("ERROR [file container] dir not found ", name) : export_(item, target);
}

bool FileContainer::export_(const FatItem& item, const QString& target)
{
    // A folder is exported under its full pack path, such as "/images/ui", which writeLevel then
    // matches against the paths of entries.
    switch (item.type) {
    case FatItem::File:
        return FileContainerPacker::exportFile(this, item.index, target);
    case FatItem::Directory:
        return FileContainerPacker::exportFilesToDirectory(this, target, item.fullPath());
    default:
        // A type read from the stream may hold any number, so an unknown one is refused.
        qCritical().nospace() << "ERROR [file container] Uknown item type " << quint32(item.type);
        return false;
    }
}
