/*
 * Asks NetworkManager over D-Bus through one blocking helper. call sends a method call with the
 * configured time-out and without starting the service, and it returns no arguments when the bus
 * is down or the reply is an error. property wraps the standard Properties.Get, and deviceOf maps
 * an interface name to its device object. The public methods chain such lookups from device to
 * access point or connection, treating an empty path or "/" as no object.
 */
#include "backend/network/platform/linux/NetworkManagerClient.h"

#include "shared/WirelessSecurity.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

const QString NmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString NmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString NmInterface = NmService;
const QString DeviceInterface = NmService + QStringLiteral(".Device");
const QString WirelessInterface = NmService + QStringLiteral(".Device.Wireless");
const QString AccessPointInterface = NmService + QStringLiteral(".AccessPoint");
const QString ActiveConnectionInterface = NmService + QStringLiteral(".Connection.Active");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// NetworkManager uses "/" for an object reference that points nowhere.
const QString NoObject = QStringLiteral("/");

const uint DeviceTypeWifi = 2;

// Access point flags as NetworkManager announces them.
const uint ApPrivacy = 0x1;
const uint KeyMgmtPsk = 0x100;
const uint KeyMgmt8021x = 0x200;
const uint KeyMgmtSae = 0x400;
const uint KeyMgmtEapSuiteB192 = 0x2000;

QString objectPath(const QVariant& value)
{
    return value.value<QDBusObjectPath>().path();
}

QList<QDBusObjectPath> objectPaths(const QVariant& value)
{
    // An array of object paths may arrive still marshalled as a QDBusArgument or already converted
    // to a list; both give the same list.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

bool isObject(const QString& path)
{
    return !path.isEmpty() && path != NoObject;
}

} // namespace

NetworkManagerClient::NetworkManagerClient(const QDBusConnection& bus, int callTimeoutMs)
    : m_bus(bus)
    , m_callTimeoutMs(callTimeoutMs)
{}

QList<QVariant> NetworkManagerClient::call(const QString& path, const QString& interface, const QString& method,
                                           const QList<QVariant>& arguments, QString* error) const
{
    if (!m_bus.isConnected())
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(NmService, path, interface, method);
    message.setArguments(arguments);
    // Without this, a stopped NetworkManager could be started by bus activation just to answer.
    message.setAutoStartService(false);
    // Blocks the calling thread for at most m_callTimeoutMs; a time-out comes back as an error
    // reply.
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, m_callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    return reply.arguments();
}

QVariant NetworkManagerClient::property(const QString& path, const QString& interface, const QString& name) const
{
    const QList<QVariant> reply = call(path, PropertiesInterface, QStringLiteral("Get"), {interface, name});
    // Get answers with the value wrapped in a D-Bus variant, which is unwrapped here. A failed
    // call gives an invalid QVariant, which converts to 0 or to empty.
    return reply.isEmpty() ? QVariant() : reply.first().value<QDBusVariant>().variant();
}

QString NetworkManagerClient::deviceOf(const QString& interfaceName) const
{
    const QList<QVariant> reply = call(NmPath, NmInterface, QStringLiteral("GetDeviceByIpIface"), {interfaceName});
    return reply.isEmpty() ? QString() : objectPath(reply.first());
}

NetworkPlatform::WifiNetwork NetworkManagerClient::activeWifiNetwork() const
{
    const QList<QVariant> reply = call(NmPath, NmInterface, QStringLiteral("GetDevices"), {});
    if (reply.isEmpty())
        return {};
    // Only the first device of Wi-Fi type is looked at. If it has no active access point, the
    // answer is empty even when a later Wi-Fi device is connected.
    for (const QDBusObjectPath& device : objectPaths(reply.first())) {
        if (property(device.path(), DeviceInterface, QStringLiteral("DeviceType")).toUInt() != DeviceTypeWifi)
            continue;
        const QString ap = objectPath(property(device.path(), WirelessInterface, QStringLiteral("ActiveAccessPoint")));
        if (!isObject(ap))
            return {};
        NetworkPlatform::WifiNetwork wifi;
        // The SSID arrives as raw bytes and is read as UTF-8.
        wifi.ssid = QString::fromUtf8(property(ap, AccessPointInterface, QStringLiteral("Ssid")).toByteArray());
        wifi.securityKind =
            securityKindFromFlags(property(ap, AccessPointInterface, QStringLiteral("Flags")).toUInt(),
                                  property(ap, AccessPointInterface, QStringLiteral("WpaFlags")).toUInt(),
                                  property(ap, AccessPointInterface, QStringLiteral("RsnFlags")).toUInt());
        return wifi;
    }
    return {};
}

bool NetworkManagerClient::hasAccessPoints(const QString& interfaceName) const
{
    const QString device = deviceOf(interfaceName);
    if (!isObject(device))
        return false;
    const QList<QVariant> reply = call(device, WirelessInterface, QStringLiteral("GetAllAccessPoints"), {});
    // False when NetworkManager does not know the interface, when the call fails, or when the
    // device lists no access points.
    return !reply.isEmpty() && !objectPaths(reply.first()).isEmpty();
}

QString NetworkManagerClient::enableWireless() const
{
    QString error;
    // When the bus is not connected, call sets no error, so this case also returns empty.
    call(NmPath, PropertiesInterface, QStringLiteral("Set"),
         {NmInterface, QStringLiteral("WirelessEnabled"), QVariant::fromValue(QDBusVariant(true))}, &error);
    // Without NetworkManager there is nobody to tell; rfkill did the switching.
    if (error.startsWith(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        || error.startsWith(QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")))
        return {};
    return error;
}

bool NetworkManagerClient::reactivate(const QString& interfaceName, QString& error) const
{
    const QString device = deviceOf(interfaceName);
    if (!isObject(device))
        return false;
    // The chain runs from the device to its active connection and then to the saved connection
    // behind it. A missing step anywhere returns false, which lets the caller fall back.
    const QString active = objectPath(property(device, DeviceInterface, QStringLiteral("ActiveConnection")));
    if (!isObject(active))
        return false;
    const QString connection = objectPath(property(active, ActiveConnectionInterface, QStringLiteral("Connection")));
    if (!isObject(connection))
        return false;
    // The third argument "/" names no specific object. From here on the result is true whatever
    // the call does; a failure shows only in error.
    call(NmPath, NmInterface, QStringLiteral("ActivateConnection"),
         {QVariant::fromValue(QDBusObjectPath(connection)), QVariant::fromValue(QDBusObjectPath(device)),
          QVariant::fromValue(QDBusObjectPath(NoObject))},
         &error);
    return true;
}

int NetworkManagerClient::securityKindFromFlags(uint flags, uint wpaFlags, uint rsnFlags)
{
    // With no WPA or RSN flags, the privacy bit alone tells WEP from open. For example, flags 0x1
    // with wpaFlags and rsnFlags both 0 gives Wep.
    if (!wpaFlags && !rsnFlags)
        return int((flags & ApPrivacy) ? WlanSecurityKind::Wep : WlanSecurityKind::None);

    const uint keyManagement = wpaFlags | rsnFlags;
    // The WPA and RSN words are merged for the key-management test. Enterprise wins when both
    // enterprise and personal bits are announced.
    const bool enterprise = keyManagement & (KeyMgmt8021x | KeyMgmtEapSuiteB192);
    const bool personal = keyManagement & (KeyMgmtPsk | KeyMgmtSae);
    if (!enterprise && !personal)
        return NetworkPlatform::NoSecurityKind;
    if (wpaFlags && rsnFlags)
        return int(enterprise ? WlanSecurityKind::WpaEnterpriseMixed : WlanSecurityKind::WpaPersonalMixed);
    if (rsnFlags)
        return int(enterprise ? WlanSecurityKind::Wpa2Enterprise : WlanSecurityKind::Wpa2Personal);
    return int(enterprise ? WlanSecurityKind::WpaEnterprise : WlanSecurityKind::WpaPersonal);
}
