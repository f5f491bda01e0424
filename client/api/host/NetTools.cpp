/*
 * Blocking network checks for diagnostics. traceroute and ping run as child processes through
 * execute_manager, and name lookups use QHostInfo or a QDnsLookup against a given server. HTTP
 * checks use FileHttpRequest, and MAC addresses come from QNetworkInterface. Host names are
 * matched against a pattern before they reach a command line. Every failure is returned as false,
 * empty text or an empty list, and most also log a line.
 */
#include "client/api/host/NetTools.h"

#include "client/api/http/FileHttpRequest.h"
#include "shared/OperatorWebHost.h"
#include "shared/execute_manager.h"

#include <QDebug>
#include <QDnsLookup>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

// Built during static initialisation from OperatorWebHost; http_test checks this address.
const QString NetTools::ConfirmationUrl =
    QStringLiteral("https://") + QLatin1String(OperatorWebHost) + QStringLiteral("/ozmir/confirm");

namespace {

// The host reaches ping and traceroute as an argument: anything but a name or
// an address ("-f", "-c9") would be read as an option.
bool isHostArgument(const QString& host)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.:][A-Za-z0-9.:-]*$"));
    if (pattern.match(host).hasMatch())
        return true;
    qWarning().noquote() << "NetTools: not a host name or address:" << host;
    return false;
}

// Debian installs it in /usr/bin, others in /usr/sbin, which a user's PATH may
// leave out.
QString tracerouteProgram()
{
    const QString name = QStringLiteral("traceroute");
    QString program = QStandardPaths::findExecutable(name);
    // The two usual folders are searched only when PATH does not yield the program.
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return program;
}

} // namespace

QString NetTools::traceroute(const QString& host)
{
    if (!isHostArgument(host))
        return QString();
    const QString program = tracerouteProgram();
    if (program.isEmpty()) {
        qWarning("NetTools: traceroute is not installed");
        return QString();
    }
    QString output;
    // The exit status is not requested; whatever standard output came back is returned, possibly
    // empty.
    execute_manager::execute_and_get_stdout(output, program,
                                            {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("7"),
                                             QStringLiteral("-w"), QStringLiteral("1"), host},
                                            nullptr);
    return output;
}

bool NetTools::ping(const QString& host, QString& out, unsigned int count, unsigned int replyWaitSeconds)
{
    out.clear();
    if (!isHostArgument(host))
        return false;
    // "-c" caps the number of echo requests so that the call ends; count is passed on as given.
    QStringList arguments{QStringLiteral("-c"), QString::number(count)};
    // With 0, no "-W" is passed and ping's own wait applies.
    if (replyWaitSeconds > 0)
        arguments << QStringLiteral("-W") << QString::number(replyWaitSeconds);
    int exitCode = -1;
    const bool finished =
        execute_manager::execute_and_get_stdout(out, QStringLiteral("ping"), arguments << host, &exitCode);
    // False when execute_and_get_stdout reports that the run did not finish or ping exited
    // non-zero, even if out holds output.
    return finished && exitCode == 0;
}

QList<QHostAddress> NetTools::dns_resolve(const QString& host)
{
    // Blocks the calling thread until the system resolver answers.
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError) {
        qWarning().noquote() << "failed to resolve host" << host;
        return {};
    }
    // A lookup without error but with no address is treated as a failure.
    if (info.addresses().isEmpty()) {
        qWarning().noquote() << "cannot resolve addresses of host" << host;
        return {};
    }
    return info.addresses();
}

bool NetTools::nslookup(const QString& host)
{
    return !dns_resolve(host).isEmpty();
}

QList<QHostAddress> NetTools::dns_resolve(const QString& host, const QString& nameServer)
{
    qDebug().noquote() << "NetTools::dns_resolve: " << host;
    const auto failed = [&] {
        qDebug().noquote() << "NetTools::dns_resolve: failed lookup" << host << "from" << nameServer;
        return QList<QHostAddress>();
    };
    // A null server would have the lookup ask the system's resolver instead.
    const QHostAddress server(nameServer);
    // Text that is not an address fails before any query is sent.
    if (server.isNull())
        return failed();

    QDnsLookup lookup(QDnsLookup::A, host, server);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued so that lookup() starts only once loop.exec() runs; a finished signal emitted before
    // the loop started would be missed and the wait would last until the timer fired.
    QMetaObject::invokeMethod(&lookup, "lookup", Qt::QueuedConnection);
    // Whichever comes first, finished or timeout, quits the loop, so the wait never exceeds
    // DnsTimeoutMs.
    timer.start(DnsTimeoutMs);
    loop.exec();
    timer.stop();
    // An unfinished lookup here means the timer ended the wait.
    if (!lookup.isFinished() || lookup.error() != QDnsLookup::NoError)
        return failed();

    QList<QHostAddress> addresses;
    // Only A records were requested, so only IPv4 addresses come back; an answer with none yields
    // an empty list, the same as a failure.
    for (const QDnsHostAddressRecord& record : lookup.hostAddressRecords()) {
        qDebug().noquote() << "NetTools::dns_resolve: record found: " << record.name() << record.value().toString();
        addresses.append(record.value());
    }
    return addresses;
}

bool NetTools::nslookup(const QString& host, const QString& nameServer)
{
    return !dns_resolve(host, nameServer).isEmpty();
}

bool NetTools::http_test(int timeout)
{
    return confirmation_test(ConfirmationUrl, timeout);
}

bool NetTools::confirmation_test(const QString& url, int timeout)
{
    FileHttpRequest request(url);
    // The body is read only after a 200; any other status, or a body without "confirmed", gives
    // false.
    return request.get(timeout) == 200 && request.reply()->readAll().contains("confirmed");
}

bool NetTools::http_url_test(const QString& url, int timeout)
{
    // Only the status counts; the body is never read.
    return FileHttpRequest(url).get(timeout) == 200;
}

QString NetTools::getMacAddresses(const QString& separator)
{
    QString addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        // Masking with both flags and comparing with IsUp alone selects, in one test, interfaces
        // that are up and not loopback.
        const auto flags = interface.flags() & (QNetworkInterface::IsUp | QNetworkInterface::IsLoopBack);
        // Interfaces that report no hardware address are skipped.
        if (flags == QNetworkInterface::IsUp && !interface.hardwareAddress().isEmpty())
            addresses += interface.hardwareAddress() + separator;
    }
    return addresses;
}
