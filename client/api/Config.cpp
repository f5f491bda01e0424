/*
 * Holds one process-wide Config, made on first request, with the activate option, current cluster
 * and server, and bytes served kept only in memory. The defaults given here are empty strings or
 * false, and the virtual getters exist for subclasses to override.
 */
#include "client/api/Config.h"

Config* Config::instance_ = nullptr;

Config::~Config() = default;

Config* Config::instance()
{
    if (!instance_)
        instance_ = new Config;
    return instance_;
}

void Config::drop()
{
    // Deleting a null pointer does nothing, so drop() is harmless with no instance.
    delete instance_;
    instance_ = nullptr;
}

Config::ActivateOption Config::getActivateOption() const
{
    return activateOption;
}

Config::ActivateOption Config::validateActivateOption(int option)
{
    // The unsigned cast turns negatives into huge values, so anything outside 0..ActivateNever
    // falls back to ActivateOnUnsecuredWireless.
    return unsigned(option) <= unsigned(ActivateNever) ? ActivateOption(option) : ActivateOnUnsecuredWireless;
}

QString Config::getCurrentCluster() const
{
    return currentCluster;
}

QString Config::getCurrentServer() const
{
    return currentServer;
}

void Config::setCurrentCluster(const QString& cluster)
{
    // Only a null string asks for the default; an empty one is stored as it is.
    currentCluster = cluster.isNull() ? getDefaultCluster() : cluster;
}

void Config::setCurrentServer(const QString& server)
{
    currentServer = server.isNull() ? getDefaultServer() : server;
}

void Config::setActivateOption(Config::ActivateOption option)
{
    activateOption = validateActivateOption(option);
}

QString Config::getDefaultCluster() const
{
    return QStringLiteral("");
}

QString Config::getDefaultServer() const
{
    return QStringLiteral("");
}

bool Config::isFirstRun() const
{
    return false;
}

quint64 Config::getTotalBytesServed() const
{
    return totalBytesServed;
}

void Config::setTotalBytesServed(quint64 bytes)
{
    totalBytesServed = bytes;
}
