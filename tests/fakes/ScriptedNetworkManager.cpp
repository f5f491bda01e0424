/*
 * Answers D-Bus calls addressed to NetworkManager from tables. Property values are keyed by path,
 * interface and property name, and method replies by path, interface and member. Every message is
 * logged as one line under a mutex and passed to an optional heard callback. In silent mode a
 * message is logged but left unanswered.
 */
#include "tests/fakes/ScriptedNetworkManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

const QString ScriptedNetworkManager::Service = QStringLiteral("org.freedesktop.NetworkManager");

// Wrapping the paths in QDBusObjectPath makes replies carry the object path type instead of a
// string.
QVariant ScriptedNetworkManager::path(const QString& objectPath)
{
    return QVariant::fromValue(QDBusObjectPath(objectPath));
}

QVariant ScriptedNetworkManager::paths(const QStringList& objectPaths)
{
    QList<QDBusObjectPath> result;
    for (const QString& p : objectPaths)
        result << QDBusObjectPath(p);
    return QVariant::fromValue(result);
}

QStringList ScriptedNetworkManager::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

bool ScriptedNetworkManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const bool isProperty = message.interface() == QLatin1String("org.freedesktop.DBus.Properties");
    const QList<QVariant> arguments = message.arguments();
    // For Get on "/org/freedesktop/NetworkManager" with
    // ("org.freedesktop.NetworkManager","State"), the key is "/org/freedesktop/NetworkManager
    // org.freedesktop.NetworkManager State". A missing argument contributes an empty string.
    const QString key = isProperty
        ? message.path() + ' ' + arguments.value(0).toString() + ' ' + arguments.value(1).toString()
        : message.path() + ' ' + message.interface() + ' ' + message.member();
    // The entry is the member followed by the key. For Set, the new value converted to a string is
    // also appended.
    QString entry = message.member() + ' ' + key;
    if (isProperty && message.member() == QLatin1String("Set"))
        entry += ' ' + arguments.value(2).value<QDBusVariant>().variant().toString();
    {
        // received() copies the list under the same mutex.
        QMutexLocker lock(&m_mutex);
        m_received << entry;
    }
    // Called after the lock is released.
    if (heard)
        heard(entry);
    // Claims the message without replying, so the caller waits out its own timeout.
    if (silent)
        return true;
    // The order decides which reply a message gets. A Get with a scripted property receives the
    // value. Any Set, or any message whose key is in replies, receives replies.value(key).
    // Everything else receives an UnknownDevice error carrying the key.
    if (message.member() == QLatin1String("Get") && properties.contains(key))
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(key)))));
    else if (message.member() == QLatin1String("Set") || replies.contains(key))
        connection.send(message.createReply(replies.value(key)));
    else
        connection.send(message.createErrorReply(Service + QStringLiteral(".UnknownDevice"), key));
    return true;
}
