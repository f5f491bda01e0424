#include "client/api/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString Folders::app_folder;
QString Folders::app_data_folder;

void Folders::setAppFolder(const QString& folder)
{
    app_folder = folder;
}

void Folders::setAppDataFolder(const QString& folder)
{
    app_data_folder = folder;
}

// The folder holds the user's log and account, and the backend, which writes root's
// files into it, refuses one that others may write.
bool Folders::makeAppDataFolder()
{
    return !app_data_folder.isEmpty() && makePrivateFolder(app_data_folder);
}

bool Folders::makePrivateFolder(const QString& path)
{
    const QFileInfo folder(path);
    if (!QDir().mkpath(folder.absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(folder.absoluteFilePath());
    ::mkdir(name.constData(), 0700);
    // Only a folder of ours, never a link's target, is closed up.
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
        ::chmod(name.constData(), 0700);
    return true;
}

void Folders::makePrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        ::fchmod(fd, 0600);
    ::close(fd);
}
