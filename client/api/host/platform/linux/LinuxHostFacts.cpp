/*
 * Reads machine facts from the files a Linux system keeps them in, each path relative and joined
 * to the root given at construction, so a test can point it at a folder tree of its own. A file
 * that is missing or unreadable reads as empty, so each fact is empty rather than an error.
 * os-release is parsed as shell-style KEY=value lines with their quoting undone. Programs are
 * found on the search path and run under ProgramLimitMs.
 */
#include "client/api/host/platform/linux/LinuxHostFacts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>

namespace {

// systemd's id first; D-Bus keeps the same id where systemd is not in charge.
const char* const MachineIdFiles[] = {"etc/machine-id", "var/lib/dbus/machine-id"};
// The first of these that exists is the one parsed, even if it holds no usable lines; the second
// is not tried then.
const char* const OsReleaseFiles[] = {"etc/os-release", "usr/lib/os-release"};

// 32 hex digits. "uninitialized", an empty file and anything else do not count.
bool isMachineId(const QByteArray& text)
{
    // The cast keeps bytes above 127 from reaching isxdigit as negative values, which it does not
    // accept.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
}

// A shell-style value: single quotes keep everything, elsewhere a backslash
// takes the next character literally.
bool isQuotedWith(const QString& value, char quote)
{
    // At least two characters, so a lone quote is not taken as both its own opening and closing.
    return value.size() >= 2 && value.startsWith(QLatin1Char(quote)) && value.endsWith(QLatin1Char(quote));
}

// Examples: "a\"b" gives a"b; 'a\b' keeps the backslash and gives a\b. An unquoted value also has
// its backslashes taken as escapes. A backslash that ends the value is kept.
QString unquote(QString value)
{
    const bool singleQuoted = isQuotedWith(value, '\'');
    const bool doubleQuoted = isQuotedWith(value, '"');
    if (singleQuoted || doubleQuoted)
        value = value.mid(1, value.size() - 2);
    if (singleQuoted)
        return value;
    QString plain;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
        plain += value[i];
    }
    return plain;
}

QMap<QString, QString> parseOsRelease(const QByteArray& content)
{
    QMap<QString, QString> values;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips comments, lines without "=" and lines starting with "=". A key that appears twice
        // keeps its later value, as insert replaces.
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        values.insert(line.left(equals), unquote(line.mid(equals + 1)));
    }
    return values;
}

} // namespace

LinuxHostFacts::LinuxHostFacts(const QString& root)
    : root(root)
{}

QByteArray LinuxHostFacts::read(const QString& path) const
{
    QFile file(QDir(root).filePath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray LinuxHostFacts::machineId()
{
    for (const char* path : MachineIdFiles) {
        // Trimmed to drop the file's newline. The 32 hex digits become the 16 bytes the interface
        // promises.
        const QByteArray text = read(QLatin1String(path)).trimmed();
        if (isMachineId(text))
            return QByteArray::fromHex(text);
    }
    return QByteArray();
}

QString LinuxHostFacts::hardwareAttribute(const QString& name)
{
    // Returned as the file holds it, trailing newline included.
    return QString::fromUtf8(read(QLatin1String("sys/class/dmi/id/") + name));
}

QMap<QString, QString> LinuxHostFacts::osRelease()
{
    for (const char* path : OsReleaseFiles) {
        if (QFile::exists(QDir(root).filePath(QLatin1String(path))))
            return parseOsRelease(read(QLatin1String(path)));
    }
    return {};
}

QString LinuxHostFacts::kernelRelease()
{
    return QString::fromUtf8(read(QStringLiteral("proc/sys/kernel/osrelease"))).trimmed();
}

QString LinuxHostFacts::hostName()
{
    return QString::fromUtf8(read(QStringLiteral("proc/sys/kernel/hostname"))).trimmed();
}

std::optional<QString> LinuxHostFacts::programOutput(const QString& program, const QStringList& arguments)
{
    // An empty path means not found, and then no process is started.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(path, arguments, QIODevice::ReadOnly);
    // Start and finish each get their own ProgramLimitMs, so a call can last up to twice that and
    // more.
    if (!process.waitForStarted(ProgramLimitMs))
        return std::nullopt;
    if (!process.waitForFinished(ProgramLimitMs)) {
        qWarning().noquote() << "Host probe:" << program << "did not answer within" << ProgramLimitMs << "ms";
        // Killed and waited for, so the hung program has ended before this returns.
        process.kill();
        process.waitForFinished(ProgramLimitMs);
        return std::nullopt;
    }
    const QByteArray bytes = process.readAllStandardOutput();
    // qstrnlen stops at the first NUL byte, so output "abc", NUL, "def" gives "abc".
    return QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
}
