/*
 * Test helpers for the API tests. MessageCapture installs a Qt message handler that appends each
 * message and its type to process-wide lists under a mutex, and restores the earlier handler when
 * destroyed; constructing one clears what any earlier capture gathered. StderrCapture points
 * descriptor 2 at a temporary file until it is destroyed. The free functions write files with a
 * given mode, read back modes and contents, and encode big-endian words.
 */
#include "tests/client/api/ApiTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QtEndian>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex capturedMutex;
// Kept in step with capturedTypes: entry i of one belongs to entry i of the other, which
// messages(type) relies on.
QStringList captured;
QList<QtMsgType> capturedTypes;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&capturedMutex);
    captured << message;
    capturedTypes << type;
}

} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&capturedMutex);
    captured.clear();
    capturedTypes.clear();
    previous = qInstallMessageHandler(capture);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previous);
}

QStringList MessageCapture::messages() const
{
    QMutexLocker lock(&capturedMutex);
    return captured;
}

QStringList MessageCapture::messages(QtMsgType type) const
{
    QMutexLocker lock(&capturedMutex);
    QStringList atLevel;
    for (int i = 0; i < captured.size(); ++i) {
        if (capturedTypes.at(i) == type)
            atLevel << captured.at(i);
    }
    return atLevel;
}

StderrCapture::StderrCapture()
{
    file.open();
    // Flushing first keeps output buffered before the redirect out of the file.
    std::fflush(stderr);
    savedFd = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(savedFd, STDERR_FILENO);
    close(savedFd);
}

QByteArray StderrCapture::bytes() const
{
    std::fflush(stderr);
    QFile reader(file.fileName());
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}

void writeFile(const QString& path, const QByteArray& content, int mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    file.close();
    chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

void writeScript(const QString& path, const QByteArray& body)
{
    writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

int modeOf(const QString& path)
{
    struct stat st = {};
    stat(QFile::encodeName(path).constData(), &st);
    // Keeps the permission bits plus setuid, setgid and sticky, so a writeScript file gives 0755.
    // A failed stat leaves st zeroed and gives 0.
    return int(st.st_mode & 07777);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one when contents are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray bigEndianWord(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}
