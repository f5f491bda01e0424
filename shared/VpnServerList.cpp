/*
 * Holds the servers and clusters last set and answers lookups on them. Names go through an index
 * built in set; hosts and clusters go through linear scans in list order. Each reference returned
 * points into the lists until the next set, or at nullServer or nullCluster when nothing matches.
 */
#include "shared/VpnServerList.h"

#include <algorithm>

const VpnServer VpnServerList::nullServer{};
const VpnCluster VpnServerList::nullCluster{};

VpnServerList::VpnServerList(QObject* parent)
    : QObject(parent)
{}

// Copies only the lists, through set, so updated is emitted while parent and connections stay as
// they were.
VpnServerList& VpnServerList::operator=(const VpnServerList& other)
{
    set(other.m_servers, other.m_clusters);
    return *this;
}

void VpnServerList::set(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters)
{
    m_servers = servers;
    m_clusters = clusters;
    m_firstByName.clear();
    m_firstByName.reserve(m_servers.size());
    // Walks backwards so the earliest index of a repeated name is written last and kept: names a,
    // b, a give a→0 and b→1.
    for (int i = m_servers.size() - 1; i >= 0; --i)
        m_firstByName.insert(m_servers.at(i).name, i);
    emit updated();
}

const VpnServer& VpnServerList::findByName(const QString& name) const
{
    const int index = m_firstByName.value(name, -1);
    return index < 0 ? nullServer : m_servers.at(index);
}

const VpnServer& VpnServerList::findByHost(const QString& host) const
{
    const int index = indexFromHost(host);
    return index < 0 ? nullServer : m_servers.at(index);
}

int VpnServerList::indexFromHost(const QString& host) const
{
    // An empty host never matches, not even a server whose host is empty.
    if (host.isEmpty())
        return -1;
    for (int i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i).host == host)
            return i;
    }
    return -1;
}

const VpnCluster& VpnServerList::findClusterByServer(const VpnServer& server) const
{
    for (const VpnCluster& cluster : m_clusters) {
        // The first cluster listing the server's name wins.
        if (cluster.servers.contains(server.name))
            return cluster;
    }
    return nullCluster;
}

const VpnCluster* VpnServerList::firstClusterNamed(const QString& name) const
{
    for (const VpnCluster& cluster : m_clusters) {
        if (cluster.name == name)
            return &cluster;
    }
    return nullptr;
}

bool VpnServerList::hasCluster(const QString& clusterName) const
{
    return firstClusterNamed(clusterName) != nullptr;
}

QList<VpnServer> VpnServerList::servers(const QString& clusterName) const
{
    // An empty name means every server; an unknown cluster gives none.
    if (clusterName.isEmpty())
        return m_servers;
    const VpnCluster* cluster = firstClusterNamed(clusterName);
    if (!cluster)
        return {};
    QList<VpnServer> result;
    for (const QString& name : cluster->servers) {
        const VpnServer& server = findByName(name);
        // Names with no server in the list are left out.
        if (!server.name.isEmpty())
            result << server;
    }
    return result;
}

bool VpnServerList::hasServer(const QString& host, const QString& clusterName) const
{
    const QList<VpnServer> candidates = servers(clusterName);
    return std::any_of(candidates.cbegin(), candidates.cend(), VpnServer::CompareByHosts(host, 0));
}

// "Closest" means first in the order the service listed clusters and servers:
// a requested host inside the requested cluster is kept, otherwise the cluster's
// first server, else the first non-empty cluster's, else the first server of all.
QString VpnServerList::getClosestServerHost(const QString& clusterName, const QString& host) const
{
    // An unknown cluster counts as none, so the host is then checked against every server.
    QString cluster = hasCluster(clusterName) ? clusterName : QString();
    QString answer = host;
    if (!answer.isEmpty() && !hasServer(answer, cluster))
        answer.clear();

    if (cluster.isEmpty()) {
        for (const VpnCluster& candidate : m_clusters) {
            if (!candidate.servers.isEmpty()) {
                cluster = candidate.name;
                break;
            }
        }
    }

    if (answer.isEmpty()) {
        if (!cluster.isEmpty()) {
            const VpnCluster* chosen = firstClusterNamed(cluster);
            // Example: the requested cluster is unknown, cluster X has no servers, Y has s1 and
            // s2, and the host is absent. The cluster becomes Y and the answer is s1's host. A
            // known cluster with no servers leaves the answer empty.
            if (chosen && !chosen->servers.isEmpty())
                answer = findByName(chosen->servers.first()).host;
        } else if (!m_servers.isEmpty()) {
            answer = m_servers.first().host;
        }
    }
    return answer;
}
