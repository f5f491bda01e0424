#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray Original = "# resolver of the machine\nnameserver 192.0.2.53\noptions edns0";
// The line the up script's file opens with, and no other.
const QByteArray Mark = "# ozm_launch: the VPN's name servers\n";

// How the private /etc/resolv.conf is laid out: a file mounted over the machine's, a
// plain file in a private /etc, or there a link to a resolver daemon's file, or one
// that leads nowhere (the daemon has written none yet).
enum class Layout { Mounted, File, Link, DanglingLink };

// Makes the layout's /etc/resolv.conf from the file "$1"; a private /etc is the
// machine's under a layer of its own on the private /run.
QString layoutSteps(Layout layout)
{
    if (layout == Layout::Mounted)
        return QStringLiteral("mount --bind \"$1\" /etc/resolv.conf || exit 9\n");
    QString steps = QStringLiteral("mkdir -p /run/etc/upper /run/etc/work /run/resolver && mount -t overlay overlay "
                                   "-o lowerdir=/etc,upperdir=/run/etc/upper,workdir=/run/etc/work /etc "
                                   "&& rm -f /etc/resolv.conf || exit 9\n");
    if (layout == Layout::File)
        return steps + QStringLiteral("cat \"$1\" >/etc/resolv.conf || exit 9\n");
    if (layout == Layout::Link)
        steps += QStringLiteral("cat \"$1\" >/run/resolver/resolv.conf || exit 9\n");
    return steps + QStringLiteral("ln -s /run/resolver/resolv.conf /etc/resolv.conf || exit 9\n");
}

// What runScripts() prints last for a link: where it leads, and what lies there.
QByteArray linkAfter(Layout layout, bool kept)
{
    if (layout != Layout::Link && layout != Layout::DanglingLink)
        return {};
    return "/run/resolver/resolv.conf\n" + QByteArray(kept ? "resolv.conf\n" : "");
}

// Runs the shipped up script (upRuns times) over a resolver file holding original,
// then the command line beforeDown, then the down script, each script in a
// subshell after the command line `through` (ending where the script goes), in a mount
// namespace of its own over a private /run and a private /etc/resolv.conf, and
// prints /etc/resolv.conf and the noted route to the VPN server after each script,
// then what is left in the session folder and, with a link, the link and what lies
// beside its target.
QByteArray runScripts(const QStringList& environment, int upRuns, QByteArray* errors, Layout layout = Layout::Mounted,
                      const QString& through = QString(), const QByteArray& original = Original,
                      const QString& beforeDown = QString())
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("resolv.conf");
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(original) != original.size())
        return QByteArray();
    file.close();

    const QString up = QStringLiteral(OZM_APP_DIR "/vpn-up-mac");
    const QString down = QStringLiteral(OZM_APP_DIR "/vpn-down-mac.sh");
    QString steps = QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -p -m 700 \"$ozm_session\" || exit 9\n")
        + layoutSteps(layout);
    const QString print =
        QStringLiteral("cat /etc/resolv.conf; cat \"$ozm_session/server-route\" 2>/dev/null; echo '|'\n");
    for (int run = 0; run < upRuns; ++run)
        steps += "(" + through + QStringLiteral(" \"$2\"); ") + print;
    steps += beforeDown + QLatin1Char('\n');
    steps += "(" + through + QStringLiteral(" \"$3\"); ") + print + QStringLiteral("ls -A \"$ozm_session\"\n");
    if (layout == Layout::Link || layout == Layout::DanglingLink)
        steps += QStringLiteral("readlink /etc/resolv.conf && ls -A /run/resolver\n");

    QProcess shell;
    QProcessEnvironment env;
    env.insert(QStringLiteral("ozm_session"), QStringLiteral("/run/ozm/1"));
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("/usr/bin/unshare"),
                {"-m", "--propagation", "private", "/bin/sh", "-c", steps, "sh", copy, up, down});
    if (!shell.waitForFinished(10000) || shell.exitCode() != 0)
        return "failed: " + shell.readAllStandardError();
    *errors = shell.readAllStandardError();
    return shell.readAllStandardOutput();
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class tst_vpn_scripts : public QObject
{
    Q_OBJECT
private slots:
    void dnsInstalledAndRestored_data();
    void dnsInstalledAndRestored();
    void resolverIsReplacedWhole_data();
    void resolverIsReplacedWhole();
    void tunnelResolverIsNeverTakenForTheNetworks_data();
    void tunnelResolverIsNeverTakenForTheNetworks();
};

void tst_vpn_scripts::dnsInstalledAndRestored_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("upRuns");
    QTest::addColumn<QByteArray>("whileUp");

    QTest::newRow("two servers among other options")
        << QStringList{"foreign_option_1=dhcp-option DNS 10.8.0.1", "foreign_option_2=dhcp-option DOMAIN corp.example",
                       "foreign_option_3=dhcp-option DNS 10.8.0.2"}
        << 1 << QByteArray(Mark + "nameserver 10.8.0.1\nnameserver 10.8.0.2\n");
    QTest::newRow("IPv6 server") << QStringList{"foreign_option_1=dhcp-option DNS fd00::53"} << 1
                                 << QByteArray(Mark + "nameserver fd00::53\n");
    QTest::newRow("hostile values are dropped")
        << QStringList{"foreign_option_1=dhcp-option DNS 10.8.0.1; reboot", "foreign_option_2=dhcp-option DNS $(id)",
                       "foreign_option_3=dhcp-option DNS 10.8.0.9\nsearch evil.example",
                       "foreign_option_4=dhcp-option DNS ", "foreign_option_5=dhcp-option DNS 10.8.0.3"}
        << 1 << QByteArray(Mark + "nameserver 10.8.0.3\n");
    QTest::newRow("nothing pushed leaves the file alone") << QStringList() << 1 << Original;
    QTest::newRow("second up keeps the first original")
        << QStringList{"foreign_option_1=dhcp-option DNS 10.8.0.1"} << 2 << QByteArray(Mark + "nameserver 10.8.0.1\n");
    QTest::newRow("route to the server noted") << QStringList{"foreign_option_1=dhcp-option DNS 10.8.0.1",
                                                              "trusted_ip=10.77.0.1", "route_net_gateway=10.78.0.1"}
                                               << 1 << QByteArray(Mark + "nameserver 10.8.0.1\n10.77.0.1 10.78.0.1\n");
    QTest::newRow("route without DNS noted") << QStringList{"trusted_ip=10.77.0.1", "route_net_gateway=10.78.0.1"} << 1
                                             << QByteArray(Original + "10.77.0.1 10.78.0.1\n");
    QTest::newRow("hostile route values are not noted")
        << QStringList{"trusted_ip=10.77.0.1 -x", "route_net_gateway=10.78.0.1"} << 1 << Original;
}

void tst_vpn_scripts::dnsInstalledAndRestored()
{
    QFETCH(QStringList, environment);
    QFETCH(int, upRuns);
    QFETCH(QByteArray, whileUp);
    QByteArray errors;
    const QByteArray output = runScripts(environment, upRuns, &errors);

    QByteArray expected;
    for (int run = 0; run < upRuns; ++run)
        expected += whileUp + "|\n";
    // The original comes back byte for byte. The note of the route to the VPN server
    // stays for the backend, which drops it once openvpn has removed the route.
    const QByteArray route = "10.77.0.1 10.78.0.1\n";
    const bool noted = whileUp.endsWith(route);
    expected += Original + (noted ? route : QByteArray()) + "|\n" + (noted ? "server-route\n" : "");
    QCOMPARE(output, expected);
}

void tst_vpn_scripts::resolverIsReplacedWhole_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("through");
    QTest::addColumn<QByteArray>("whileUp");

    const QByteArray tunnel = Mark + "nameserver 10.8.0.1\n";
    QTest::newRow("file mounted over it") << Layout::Mounted << QString() << tunnel;
    QTest::newRow("file of its own") << Layout::File << QString() << tunnel;
    QTest::newRow("link to a resolver daemon's file") << Layout::Link << QString() << tunnel;
    // A copy cut short by the limit (room for the tunnel's file, not for the
    // original) is never put back: the tunnel's resolver is not installed, the
    // session does not start.
    for (const char* limit : {"58", "60"}) {
        const QString through = QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1").arg(limit);
        QTest::addRow("file-size limit %s, SIGXFSZ ignored, file mounted", limit)
            << Layout::Mounted << through << Original;
        QTest::addRow("file-size limit %s, SIGXFSZ ignored, link", limit) << Layout::Link << through << Original;
    }
}

// Whatever fails on the way, /etc/resolv.conf holds either the original or the
// tunnel's resolver whole, and a link stays a link with nothing left beside its target.
void tst_vpn_scripts::resolverIsReplacedWhole()
{
    QFETCH(Layout, layout);
    QFETCH(QString, through);
    QFETCH(QByteArray, whileUp);
    QByteArray errors;
    const QByteArray output = runScripts({"foreign_option_1=dhcp-option DNS 10.8.0.1"}, 1, &errors, layout, through);
    QCOMPARE(output, whileUp + "|\n" + Original + "|\n" + linkAfter(layout, true));
}

void tst_vpn_scripts::tunnelResolverIsNeverTakenForTheNetworks_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("beforeDown");
    QTest::addColumn<QByteArray>("after");
    // What stays in the session folder for the backend, which judges it once openvpn has ended.
    QTest::addColumn<QByteArray>("left");

    const QByteArray tunnel = Mark + "nameserver 10.8.0.1\n";
    // The network's own name server may be the one the VPN pushes: a file the
    // tunnel did not write comes back whole, whatever it names.
    QTest::newRow("the pushed server alone") << Layout::Mounted << QByteArray("nameserver 10.8.0.1\n") << QString()
                                             << QByteArray("nameserver 10.8.0.1\n") << QByteArray();
    const QByteArray lan = "search lan\nnameserver 192.168.1.1\nnameserver 10.8.0.1\n";
    QTest::newRow("the pushed server among the network's")
        << Layout::Mounted << lan << QString() << lan << QByteArray();
    // As a lost session leaves it, with a line the network added since: only that is the network's.
    QTest::newRow("a tunnel's file already there")
        << Layout::Mounted << QByteArray(Mark + "nameserver 10.9.0.1\nsearch lan.example\n") << QString()
        << QByteArray("search lan.example\n") << QByteArray();
    // None before, none after: the link stays, leading nowhere again.
    QTest::newRow("no file, a link leading nowhere")
        << Layout::DanglingLink << QByteArray() << QString() << QByteArray() << QByteArray();
    QTest::newRow("rewritten by the network under the tunnel")
        << Layout::Mounted << Original << QStringLiteral("printf 'nameserver 10.77.0.1\\n' >/etc/resolv.conf")
        << QByteArray("nameserver 10.77.0.1\n") << QByteArray("resolv.conf.saved\nresolv.conf.tunnel\n");
    QTest::newRow("saved copy removed") << Layout::Mounted << Original
                                        << QStringLiteral("rm \"$ozm_session/resolv.conf.saved\"") << tunnel
                                        << QByteArray("resolv.conf.tunnel\n");
    // Never the original, and the backend takes it for lost.
    QTest::newRow("saved copy replaced by a tunnel's file")
        << Layout::Mounted << Original
        << QStringLiteral("{ head -n 1 \"$ozm_session/resolv.conf.tunnel\"; echo 'nameserver 10.9.0.1'; } "
                          ">\"$ozm_session/resolv.conf.saved\"")
        << tunnel << QByteArray("resolv.conf.saved\nresolv.conf.tunnel\n");
}

// The down script puts its copy back over the tunnel's own configuration alone, and
// the up script never keeps the tunnel's resolver as the network's.
void tst_vpn_scripts::tunnelResolverIsNeverTakenForTheNetworks()
{
    QFETCH(Layout, layout);
    QFETCH(QByteArray, original);
    QFETCH(QString, beforeDown);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, left);
    QByteArray errors;
    const QByteArray output =
        runScripts({"foreign_option_1=dhcp-option DNS 10.8.0.1"}, 1, &errors, layout, QString(), original, beforeDown);
    QCOMPARE(output,
             Mark + "nameserver 10.8.0.1\n|\n" + after + "|\n" + left
                 + linkAfter(layout, layout != Layout::DanglingLink));
}

QTEST_GUILESS_MAIN(tst_vpn_scripts)
#include "tst_vpn_scripts.moc"
