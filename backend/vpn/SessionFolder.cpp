#include "backend/vpn/SessionFolder.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionFolder {

namespace {

const QString DefaultBase = QStringLiteral("/run/ozm");
QString base = DefaultBase;

// A folder a user could have made or entered would let that user swap the files
// root restores into the system's configuration.
bool makeRootOnly(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status = {};
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0) {
        qWarning().noquote() << "SessionFolder:" << QFile::decodeName(folder) << "is not a folder of root's";
        return false;
    }
    return (status.st_mode & 07777) == 0700 || ::chmod(folder.constData(), 0700) == 0;
}

QString file(const char* name)
{
    const QString folder = path();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString path()
{
    struct stat network = {};
    if (::stat("/proc/self/ns/net", &network) != 0)
        return {};
    return QStringLiteral("%1/%2").arg(base).arg(quint64(network.st_ino));
}

void setBaseForTests(const QString& folder)
{
    base = folder.isEmpty() ? DefaultBase : folder;
}

bool make()
{
    const QString folder = path();
    return !folder.isEmpty() && makeRootOnly(QFile::encodeName(base)) && makeRootOnly(QFile::encodeName(folder));
}

QString savedResolvConf()
{
    return file("resolv.conf.saved");
}

QString serverRoute()
{
    return file("server-route");
}

QString managementSocket()
{
    return file("management");
}

} // namespace SessionFolder
