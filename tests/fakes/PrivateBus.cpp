/*
 * Runs a private dbus-daemon for a test and hands out named connections to it. The constructor
 * starts the daemon on a socket in a temporary folder and reads the bus address it prints.
 * connect() records each connection name so the destructor can close them all before stopping the
 * daemon. sendAndSettle follows a message with a numbered marker signal from the same sender, and
 * reports once the listener has received that marker.
 */
#include "tests/fakes/PrivateBus.h"

#include <QDBusMessage>
#include <QDebug>
#include <QTest>

namespace {

// The marker signal's object path, interface and member; only sendAndSettle sends or watches it.
const QString MarkerPath = QStringLiteral("/org/ozmira/Test");
const QString MarkerInterface = QStringLiteral("org.ozmira.Test");
const QString MarkerName = QStringLiteral("Marker");

// Notes the marker it waits for.
class MarkerWatch : public QObject
{
    Q_OBJECT
public:
    explicit MarkerWatch(const QString& id)
        : id(id)
    {}

    const QString id;
    bool seen = false;

public slots:
    // Once seen is set, it stays set. Markers carrying other ids, such as those left over from
    // earlier calls, are ignored.
    void onMarker(const QString& marker) { seen = seen || marker == id; }
};

} // namespace

PrivateBus::PrivateBus()
{
    // The daemon's errors go to the test's own output, while stdout stays readable for the
    // address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --print-address=1 writes the address to stdout. --nofork keeps the daemon as this child, so
    // terminate() and kill() reach it.
    m_daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    // The first line printed is the address, and trimmed() drops its line feed. If nothing comes
    // within 10 s, m_address stays empty and isRunning() is false.
    if (m_daemon.waitForReadyRead(10000))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    else
        qWarning("dbus-daemon (package dbus-daemon) did not start");
}

PrivateBus::~PrivateBus()
{
    // Closes the connections before the daemon goes away.
    for (const QString& name : qAsConst(m_connections))
        QDBusConnection::disconnectFromBus(name);
    // Sends SIGTERM and allows 3 s, then uses SIGKILL.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool PrivateBus::isRunning() const
{
    return !m_address.isEmpty() && m_daemon.state() == QProcess::Running;
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    // Connection names are the process's: each bus keeps its own apart.
    const QString connectionName = name + QLatin1Char('@') + m_address;
    // Each name is recorded only once, however often connect() is called. connectToBus() returns
    // the existing connection when the name is already in use.
    if (!m_connections.contains(connectionName))
        m_connections << connectionName;
    return QDBusConnection::connectToBus(m_address, connectionName);
}

void PrivateBus::becomeSystemBus() const
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
}

bool PrivateBus::sendAndSettle(const QDBusConnection& sender, const QDBusMessage& message,
                               const QDBusConnection& listener, int timeoutMs)
{
    // A process-wide counter, so each call waits for a marker id that no earlier call used.
    static int markers = 0;
    // A copy is taken because connect() and call() cannot be used on the const reference.
    QDBusConnection hearing = listener;
    MarkerWatch watch(QString::number(++markers));
    // Matching on the sender's unique name means markers from other connections are not counted.
    hearing.connect(sender.baseService(), MarkerPath, MarkerInterface, MarkerName, &watch, SLOT(onMarker(QString)));
    // The bus has taken the listener's match rule once it has answered a call
    // sent after it.
    hearing.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QDBusMessage marker = QDBusMessage::createSignal(MarkerPath, MarkerInterface, MarkerName);
    marker << watch.id;
    // Short-circuits, so a failed send skips the marker and returns false. qWaitFor() runs the
    // event loop, which lets the listener's slot run.
    const bool settled =
        sender.send(message) && sender.send(marker) && QTest::qWaitFor([&watch] { return watch.seen; }, timeoutMs);
    // watch lives on this stack frame, so the match must be removed before returning.
    hearing.disconnect(sender.baseService(), MarkerPath, MarkerInterface, MarkerName, &watch, SLOT(onMarker(QString)));
    return settled;
}

#include "PrivateBus.moc"
