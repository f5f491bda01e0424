/*
 * Sets up a throwaway installation of the client under a temporary root and runs the client from
 * it. The constructor lays out the application bundle, home, data, runtime and temporary folders.
 * Each started process is owned by `processes` and is killed in the destructor if it is still
 * running. After `handOverTo`, the home, run and tmp folders belong to that uid and `start` runs
 * the client as that uid through `setpriv`. Log helpers poll the client's log file until a text
 * appears.
 */
#include "tests/client/app/ClientInstallation.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {
constexpr int LogWaitMs = 120000;

void install(const QString& from, const QString& to, mode_t mode)
{
    QFile::copy(from, to);
    // Setting the mode after the copy gives the file exactly the mode asked for, including the
    // set-user-ID bit in 04755.
    chmod(QFile::encodeName(to).constData(), mode);
}

void writeScript(const QString& path, const QByteArray& body = "exit 0\n")
{
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The shebang goes before the body, so the default body makes a stub that does nothing and
    // exits with 0.
    script.write("#!/bin/sh\n" + body);
    script.close();
    chmod(QFile::encodeName(path).constData(), 0755);
}
} // namespace

const QByteArray ClientInstallation::Linked = "Ozm: Successfully connected to backend service.";

ClientInstallation::ClientInstallation(const QByteArray& backendScript)
    : runtimeRoot(QStringLiteral("/run/user"), 1024)
{
    // QTemporaryDir creates its folder readable by its owner only, so this widening lets a
    // handed-over uid reach the subfolders.
    chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QDir top(root.path());
    top.mkpath("Ozmira/Contents/bin");
    top.mkpath("Ozmira/Contents/Resources");
    install(QStringLiteral(OZM_CLIENT), client(), 0755);
    const QString resources = root.filePath("Ozmira/Contents/Resources/");
    // An empty script installs the real backend with the set-user-ID bit; any other script
    // replaces it.
    if (backendScript.isEmpty())
        install(QStringLiteral(OZM_LAUNCH), resources + "ozm_launch", 04755);
    else
        writeScript(resources + "ozm_launch", backendScript);
    for (const char* script : {"openvpn", "vpn-up-mac", "vpn-down-mac.sh"})
        writeScript(resources + script);
    top.mkpath(dataFolder());
    chmod(QFile::encodeName(dataFolder()).constData(), 0700);
    top.mkpath("run");
    chmod(QFile::encodeName(runtimeFolder()).constData(), 0700);
    top.mkpath("tmp");
}

ClientInstallation::~ClientInstallation()
{
    // Each running client is killed and given up to ProcessEndMs to end, one after another.
    for (const auto& process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(ProcessEndMs);
        }
    }
}

void ClientInstallation::handOverTo(uint uid)
{
    user = uid;
    const QString owner = QString::number(uid) + ':' + QString::number(uid);
    // Only these folders change owner; the bundle under Ozmira stays the creator's.
    for (const char* folder : {"home", "run", "tmp"})
        QProcess::execute("/usr/bin/chown", {"-R", owner, root.filePath(folder)});
}

QString ClientInstallation::client() const
{
    return root.filePath("Ozmira/Contents/bin/ozm");
}

QString ClientInstallation::usersRuntimeFolder() const
{
    return QStringLiteral("/run/user/") + QString::number(user);
}

QString ClientInstallation::dataFolder() const
{
    return root.filePath("home/.local/share/Ozmira");
}

QProcessEnvironment ClientInstallation::environment() const
{
    // Dropping these variables makes the client use the installation's folders and no real
    // display; onDisplay in XWindows puts a display back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "TEMP", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    env.insert("HOME", home());
    env.insert("XDG_RUNTIME_DIR", runtimeFolder());
    env.insert("TMPDIR", root.filePath("tmp"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The embedded browser's engine refuses to run as root inside its sandbox.
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

QProcess* ClientInstallation::start(const QStringList& arguments, const QProcessEnvironment& env, bool keepErrors)
{
    processes.push_back(std::make_unique<QProcess>());
    QProcess* process = processes.back().get();
    process->setProcessEnvironment(env);
    // Standard error is only kept when asked for, so that run can read it afterwards; standard
    // output is always discarded.
    process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // A user of 0 means the installation was not handed over; otherwise setpriv switches uid and
    // gid and clears supplementary groups before running the client.
    if (user == 0)
        process->start(client(), arguments);
    else
        process->start("/usr/bin/setpriv",
                       QStringList{"--reuid=" + QString::number(user), "--regid=" + QString::number(user),
                                   "--clear-groups", "--", client()}
                           + arguments);
    process->waitForStarted();
    return process;
}

int ClientInstallation::run(const QStringList& arguments, const QProcessEnvironment& env, QByteArray* errors)
{
    QProcess* process = start(arguments, env, errors != nullptr);
    // -100 means the client was still running after ProcessEndMs; -101 means it crashed; otherwise
    // the result is its own exit code.
    const bool ended = process->waitForFinished(ProcessEndMs);
    // Standard error is read even after a timeout, so a hung client's output still reaches the
    // caller.
    if (errors)
        *errors = process->readAllStandardError();
    if (!ended)
        return -100;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -101;
}

QProcess* ClientInstallation::startLinked(const QProcessEnvironment& env)
{
    QProcess* client = start({}, env);
    // On failure the started process is not returned, but it stays in processes and is killed by
    // the destructor.
    return waitForLog(Linked) ? client : nullptr;
}

bool ClientInstallation::makeUsersRuntimeFolder()
{
    // mkdir fails when the folder already exists, and then the permissions are not set.
    return QDir().mkdir(usersRuntimeFolder())
        && QFile::setPermissions(usersRuntimeFolder(),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment ClientInstallation::withoutRuntimeFolder()
{
    // rmdir only removes an empty folder, so a folder that still has contents stays in place.
    QDir().rmdir(usersRuntimeFolder());
    QProcessEnvironment env = environment();
    env.remove("XDG_RUNTIME_DIR");
    return env;
}

bool ClientInstallation::ended(QProcess* process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(ProcessEndMs);
}

QByteArray ClientInstallation::log() const
{
    QFile file(logPath());
    // A missing log reads as empty, so waitForLog keeps polling until the file appears.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ClientInstallation::waitForLog(const QByteArray& text, int count) const
{
    // Each poll rereads the whole log; with count 2 and Linked, the wait ends once two clients
    // have logged that they connected.
    return QTest::qWaitFor([&] { return log().count(text) >= count; }, LogWaitMs);
}
