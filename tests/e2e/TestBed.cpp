/*
 * Drives a network test bed through a shell script. Each setup, install, trust, pid and exec
 * action is one run of the script, in an environment that names the bed folder and this bed's
 * network options. Routes and links in the client namespace are read and changed with ip -n
 * directly. setUp must run first: it learns the namespace and interface names that every ip call
 * uses. Programs are started through the script's exec, user-exec and server-exec, to run on the
 * client side, as another user, or in the servers' namespace.
 */
#include "tests/e2e/TestBed.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>

const QString TestBed::ServerHost = QStringLiteral("10.77.0.1");
const QString TestBed::ServerAlias = QStringLiteral("vpn2.bed.test");
const QStringList TestBed::DeadHosts = {QStringLiteral("10.77.0.11"), QStringLiteral("10.77.0.12"),
                                        QStringLiteral("10.77.0.13")};
const QString TestBed::User = QStringLiteral("alice");
const QString TestBed::Password = QStringLiteral("s3cret");
const QString TestBed::LocalGateway = QStringLiteral("10.77.0.1");
const QString TestBed::TunnelGateway = QStringLiteral("10.8.0.1");
const QString TestBed::ResolverDaemonFile = QStringLiteral("/run/resolver/resolv.conf");

namespace {
const QString Script = QStringLiteral(OZM_TESTBED_SCRIPT);
const QString IpTool = QStringLiteral("/usr/sbin/ip");
// Quick when the machine is idle; a machine busy linking and running sanitized
// programs can hold a short script far longer.
constexpr int ScriptWaitMs = 120000;

// testbed.sh's word for what the servers push.
QString serverRoutesWord(TestBed::ServerRoutes routes)
{
    // None leaves the switch and falls through to "none", as any value outside the cases would.
    switch (routes) {
    case TestBed::ServerRoutes::None:
        break;
    case TestBed::ServerRoutes::RedirectDef1:
        return QStringLiteral("def1");
    case TestBed::ServerRoutes::QuartersOutside:
        return QStringLiteral("def1-quarters-out");
    case TestBed::ServerRoutes::HalvesOutside:
        return QStringLiteral("halves-out");
    case TestBed::ServerRoutes::IPv6PoolOnly:
        return QStringLiteral("ipv6-pool");
    case TestBed::ServerRoutes::IPv6RedirectOnly:
        return QStringLiteral("ipv6-redirect");
    case TestBed::ServerRoutes::OneNetworkOutside:
        return QStringLiteral("def1-one-out");
    case TestBed::ServerRoutes::SixteenthOutside:
        return QStringLiteral("def1-sixteenth-out");
    case TestBed::ServerRoutes::LanGatewayNet30:
        return QStringLiteral("net30-lan-gateway");
    case TestBed::ServerRoutes::LanGatewayP2p:
        return QStringLiteral("p2p-lan-gateway");
    }
    return QStringLiteral("none");
}

} // namespace

// The folder is made here; setUp checks it, so a folder that could not be made fails only there.
TestBed::TestBed(NameService nameService, ProcessView processView)
    : m_nameService(nameService)
    , m_processView(processView)
    , m_dir(QDir::tempPath() + QStringLiteral("/ozm-e2e-XXXXXX"))
{}

TestBed::~TestBed()
{
    // m_made is set before the setup script runs, so a setup that failed partway is still torn
    // down.
    if (m_made)
        script({QStringLiteral("teardown")});
}

QString TestBed::setUp()
{
    if (!m_dir.isValid())
        return QStringLiteral("no folder for the test bed: ") + m_dir.errorString();
    m_made = true;
    int exitCode = -1;
    // The app folder given at build time is handed to the setup action.
    const QString output = script({QStringLiteral("setup"), QStringLiteral(OZM_APP_DIR)}, &exitCode);
    if (exitCode != 0)
        return QStringLiteral("testbed.sh setup failed: ") + output;
    // names prints the server namespace, client namespace and client interface, separated by
    // spaces; a missing word becomes an empty string.
    const QStringList names = script({QStringLiteral("names")}).trimmed().split(QLatin1Char(' '));
    m_serverNamespace = names.value(0);
    m_clientNamespace = names.value(1);
    m_clientInterface = names.value(2);
    // The server interface is the client's name with its first character replaced by 's', for
    // example "cabc" gives "sabc".
    m_serverInterface = QLatin1Char('s') + m_clientInterface.mid(1);
    // Only a missing client interface is reported; an empty string means success.
    return m_clientInterface.isEmpty() ? QStringLiteral("testbed.sh names no client namespace") : QString();
}

QString TestBed::appDir() const
{
    return folder() + QStringLiteral("/app");
}

QString TestBed::dataDir() const
{
    return folder() + QStringLiteral("/data");
}

void TestBed::start(QProcess& process, const QString& program, const QStringList& arguments) const
{
    process.setProcessEnvironment(scriptEnvironment());
    // Returns without waiting; the caller owns the process and its channels.
    process.start(Script, QStringList{QStringLiteral("exec"), program} + arguments);
}

QString TestBed::installClient()
{
    int exitCode = -1;
    const QString output = script({QStringLiteral("install-client"), QStringLiteral(OZM_CLIENT_BUNDLE)}, &exitCode);
    if (exitCode != 0)
        return QStringLiteral("testbed.sh install-client failed: ") + output;
    // The client program is set only when the install succeeded.
    m_clientProgram = folder() + QStringLiteral("/Ozmira/Contents/bin/ozm");
    return QString();
}

QString TestBed::installPackage()
{
    int exitCode = -1;
    const QString output =
        script({QStringLiteral("install-package"), QStringLiteral(OZM_DEB_FILE), QStringLiteral(OZM_PACKAGE_APP_DIR)},
               &exitCode);
    if (exitCode != 0)
        return QStringLiteral("testbed.sh install-package failed: ") + output;
    // The package's client path is taken under the bed's root folder.
    m_clientProgram = folder() + QStringLiteral("/root") + QStringLiteral(OZM_PACKAGE_CLIENT);
    return QString();
}

bool TestBed::trustCertificate(const QString& pemFile, const QString& name) const
{
    int exitCode = -1;
    // The script's output is ignored; only its exit code counts.
    script({QStringLiteral("trust-ca"), pemFile, name}, &exitCode);
    return exitCode == 0;
}

bool TestBed::makeUserHome(const QString& home, int uid) const
{
    int exitCode = -1;
    // The script runs with that uid in its environment.
    script({QStringLiteral("user-home"), home}, &exitCode, uid);
    return exitCode == 0;
}

void TestBed::startAsUser(QProcess& process, const QString& home, const QString& program, const QStringList& arguments,
                          int uid) const
{
    process.setProcessEnvironment(scriptEnvironment(uid));
    // The user's home comes before the program, so the script can run it for that user.
    process.start(Script, QStringList{QStringLiteral("user-exec"), home, program} + arguments);
}

void TestBed::startOnServerSide(QProcess& process, const QString& program, const QStringList& arguments) const
{
    process.setProcessEnvironment(scriptEnvironment());
    process.start(Script, QStringList{QStringLiteral("server-exec"), program} + arguments);
}

bool TestBed::startSystemBus(QProcess& process) const
{
    process.setProcessEnvironment(scriptEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(Script, {QStringLiteral("system-bus")});
    // Waits up to 20 s for the first output and reads it. The result is true only when that line
    // starts with "unix:", as a bus address does.
    return process.waitForReadyRead(20000) && process.readLine().startsWith("unix:");
}

QString TestBed::clientRoot() const
{
    QFile init(folder() + QStringLiteral("/client.init"));
    if (!init.open(QIODevice::ReadOnly))
        return QString();
    // client.init holds a process id, and /proc/<pid>/root is that process's root; for example
    // "1234" gives "/proc/1234/root". The result is empty when the file cannot be read.
    return QStringLiteral("/proc/%1/root").arg(QString::fromLatin1(init.readAll().trimmed()));
}

QString TestBed::systemBusAddress() const
{
    const QString root = clientRoot();
    // The result is empty when there is no client root.
    return root.isEmpty() ? QString() : QStringLiteral("unix:path=%1/run/dbus/system_bus_socket").arg(root);
}

QStringList TestBed::sessionFolders() const
{
    const QString root = clientRoot();
    // With no client root, the result is one placeholder entry rather than an empty list.
    if (root.isEmpty())
        return {QStringLiteral("<no client side>")};
    // QDir::System also lists entries such as sockets and broken links.
    return QDir(root + QStringLiteral("/run/ozm")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

bool TestBed::removeSessionFile(const QString& name) const
{
    const QString root = clientRoot();
    bool removed = false;
    for (const QString& folder : sessionFolders())
        removed = QFile::remove(QStringLiteral("%1/run/ozm/%2/%3").arg(root, folder, name)) || removed;
    return removed;
}

bool TestBed::addWifiAdapter(const QString& name) const
{
    int exitCode = -1;
    script({QStringLiteral("wifi-adapter"), name}, &exitCode);
    return exitCode == 0;
}

bool TestBed::setLinkUp(const QString& name) const
{
    // This goes through ip(), so the command is IPv4 only.
    return ip({QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")});
}

QList<int> TestBed::pids(const QString& name) const
{
    QList<int> found;
    // The script prints one pid per line. Empty lines are skipped and a line that is not a number
    // becomes 0.
    for (const QString& pid : script({QStringLiteral("pids"), name}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        found << pid.toInt();
    return found;
}

QList<int> TestBed::foreignOpenvpns() const
{
    QList<int> found;
    // Each of the three pid files that can be read adds one entry; content that is not a number
    // becomes 0.
    for (const char* name : {"encrypted.pid", "plain.pid", "foreign.pid"}) {
        QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            found << file.readAll().trimmed().toInt();
    }
    return found;
}

int TestBed::signalProcesses(const QString& name, int signal) const
{
    int signalled = 0;
    for (const int pid : pids(name)) {
        // The pid > 0 test matters because kill with 0 or a negative pid signals a whole process
        // group. Only signals that were delivered are counted.
        if (pid > 0 && ::kill(pid, signal) == 0)
            ++signalled;
    }
    return signalled;
}

QString TestBed::routes() const
{
    QString table;
    // The table stays empty when ip fails.
    ip({QStringLiteral("route"), QStringLiteral("show")}, &table);
    return table;
}

QString TestBed::routesOfProtocol(int protocol) const
{
    QString both;
    for (const char* family : {"-4", "-6"}) {
        QProcess process;
        // Runs ip directly instead of through ip(), so both families and all tables are covered.
        // The exit status is not checked, and each family's output is appended.
        process.start(IpTool,
                      {QStringLiteral("-n"), m_clientNamespace, QLatin1String(family), QStringLiteral("route"),
                       QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("all"), QStringLiteral("proto"),
                       QString::number(protocol)});
        process.waitForFinished(ScriptWaitMs);
        both += QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return both;
}

QString TestBed::defaultRoute() const
{
    QString route;
    ip({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")}, &route);
    // The result is empty when there is no default route or ip fails.
    return route.trimmed();
}

// With the resolver link the file is on the client side only, behind a link that
// leads somewhere else from here.
QByteArray TestBed::resolvConf() const
{
    // Without the link, the namespace's file is read under /etc/netns, which ip netns exec puts
    // over /etc/resolv.conf. The result is an empty array when that file cannot be read.
    if (m_resolverLink)
        return script({QStringLiteral("exec"), QStringLiteral("cat"), QStringLiteral("/etc/resolv.conf")})
            .toLocal8Bit();
    QFile file(QStringLiteral("/etc/netns/%1/resolv.conf").arg(m_clientNamespace));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestBed::writeResolvConf(const QByteArray& content) const
{
    int exitCode = -1;
    // The content is passed to sh as $1, with "sh" as $0, so it is never parsed as shell. printf
    // %s writes it as it is, with no added newline.
    script({QStringLiteral("exec"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("printf %s \"$1\" >/etc/resolv.conf"), QStringLiteral("sh"),
            QString::fromLocal8Bit(content)},
           &exitCode);
    return exitCode == 0;
}

bool TestBed::writeResolvConfBeneath(const QByteArray& content) const
{
    QFile file(QStringLiteral("/etc/netns/%1/resolv.conf").arg(m_clientNamespace));
    // Writes the namespace's file under /etc/netns directly. The result is true only when every
    // byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool TestBed::replaceClientFile(const QString& path, const QByteArray& content) const
{
    int exitCode = -1;
    // The content is written to path.new and then moved over the path, so the file is swapped by
    // rename rather than rewritten in place.
    script({QStringLiteral("exec"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("printf %s \"$1\" >\"$2.new\" && mv -f \"$2.new\" \"$2\""), QStringLiteral("sh"),
            QString::fromLocal8Bit(content), path},
           &exitCode);
    return exitCode == 0;
}

bool TestBed::resolvConfIsLink() const
{
    int exitCode = -1;
    // test -L exits 0 only for a symbolic link.
    script({QStringLiteral("exec"), QStringLiteral("test"), QStringLiteral("-L"), QStringLiteral("/etc/resolv.conf")},
           &exitCode);
    return exitCode == 0;
}

bool TestBed::replaceDefaultRoute(const QString& gateway) const
{
    // replace adds the default route or swaps the existing one for the new gateway.
    return ip({QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"), QStringLiteral("via"),
               gateway});
}

bool TestBed::deleteRoute(const QString& destination) const
{
    return ip({QStringLiteral("route"), QStringLiteral("del"), destination});
}

bool TestBed::replaceDefaultRouteByDevice(const QString& device) const
{
    return ip(
        {QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"), QStringLiteral("dev"), device});
}

bool TestBed::setNetworkUp(bool up) const
{
    // Taking the link down also drops its routes, so bringing it up also restores the default
    // route via LocalGateway. Taking it down stops after the link call.
    if (!ip({QStringLiteral("link"), QStringLiteral("set"), m_clientInterface,
             up ? QStringLiteral("up") : QStringLiteral("down")}))
        return false;
    return !up || replaceDefaultRoute(LocalGateway);
}

bool TestBed::prohibitRoute(const QString& host) const
{
    // The route covers a single host, and sending to it fails at once instead of timing out.
    return ip(
        {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("prohibit"), host + QStringLiteral("/32")});
}

// The script finds its bed by the folder in TESTBED.
QProcessEnvironment TestBed::scriptEnvironment(int uid) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The bed's own user keeps the inherited environment. Any other uid is passed in BED_UID, and
    // BED_GID is removed.
    if (uid != BedUser) {
        environment.insert(QStringLiteral("BED_UID"), QString::number(uid));
        environment.remove(QStringLiteral("BED_GID"));
    }
    environment.insert(QStringLiteral("TESTBED"), folder());
    // HostsFile maps to "hosts", DeadServer to "dns", and every other name service to
    // "public-dns".
    environment.insert(QStringLiteral("WEB_HOST_LOOKUP"),
                       m_nameService == NameService::HostsFile        ? QStringLiteral("hosts")
                           : m_nameService == NameService::DeadServer ? QStringLiteral("dns")
                                                                      : QStringLiteral("public-dns"));
    environment.insert(QStringLiteral("CLIENT_PIDS"),
                       m_processView == ProcessView::Private ? QStringLiteral("private") : QStringLiteral("shared"));
    environment.insert(QStringLiteral("SERVER_ROUTES"), serverRoutesWord(m_serverRoutes));
    environment.insert(QStringLiteral("SERVER_DNS"), m_pushedNameServer);
    environment.insert(QStringLiteral("UPLINK_IPV6"), m_ipv6Uplink ? QStringLiteral("yes") : QStringLiteral("no"));
    environment.insert(QStringLiteral("RESOLV_CONF"), m_resolverLink ? QStringLiteral("link") : QStringLiteral("file"));
    return environment;
}

QString TestBed::script(const QStringList& arguments, int* exitCode, int uid) const
{
    QProcess process;
    process.setProcessEnvironment(scriptEnvironment(uid));
    // The output returned includes the script's error output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Script, arguments);
    const bool finished = process.waitForFinished(ScriptWaitMs);
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

bool TestBed::refuseIPv6RouteChanges() const
{
    const QString real = m_dir.filePath(QStringLiteral("ip.real"));
    const QString refusing = m_dir.filePath(QStringLiteral("ip.refusing"));
    QFile script(refusing);
    // The real ip is copied into the bed folder first, so the wrapper can run it after the wrapper
    // is mounted over the original.
    if (!QFile::copy(IpTool, real) || !script.open(QIODevice::WriteOnly))
        return false;
    // Padding $* with spaces lets the match hit at either end of the argument list. For example,
    // "-6 route replace default dev tun0" is refused with exit 2, and every other call runs the
    // real ip.
    script.write("#!/bin/sh\ncase \" $* \" in *\" -6 route replace \"*) echo 'RTNETLINK answers: Permission denied' "
                 ">&2; exit 2;; esac\nexec "
                 + QFile::encodeName(real) + " \"$@\"\n");
    script.close();
    int exitCode = -1;
    // this-> is needed because the local QFile named script hides the member function.
    this->script({QStringLiteral("exec"), QStringLiteral("mount"), QStringLiteral("--bind"), refusing, IpTool},
                 &exitCode);
    // True only when both the mount succeeded and the wrapper could be made executable.
    return script.setPermissions(QFile::ReadOwner | QFile::ExeOwner) && exitCode == 0;
}

bool TestBed::breakClientTool(const QString& path) const
{
    int exitCode = -1;
    // With /bin/false mounted over it, every run of the tool fails.
    script(
        {QStringLiteral("exec"), QStringLiteral("mount"), QStringLiteral("--bind"), QStringLiteral("/bin/false"), path},
        &exitCode);
    return exitCode == 0;
}

// Detached at once, whoever runs the stand-in at that moment: the backend runs the
// tool every few seconds while it has something to undo.
bool TestBed::restoreClientTool(const QString& path) const
{
    int exitCode = -1;
    // The lazy unmount detaches the mount even while the tool is in use.
    script({QStringLiteral("exec"), QStringLiteral("umount"), QStringLiteral("--lazy"), path}, &exitCode);
    return exitCode == 0;
}

// A mount of its own over the bed's file: taken away (at once, whoever reads it at
// that moment), the bed's writable one shows again.
bool TestBed::setResolvConfReadOnly(bool readOnly) const
{
    const QString file = QStringLiteral("/etc/resolv.conf");
    int exitCode = -1;
    // Mounting the file read-only over itself makes it read-only; the lazy unmount reverses this
    // even while the file is open.
    script(readOnly ? QStringList{QStringLiteral("exec"), QStringLiteral("mount"), QStringLiteral("--bind"),
                                  QStringLiteral("-o"), QStringLiteral("ro"), file, file}
                    : QStringList{QStringLiteral("exec"), QStringLiteral("umount"), QStringLiteral("--lazy"), file},
           &exitCode);
    return exitCode == 0;
}

bool TestBed::ip(const QStringList& arguments, QString* output) const
{
    // Every command through ip() is IPv4 only.
    return clientIp(QStringList{QStringLiteral("-4")} + arguments, output);
}

bool TestBed::clientIp(const QStringList& arguments, QString* output) const
{
    QProcess process;
    process.start(IpTool, QStringList{QStringLiteral("-n"), m_clientNamespace} + arguments);
    // False on timeout, on a crash or on a non-zero exit; output is set only on success.
    if (!process.waitForFinished(ScriptWaitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}
