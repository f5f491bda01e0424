/*
 * Keeps each brand resource as one file, <name>.dat, in the cachedresources folder under the
 * application data folder. A file holds a magic number and a version, then the entry's
 * lastModified and data, all written through a QDataStream; loading refuses any other magic number
 * or version. Names are checked before any path is built. The template is instantiated for
 * CacheEntry only, which is why its definitions can live in this file.
 */
#include "client/api/brand/ResourcesCache.h"

#include "client/api/Folders.h"
#include "client/api/brand/CacheEntry.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

template <class Entry>
const QString ResourcesCache<Entry>::cachedFilesDir = QStringLiteral("cachedresources");

template <class Entry>
bool ResourcesCache<Entry>::isUsableName(const QString& name)
{
    // Letters, digits and underscores only, so a name such as "../x" or "a.b" can never leave the
    // folder or change the extension.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (plain.match(name).hasMatch())
        return true;
    qCritical().noquote() << "ERROR"
                          << "[resource's cache] refused item name" << name;
    return false;
}

template <class Entry>
QString ResourcesCache<Entry>::cacheDirPath()
{
    return QDir::toNativeSeparators(Folders::app_data_folder + QDir::separator() + cachedFilesDir);
}

template <class Entry>
QString ResourcesCache<Entry>::entryFilePath(const QString& name)
{
    return QDir::toNativeSeparators(cacheDirPath() + QDir::separator() + name + QStringLiteral(".dat"));
}

template <class Entry>
bool ResourcesCache<Entry>::ensureCacheDir()
{
    // Only the user's: what it holds is shown as the operator's own.
    if (Folders::makePrivateFolder(cacheDirPath()))
        return true;
    qCritical().noquote() << "ERROR"
                          << "[resource's cache] cannot create directory for chache files";
    return false;
}

template <class Entry>
bool ResourcesCache<Entry>::openCacheFile(QFileDevice& file, QIODevice::OpenMode mode)
{
    if (file.open(mode))
        return true;
    qCritical().noquote() << "ERROR"
                          << "[resource's cache] cache file missing/can't be opened:" << file.fileName()
                          << "IO error = " << file.errorString();
    return false;
}

template <class Entry>
bool ResourcesCache<Entry>::checkHeader(QDataStream& stream, const QString& name)
{
    quint32 magic = 0;
    stream >> magic;
    if (magic != Magic) {
        qCritical().noquote() << "ERROR"
                              << "[resource's cache] cache file" << name << "has bad format";
        return false;
    }
    qint32 version = 0;
    stream >> version;
    // The version must match exactly; older and newer files are both refused, and the log says
    // which.
    if (version == Version)
        return true;
    qCritical().noquote() << "ERROR"
                          << "[resource's cache] cache file" << name << "is too" << (version < Version ? "old" : "new")
                          << ", version=" << version;
    return false;
}

template <class Entry>
bool ResourcesCache<Entry>::saveEntry(const QString& name, const Entry& entry)
{
    // An unusable name, or a folder that cannot be made, fails before any file is touched.
    if (!isUsableName(name) || !ensureCacheDir())
        return false;
    // A link in the file's place is replaced, never written through.
    const QString path = entryFilePath(name);
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    // QSaveFile writes beside the target and renames into place only on commit, so a failed save
    // leaves the earlier file as it was.
    QSaveFile file(path);
    if (!openCacheFile(file, QIODevice::WriteOnly))
        return false;
    // Owner read and write only, set on the new file before it is committed.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream stream(&file);
    stream << Magic << Version << entry.lastModified << entry.data;
    // The commit alone would not notice a buffer that failed to reach a full
    // disk, and would put a cut file in the old one's place.
    if (stream.status() != QDataStream::Ok || !file.flush() || !file.commit()) {
        qCritical().noquote() << "ERROR"
                              << "[resource's cache] cache file can't be written:" << file.fileName()
                              << "IO error = " << file.errorString();
        return false;
    }
    return true;
}

template <class Entry>
Entry ResourcesCache<Entry>::loadEntry(const QString& name)
{
    if (!isUsableName(name))
        return Entry();
    QFile file(entryFilePath(name));
    if (!openCacheFile(file, QIODevice::ReadOnly))
        return Entry();
    QDataStream stream(&file);
    // A missing or foreign file, or one of another version, gives an empty entry, which CacheEntry
    // reports through isEmpty.
    if (!checkHeader(stream, name))
        return Entry();
    Entry entry;
    // The fields are read in the order saveEntry writes them.
    stream >> entry.lastModified >> entry.data;
    return entry;
}

template <class Entry>
bool ResourcesCache<Entry>::removeEntry(const QString& name)
{
    if (!isUsableName(name))
        return false;
    QFile file(entryFilePath(name));
    // A file that is already absent counts as removed.
    return !file.exists() || file.remove();
}

template class ResourcesCache<CacheEntry>;
