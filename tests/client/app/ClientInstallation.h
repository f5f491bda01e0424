#pragma once

#include "tests/support/SmallDisk.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A private installation of the client and its backend, sound enough for the
// installation check, with a home, a runtime folder and a data folder of its own.
// Every client it starts is killed when it goes. The system's folder of users'
// runtime folders is an empty one of the installation's, so the machine's never
// holds its clients' locks; the test must run in a mount namespace of its own.
class ClientInstallation
{
public:
    // A backend script stands in for the real backend program.
    explicit ClientInstallation(const QByteArray& backendScript = {});
    ~ClientInstallation();

    // From now on the installation's home, runtime and temporary folders are the
    // user's, and every client it starts runs as that user.
    void handOverTo(uint uid);

    QString client() const;
    QString resources() const { return root.filePath("Ozmira/Contents/Resources"); }
    QString home() const { return root.filePath("home"); }
    QString dataFolder() const;
    QString logPath() const { return dataFolder() + "/log.txt"; }
    QString runtimeFolder() const { return root.filePath("run"); }
    // Where the system would keep the user's runtime folder, found by the user id;
    // absent until a test makes it.
    QString usersRuntimeFolder() const;
    QProcessEnvironment environment() const;

    // Starts `ozm` with the arguments; the process stays the installation's.
    // Its standard error goes to the test's, or is kept to be read.
    QProcess* start(const QStringList& arguments, const QProcessEnvironment& env, bool keepErrors = false);
    QProcess* start(const QStringList& arguments) { return start(arguments, environment()); }
    // Runs `ozm` to its end; its exit code, or -100 when it did not end in time.
    // errors, when given, gets what it wrote to standard error.
    int run(const QStringList& arguments, const QProcessEnvironment& env, QByteArray* errors = nullptr);
    int run(const QStringList& arguments) { return run(arguments, environment()); }

    // Starts `ozm` without arguments and waits until it has its backend; null
    // when it never got there.
    QProcess* startLinked(const QProcessEnvironment& env);
    QProcess* startLinked() { return startLinked(environment()); }
    // As on a desktop: the system's runtime folder of the user's, besides the
    // one the environment names.
    bool makeUsersRuntimeFolder();
    // Without a runtime folder of the user's and without the variable, as a
    // machine without a login manager starts the client: the socket lies in the
    // data folder, beside the lock.
    QProcessEnvironment withoutRuntimeFolder();

    QByteArray log() const;
    // Waits until the log holds text count times.
    bool waitForLog(const QByteArray& text, int count = 1) const;

    // How long a sanitized client may take to end.
    static constexpr int ProcessEndMs = 120000;
    // The log line of a client that has its backend.
    static const QByteArray Linked;
    // Whether the process has ended, waiting as long as a sanitized client may take.
    static bool ended(QProcess* process);

private:
    SmallDisk runtimeRoot;
    QTemporaryDir root;
    // Root's own when not handed over.
    uint user = 0;
    std::vector<std::unique_ptr<QProcess>> processes;
};
