/*
 * Asks NetworkManager over D-Bus which devices carry its active connections and which network a
 * wireless device has joined. Every question goes through property(), a blocking
 * org.freedesktop.DBus.Properties.Get call to the NetworkManager service. property() yields an
 * invalid QVariant when the bus is not connected, the call fails or times out, or the reply is
 * empty. activeDevices() reads the manager's ActiveConnections and then each connection's Devices;
 * networkName() follows a device's ActiveAccessPoint to that access point's Ssid.
 */
#include "client/ui/status/platform/linux/NmWifiNameProbe.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

const QString NmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString NmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString WirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString AccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
// A device whose ActiveAccessPoint is this root path is treated as joined to no network.
const QString NoObject = QStringLiteral("/");
// The bound on each question the device list takes.
constexpr int ListWaitMs = 3000;

// Turns a D-Bus list of object paths into their strings. The value may arrive still marshalled as
// a QDBusArgument or already demarshalled, and both forms are read; an invalid value gives an
// empty list.
QStringList objectPaths(const QVariant& value)
{
    const QList<QDBusObjectPath> paths = value.canConvert<QDBusArgument>()
        ? qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>())
        : value.value<QList<QDBusObjectPath>>();
    QStringList result;
    for (const QDBusObjectPath& path : paths)
        result << path.path();
    return result;
}

} // namespace

NmWifiNameProbe::NmWifiNameProbe(const QDBusConnection& bus)
    : m_bus(bus)
{}

// Two rounds of blocking calls, each bounded by ListWaitMs: one for the active connections, then
// one per connection for its devices. A device shared by two connections is listed once, where it
// was first seen.
QStringList NmWifiNameProbe::activeDevices()
{
    QStringList devices;
    const QStringList active =
        objectPaths(property(NmPath, NmService, QStringLiteral("ActiveConnections"), ListWaitMs));
    for (const QString& connection : active) {
        for (const QString& device :
             objectPaths(property(connection, ActiveInterface, QStringLiteral("Devices"), ListWaitMs))) {
            if (!devices.contains(device))
                devices << device;
        }
    }
    return devices;
}

// The name is the access point's bytes; any other answer, an empty name
// (a hidden network) or none at all, names nothing.
QString NmWifiNameProbe::networkName(const QString& device, int timeoutMs)
{
    const QString accessPoint = property(device, WirelessInterface, QStringLiteral("ActiveAccessPoint"), timeoutMs)
                                    .value<QDBusObjectPath>()
                                    .path();
    // An empty path comes from a failed call or from an answer that is no object path.
    if (accessPoint.isEmpty() || accessPoint == NoObject)
        return QString();
    const QVariant ssid = property(accessPoint, AccessPointInterface, QStringLiteral("Ssid"), timeoutMs);
    // An invalid value from a failed call is no byte array either, so it also names nothing.
    if (ssid.userType() != QMetaType::QByteArray || ssid.toByteArray().isEmpty())
        return QString();
    // The bytes are read as UTF-8; sequences that are not valid UTF-8 become replacement
    // characters rather than failing.
    return QString::fromUtf8(ssid.toByteArray());
}

QVariant NmWifiNameProbe::property(const QString& path, const QString& interface, const QString& name,
                                   int timeoutMs) const
{
    // With no bus connection no call is made, and callers get the same invalid value as for an
    // unanswered question.
    if (!m_bus.isConnected())
        return QVariant();
    QDBusMessage message = QDBusMessage::createMethodCall(
        NmService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, name});
    // The bus will not launch NetworkManager just to answer; if the service is absent, the call
    // fails instead.
    message.setAutoStartService(false);
    // Blocks the calling thread for up to timeoutMs; QDBus::Block does not run the event loop
    // while it waits.
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Get answers with the value wrapped in a D-Bus variant, which is unwrapped here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}
