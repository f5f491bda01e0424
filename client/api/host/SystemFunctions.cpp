/*
 * Connects the client's host functions to Linux: self-check and self-repair run the ozm_launch
 * program in the application folder, the repair through an Elevation, and the login setting goes
 * through a LoginItems object. Both are picked at each call: the object a test installed if one is
 * set, otherwise a function-local static pkexec or XDG autostart object built on first use and
 * kept for the process's life. The computer name comes from gethostname, the system's name from
 * hostFacts(). The tray size and the delayed memory trim need a running Qt GUI application.
 */
#include "client/api/host/SystemFunctions.h"

#include "client/api/Folders.h"
#include "client/api/host/HostProbes.h"
#include "client/api/host/platform/HostFacts.h"
#include "client/api/host/platform/linux/PkexecElevation.h"
#include "client/api/host/platform/linux/XdgAutostart.h"

#include "shared/execute_manager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int ReleaseFreedMemoryDelayMs = 1000;

// Not owned here and never deleted; whoever installs one keeps it alive until it is replaced or
// set back to null.
Elevation* installedElevation = nullptr;
LoginItems* installedLoginItems = nullptr;

// The panels' usual height, less the margin the icon keeps inside it.
const int TrayBarThickness = 22;
const int TrayIconMargin = 4;

Elevation& elevation()
{
    if (installedElevation)
        return *installedElevation;
    static PkexecElevation pkexec;
    return pkexec;
}

LoginItems& loginItems()
{
    if (installedLoginItems)
        return *installedLoginItems;
    static XdgAutostart autostart;
    return autostart;
}

QString launcherPath()
{
    return Folders::app_folder + QLatin1String("/ozm_launch");
}

// Turns an outcome that is not a success into the log's reason. An unfinished run carries why in
// errorOutput, e.g. "pkexec got no answer in time". Exit 126 gets a fixed message, 127 gets
// pkexec's own trimmed complaint.
QString repairFailure(const Elevation::Outcome& outcome)
{
    if (!outcome.finished)
        return outcome.errorOutput;
    switch (outcome.exitCode) {
    case PkexecElevation::DialogDismissed:
        return QStringLiteral("The administrator password is required to do this.");
    case PkexecElevation::NotAuthorised:
        return outcome.errorOutput.trimmed();
    default:
        // The repair's own log says what it could not mend.
        return outcome.output;
    }
}

} // namespace

bool ozm::self_check()
{
    QString output;
    int exitCode = -1;
    // False when the launcher cannot be run at all. Otherwise its output is logged and exit code 0
    // alone means sound.
    if (!execute_manager::execute_and_get_stdout(output, launcherPath(), {QStringLiteral("self-check")}, &exitCode)) {
        qCritical("Failed to perform self-check operation");
        return false;
    }
    qCritical().noquote() << "Self-check result:" << output;
    return exitCode == 0;
}

bool ozm::self_repair()
{
    const Elevation::Outcome outcome = elevation().runAsAdministrator(launcherPath(), {QStringLiteral("self-repair")});
    // Both are needed: a crashed run has finished false even though its exit code is still copied.
    if (outcome.finished && outcome.exitCode == 0) {
        qCritical().noquote() << "Self repair success:" << outcome.output;
        return true;
    }
    qCritical().noquote() << "Self repair failed:" << repairFailure(outcome);
    return false;
}

void ozm::removeQuitMenuItem() {}

QString ozm::getComputerName()
{
    char name[255] = {};
    // The buffer starts zeroed and one byte is held back, so a truncated name still ends in a
    // terminator.
    gethostname(name, sizeof name - 1);
    return QString::fromUtf8(name);
}

QString ozm::getOSVersion()
{
    // PRETTY_NAME first, then NAME with VERSION_ID. The trim drops the blank left when VERSION_ID
    // is missing, so NAME alone comes back without a trailing space.
    const QMap<QString, QString> release = hostFacts().osRelease();
    const QString pretty = release.value(QStringLiteral("PRETTY_NAME"));
    if (!pretty.isEmpty())
        return pretty;
    const QString name = release.value(QStringLiteral("NAME"));
    if (!name.isEmpty())
        return (name + QLatin1Char(' ') + release.value(QStringLiteral("VERSION_ID"))).trimmed();
    return QStringLiteral("An unknown and currently unsupported platform");
}

void ozm::setElevation(Elevation* elevation)
{
    installedElevation = elevation;
}

void ozm::releaseFreedMemorySoon()
{
    // The timer fires from the event loop, so the trim happens only while one runs. Argument 0
    // keeps no spare room at the top of the heap.
    QTimer::singleShot(ReleaseFreedMemoryDelayMs, [] { malloc_trim(0); });
}

bool getLaunchAtLogin()
{
    return loginItems().launchesAtLogin();
}

void setLaunchAtLogin(bool on)
{
    loginItems().setLaunchAtLogin(on);
}

void setLoginItems(LoginItems* items)
{
    installedLoginItems = items;
}

QSize bestTrayIconSize()
{
    // 22 minus 4 leaves 18 logical pixels, scaled by the device ratio and cut toward zero: 1.5
    // gives 27, 1.25 gives 22.
    const int side = int((TrayBarThickness - TrayIconMargin) * qGuiApp->devicePixelRatio());
    return QSize(side, side);
}
