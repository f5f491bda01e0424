/*
 * Declares the store of servers and clusters with its lookups, which return references or pointers
 * into the stored lists.
 */
#pragma once

#include "shared/VpnCluster.h"
#include "shared/VpnServer.h"

#include <QHash>
#include <QList>
#include <QObject>

class VpnServerList : public QObject
{
    Q_OBJECT
public:
    explicit VpnServerList(QObject* parent = nullptr);
    VpnServerList& operator=(const VpnServerList& other);

    // What a failed lookup returns by reference: a default-constructed server, told apart by its
    // empty name as servers() does.
    static const VpnServer nullServer;
    static const VpnCluster nullCluster;

    void set(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters);

    const QList<VpnServer>& allServers() const { return m_servers; }
    const QList<VpnCluster>& clusters() const { return m_clusters; }

    const VpnServer& findByName(const QString& name) const;
    const VpnServer& findByHost(const QString& host) const;
    // The index of the first server with that host, or -1.
    int indexFromHost(const QString& host) const;
    const VpnCluster& findClusterByServer(const VpnServer& server) const;
    bool hasCluster(const QString& clusterName) const;
    QList<VpnServer> servers(const QString& clusterName) const;
    bool hasServer(const QString& host, const QString& clusterName) const;
    QString getClosestServerHost(const QString& clusterName, const QString& host) const;

signals:
    // Emitted by set, and so by assignment.
    void updated();

private:
    // A pointer into m_clusters for the first cluster of that name, or null; valid until the next
    // set.
    const VpnCluster* firstClusterNamed(const QString& name) const;

    QList<VpnServer> m_servers;
    QList<VpnCluster> m_clusters;
    // The index of the first server of each name: a cluster names its servers,
    // and a big account's cluster names tens of thousands.
    QHash<QString, int> m_firstByName;
};
