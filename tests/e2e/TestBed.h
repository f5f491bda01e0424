#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One VPN test bed made by testbed.sh: a server namespace with two openvpn servers,
// a client side with its own network, process list, /run and resolver files, and a
// private copy of the application folder that the backend runs from. Everything the
// bed made goes away with the object.
class TestBed
{
public:
    // How the client side finds the operator's web host: in its hosts file, only
    // through a name server that never answers, or only through the name server
    // at 8.8.8.8 that the server namespace holds.
    enum class NameService { HostsFile, DeadServer, PublicDns };
    // Whether the client side has a process list of its own, or shares the machine's
    // with the bed's servers and one more openvpn on the client side that is not the
    // backend's (see foreignOpenvpns()).
    enum class ProcessView { Private, Shared };

    static const QString ServerHost;
    // The encrypted server under a host name of its own (beds with NameService::HostsFile).
    static const QString ServerAlias;
    static const QStringList DeadHosts;
    static const QString User;
    static const QString Password;
    static const QString LocalGateway; // the client network's own router
    static const QString TunnelGateway; // the encrypted server's end of the tunnel

    // The routes the servers push: none, so that the client's own redirect-gateway
    // replaces the default route, or "redirect-gateway def1", the two halves of the
    // address space beside it. The others narrow what the tunnel carries: def1 with
    // each quarter of the IPv4 space through the network's gateway, both halves
    // through it, "redirect-gateway ipv6 !ipv4" from an IPv6 pool alone or from
    // both pools, and def1 with one network (198.51.100.0/24) through it.
    enum class ServerRoutes {
        None,
        RedirectDef1,
        QuartersOutside,
        HalvesOutside,
        IPv6PoolOnly,
        IPv6RedirectOnly,
        OneNetworkOutside,
        SixteenthOutside,
        LanGatewayNet30,
        LanGatewayP2p
    };

    explicit TestBed(NameService nameService = NameService::HostsFile, ProcessView processView = ProcessView::Private);
    ~TestBed();
    TestBed(const TestBed&) = delete;
    TestBed& operator=(const TestBed&) = delete;

    // Before setUp(): what the servers push, and whether the client side's network
    // carries IPv6 too (its default route through fd00:77::1 on the servers' side).
    void setServerRoutes(ServerRoutes routes) { m_serverRoutes = routes; }
    void setIPv6Uplink(bool on) { m_ipv6Uplink = on; }
    // Before setUp(): the name server the servers push, in place of their tunnels'
    // far ends; the servers' side holds the address.
    void setPushedNameServer(const QString& address) { m_pushedNameServer = address; }
    // Before setUp(): the client side's /etc/resolv.conf a link to a resolver daemon's
    // file (ResolverDaemonFile), its /etc a folder of its own where files can be replaced.
    void setResolverLink(bool on) { m_resolverLink = on; }
    static const QString ResolverDaemonFile;

    // Empty when the bed is up, otherwise what went wrong.
    QString setUp();
    // The servers' network namespace and their end of the link to the client side.
    QString serverNamespace() const { return m_serverNamespace; }
    QString serverInterface() const { return m_serverInterface; }
    // The client side's end of that link.
    QString clientInterface() const { return m_clientInterface; }

    QString folder() const { return m_dir.path(); }
    QString appDir() const;
    QString dataDir() const;

    // Starts a program on the client side. The process object runs the bed's
    // wrapper, so signals meant for the program go through signalProcesses().
    void start(QProcess& process, const QString& program, const QStringList& arguments = {}) const;

    // Installs the client's bundle into the bed as an installation would: root's,
    // ozm_launch set-uid, with the application copy (and what a test put there)
    // as its application folder; empty when done, otherwise what went wrong.
    QString installClient();
    // Installs the client from the build's Debian package instead, as dpkg would
    // unpack it: the package's owners and modes as they are, the bed's CA chain
    // (and what a test put in the application copy's certs/) added to its
    // application folder; empty when done, otherwise what went wrong.
    QString installPackage();
    // The installed client program: the package's command on the PATH for a
    // client installed from the package.
    QString clientProgram() const { return m_clientProgram; }
    // The client side's system trusts the certificate authority in pemFile, as an
    // administrator adds one to the machine's store (name its file there); false
    // when it could not.
    bool trustCertificate(const QString& pemFile, const QString& name) const;
    // The bed's unprivileged user (nobody unless the environment's BED_UID says),
    // and a second one, for two users on one computer.
    static constexpr int BedUser = -1;
    static constexpr int SecondUser = 1;
    // Makes home a home of that unprivileged user (with its data folder
    // "home/.local/share/Ozmira"), everything in it the user's; false when it
    // could not.
    bool makeUserHome(const QString& home, int uid = BedUser) const;
    // Starts a program on the client side as that unprivileged user with that
    // home, this process's display and an environment of its own.
    void startAsUser(QProcess& process, const QString& home, const QString& program, const QStringList& arguments = {},
                     int uid = BedUser) const;

    // Starts a program in the server namespace, where the servers' address is.
    void startOnServerSide(QProcess& process, const QString& program, const QStringList& arguments = {}) const;

    // Starts the client side's system bus in process, the one its programs (the
    // set-uid backend too) find at the usual place with no environment; false when
    // it does not listen within the time. It ends with the process or the bed.
    bool startSystemBus(QProcess& process) const;
    // That bus's address as this process reaches it, through the client side's /run.
    QString systemBusAddress() const;
    // The backend's session folders in the client side's /run/ozm; a note in place
    // of the list when the client side cannot be seen.
    QStringList sessionFolders() const;
    // Removes the file called name from those folders, as root may; false when none held one.
    bool removeSessionFile(const QString& name) const;

    // A Wi-Fi adapter on the client side with its radio switched off (rfkill soft
    // block); a switch-on that writes 0 to it reaches only the bed's files. Once
    // a bed; false when it could not be made.
    bool addWifiAdapter(const QString& name) const;
    // A client-side link up, as an adapter's comes up once its radio is on.
    bool setLinkUp(const QString& name) const;

    // Host pids of the client side's processes with this name.
    QList<int> pids(const QString& name) const;
    // Host pids of the openvpn processes the bed itself started (the servers, and with
    // a shared process view the one on the client side).
    QList<int> foreignOpenvpns() const;
    // Sends the signal to every client-side process with this name; how many got it.
    int signalProcesses(const QString& name, int signal) const;

    // The client's IPv4 main routing table, its default route and its resolver file.
    QString routes() const;
    // The client side's routes of both families, every table, made with this protocol number.
    QString routesOfProtocol(int protocol) const;
    QString defaultRoute() const;
    QByteArray resolvConf() const;
    // Rewrites the client side's resolver file in place, as a DHCP client may.
    bool writeResolvConf(const QByteArray& content) const;
    // The same from outside the client side, where a read-only mount over the file
    // (setResolvConfReadOnly()) does not reach: the file as its writer leaves it the
    // moment it may write again. Not with the resolver link.
    bool writeResolvConfBeneath(const QByteArray& content) const;
    // Puts a new file with content in the place of the client side's file at path,
    // by a rename, as a DHCP client or a resolver daemon does.
    bool replaceClientFile(const QString& path, const QByteArray& content) const;
    // Whether the client side's /etc/resolv.conf is a link.
    bool resolvConfIsLink() const;
    bool replaceDefaultRoute(const QString& gateway) const;
    // Deletes the route to destination ("0.0.0.0/1") that the kernel takes.
    bool deleteRoute(const QString& destination) const;
    // A default route with no gateway, only the device, as a PPP link has it.
    bool replaceDefaultRouteByDevice(const QString& device) const;
    // The client side's only link down, which takes its routes; up, with the
    // default route through the servers' side again.
    bool setNetworkUp(bool up) const;
    // Packets to host refused on the client side as "prohibited".
    bool prohibitRoute(const QString& host) const;
    // From now on ip on the client side refuses to change IPv6 routes, as where a
    // security module forbids it; false when that could not be arranged.
    bool refuseIPv6RouteChanges() const;
    // ip with these arguments ("-6 route del ...") on the client side, as the
    // network's own tools run it; its output in output.
    bool clientIp(const QStringList& arguments, QString* output = nullptr) const;
    // From now on the client side's program at path (the backend's /usr/sbin/ip) cannot
    // do anything but fail, /bin/false standing in its place, until restoreClientTool();
    // false when that could not be arranged. Gone with the bed's client side.
    bool breakClientTool(const QString& path) const;
    bool restoreClientTool(const QString& path) const;
    // The client side's /etc/resolv.conf read-only for root too, as on a read-only file
    // system; writable again once the read-only mount is taken away. Gone with the bed's
    // client side.
    bool setResolvConfReadOnly(bool readOnly) const;

private:
    QProcessEnvironment scriptEnvironment(int uid = BedUser) const;
    QString script(const QStringList& arguments, int* exitCode = nullptr, int uid = BedUser) const;
    bool ip(const QStringList& arguments, QString* output = nullptr) const;
    // The client side's file system as this process sees it; empty without one.
    QString clientRoot() const;

    const NameService m_nameService;
    const ProcessView m_processView;
    ServerRoutes m_serverRoutes = ServerRoutes::None;
    bool m_ipv6Uplink = false;
    QString m_pushedNameServer;
    bool m_resolverLink = false;
    QTemporaryDir m_dir;
    QString m_serverNamespace;
    QString m_serverInterface;
    QString m_clientNamespace;
    QString m_clientInterface;
    bool m_made = false;
    QString m_clientProgram;
};
