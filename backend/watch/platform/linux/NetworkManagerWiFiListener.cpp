/*
 * Subscribes to NetworkManager's PropertiesChanged signals on the system bus and reports a Wi-Fi
 * change each time a wireless device's active access point changes or is invalidated.
 */
#include "backend/watch/platform/linux/NetworkManagerWiFiListener.h"

#include <QDBusConnection>
#include <QDebug>

namespace {
const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString WirelessDevice = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString ActiveAccessPoint = QStringLiteral("ActiveAccessPoint");
} // namespace

NetworkManagerWiFiListener::NetworkManagerWiFiListener(QObject* parent)
    : WiFiNotifficationListener(parent)
{
    // The SLOT signature below matches the arguments of PropertiesChanged (interface name, changed
    // map, invalidated list); QtDBus delivers only to a slot that matches.
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a bus connection the listener stays silent for as long as it lives, and nothing
    // tries again later.
    if (!bus.isConnected()) {
        qDebug() << "network watching: no system bus, Wi-Fi changes are not followed";
        return;
    }
    // Any object path: NetworkManager numbers its devices as they come and go.
    bus.connect(Service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void NetworkManagerWiFiListener::onPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                     const QStringList& invalidated)
{
    // Properties of other interfaces that come on the same signal are ignored; an access point
    // that is dropped rather than given a new value arrives in invalidated.
    if (interfaceName == WirelessDevice
        && (changed.contains(ActiveAccessPoint) || invalidated.contains(ActiveAccessPoint)))
        handleNotification();
}
