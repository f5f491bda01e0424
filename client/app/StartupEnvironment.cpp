/*
 * Repairs the process environment at start. The temporary-folder variable is pointed at an
 * existing folder when Qt's temporary path is missing or the OSX_OZM_NEED_FIND_NEW_TEMP switch is
 * set. The working directory is moved to the parent of the executable's folder.
 */
#include "client/app/StartupEnvironment.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString firstExistingTemporaryFolder()
{
    // The candidates are tried in this order, and the first that is a directory wins.
    for (const char* candidate : {"/private/tmp", "/var/tmp", "/tmp"})
        if (QFileInfo(QLatin1String(candidate)).isDir())
            return QLatin1String(candidate);
    return QString();
}
} // namespace

void StartupEnvironment::fixTemporaryFolder()
{
    if (qEnvironmentVariable("OSX_OZM_NEED_FIND_NEW_TEMP").isEmpty() && QDir(QDir::tempPath()).exists())
        return;
    const QByteArray folder = QFile::encodeName(firstExistingTemporaryFolder());
    // Only one variable is written: TEMP if it is set, else TMPDIR if that is set, else TEMP is
    // created.
    if (!qEnvironmentVariableIsEmpty("TEMP"))
        qputenv("TEMP", folder);
    else if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        qputenv("TMPDIR", folder);
    else
        qputenv("TEMP", folder);
}

void StartupEnvironment::enterContentsFolder(const QString& executableFolder)
{
    QDir::setCurrent(QDir::cleanPath(executableFolder + QLatin1String("/../")));
}
