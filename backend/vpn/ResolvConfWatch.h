#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// Keeps the tunnel's resolver in resolv.conf while the tunnel is up. A DHCP client
// or a desktop's network manager writes the file whenever its network changes - in
// place, by putting a new file in its place, or in the file of a resolver daemon
// that resolv.conf links to - and lookups would then go to the network's name
// server in clear. What it wrote is kept as what comes back after the tunnel (a
// tunnel's file never is), and the tunnel's resolver goes back in.
class ResolvConfWatch : public QObject
{
    Q_OBJECT
public:
    explicit ResolvConfWatch(const QString& path = QStringLiteral("/etc/resolv.conf"), QObject* parent = nullptr);

    // Takes the file as it is now for the tunnel's resolver, when the tunnel put
    // one in (the up script kept the file it replaced, or noted there was none);
    // otherwise does nothing.
    void start();
    void stop();

private:
    void watch();
    void onChanged();
    void putBack();
    void report();

    const QString m_path;
    QByteArray m_tunnelResolver;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
    QElapsedTimer m_lastReport;
    // Rewrites put back since the last report.
    int m_unreported = 0;
};
