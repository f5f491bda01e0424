/*
 * Derives the device id and the posture probes from a HostFacts source, which is a built-in
 * LinuxHostFacts unless setHostFacts installed another. The id is an HMAC-SHA256 of the 16-byte
 * machine id under a fixed product key, cut to 16 bytes and stamped as a UUID. Hardware probes
 * read named attributes and strip quotes and angle brackets. Browser and antivirus probes run
 * programs with --version. The text helpers tidy these outputs.
 */
#include "client/api/host/HostProbes.h"

#include "client/api/host/platform/linux/LinuxHostFacts.h"

#include <QDebug>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace {

// Null until setHostFacts installs one; it is never deleted here, so the installed object must
// outlive its use.
HostFacts* installedFacts = nullptr;

// Mixed with the machine's id so that this application's id tells nothing about
// the machine's and matches no other application's.
const QByteArray ProductKey = QByteArray::fromHex("f32690da270ac285ab4425d4c6eb9895");

struct AntivirusProduct
{
    const char* name;
    const char* program;
};

// By name, in code-point order.
const AntivirusProduct AntivirusProducts[] = {
    {"Clam", "clamscan"},
};

QString applicationSpecificId(const QByteArray& machineId)
{
    // Any other length gives an empty id rather than one derived from a short or padded input.
    if (machineId.size() != 16)
        return QString();
    QByteArray id = QMessageAuthenticationCode::hash(ProductKey, machineId, QCryptographicHash::Sha256).left(16);
    // Sets the version nibble to 4 and the variant bits to 10, so the result has the form of a
    // random-based UUID while staying fixed for a given machine.
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    // fromRfc4122 reads the bytes in network order; printing without braces and upper-casing gives
    // the 8-4-4-4-12 form.
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces).toUpper();
}

QString hardwareAttribute(const char* name)
{
    return dequote(hostFacts().hardwareAttribute(QLatin1String(name)).trimmed());
}

std::optional<QString> versionOutput(const char* program)
{
    return hostFacts().programOutput(QLatin1String(program), {QStringLiteral("--version")});
}

// What the first of the programs that is installed says of its version.
QString versionOfFirst(std::initializer_list<const char*> programs)
{
    for (const char* program : programs) {
        // A program counts as installed once programOutput gives any value, even empty text, so
        // empty output ends the search; GetAntivirusVersion instead skips empty output.
        if (const auto output = versionOutput(program))
            return *output;
    }
    return QString();
}

} // namespace

HostFacts& hostFacts()
{
    if (installedFacts)
        return *installedFacts;
    // A function-local static, made on first use and only when no facts are installed.
    static LinuxHostFacts machine;
    return machine;
}

void setHostFacts(HostFacts* facts)
{
    installedFacts = facts;
}

QString GetPlatformUUID(bool logOutput)
{
    const QString id = applicationSpecificId(hostFacts().machineId());
    // Only the derived id is logged, never the machine id.
    if (logOutput)
        qCritical().noquote() << QStringLiteral("GetPlatformUUID cmd output:\n") + id;
    return id;
}

QString GetSystemSerialNumber()
{
    return hardwareAttribute("product_serial");
}

QString GetModelIdentifier()
{
    return hardwareAttribute("product_name");
}

QString GetBoardSerial()
{
    return hardwareAttribute("board_serial");
}

QString GetOSVersion()
{
    const QMap<QString, QString> release = hostFacts().osRelease();
    const QStringList parts = {release.value(QStringLiteral("NAME")), release.value(QStringLiteral("VERSION_ID")),
                               hostFacts().kernelRelease()};
    // A missing NAME or VERSION_ID leaves double spaces, which despace folds; trimmed drops spaces
    // at the ends, so all three empty give empty text.
    return despace(parts.join(QLatin1Char(' ')).trimmed());
}

QString GetSystemDomain()
{
    return hostFacts().hostName().trimmed();
}

QString GetSafaryVersion()
{
    return QString();
}

QString GetFirefoxVersion()
{
    return versionOfFirst({"firefox", "firefox-esr"}).trimmed();
}

QString GetChromeVersion()
{
    const QString version = denewline(versionOfFirst({"google-chrome", "chromium"})).trimmed();
    // "none" only when neither browser gave anything but line feeds and surrounding whitespace.
    return version.isEmpty() ? QStringLiteral("none") : version;
}

QString GetAntivirusVersion()
{
    QString versions;
    for (const AntivirusProduct& product : AntivirusProducts) {
        const auto output = versionOutput(product.program);
        if (output && !output->isEmpty())
            versions += QLatin1String(product.name) + QLatin1Char(':') + *output + QLatin1String("; ");
    }
    return versions.isEmpty() ? QStringLiteral("none") : versions;
}

QString dequote(QString text)
{
    return text.remove(QLatin1Char('"')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
}

QString despace(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Repeated because one pass turns three spaces into two: "a   b" needs two passes to become "a
    // b".
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

QString denewline(QString text)
{
    // Removes line feeds only; carriage returns stay.
    return text.remove(QLatin1Char('\n'));
}
