/*
 * Writes one timestamped line to the utility's private log. The constructor opens the file for
 * appending and writes the time, the caller streams its text into the object, and the destructor
 * ends the line and closes the file.
 */
#include "client/app/UtilLogLine.h"

#include "client/api/Folders.h"
#include "shared/AppConstants.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

UtilLogLine::UtilLogLine()
    : file(logPath())
{
    // The log names the partner's ids: the user's alone, as the folder it is in.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // If opening or restricting the file fails, it is closed and the stream gets no device, so
        // the destructor writes nothing.
        file.close();
        return;
    }
    stream.setDevice(&file);
    stream.setCodec("UTF-8");
    stream << QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy HH-mm-ss "));
}

UtilLogLine::~UtilLogLine()
{
    if (!file.isOpen())
        return;
    stream << '\n';
    stream.flush();
    file.close();
}

QString UtilLogLine::logPath()
{
    // Worked out once per process; the first call also creates the folder as a private one.
    static const QString path = [] {
        const QString folder = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).value(0)
            + QDir::separator() + gApplicationName;
        Folders::makePrivateFolder(folder);
        return folder + QDir::separator() + QLatin1String("yeb_util_log.txt");
    }();
    return path;
}
