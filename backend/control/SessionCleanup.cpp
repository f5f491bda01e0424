#include "backend/control/SessionCleanup.h"

#include "backend/vpn/DataFile.h"
#include "backend/vpn/TunnelLeftovers.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/vpn/paths.h"
#include "backend/watch/RoutingTable.h"
#include "backend/watch/TunnelBackstop.h"

#include <QDebug>
#include <QFileInfo>

SessionFolder::Outcome SessionCleanup::takeSession()
{
    const bool held = SessionFolder::holdsSession();
    const SessionFolder::Outcome session = SessionFolder::make();
    if (session && !held && !openvpn_manager::isRunning())
        undo();
    return session;
}

void SessionCleanup::takeLeftSession()
{
    if (!QFileInfo::exists(SessionFolder::path()))
        return;
    if (const SessionFolder::Outcome session = SessionFolder::make(); !session)
        qWarning().noquote() << "SessionCleanup: the VPN session is not this backend's:" << session.cause;
    afterOpenvpn();
}

void SessionCleanup::afterOpenvpn()
{
    if (!SessionFolder::holdsSession() || openvpn_manager::isRunning())
        return;
    undo();
    letGo();
}

void SessionCleanup::undo()
{
    if (DataFile::exists(QLatin1String(paths::OpenvpnPidName))) {
        DataFile::remove(QLatin1String(paths::OpenvpnLastPidName));
        DataFile::rename(QLatin1String(paths::OpenvpnPidName), QLatin1String(paths::OpenvpnLastPidName));
    }
    // The resolver goes back while the routes of last resort still keep its
    // lookups from leaving in clear.
    TunnelLeftovers::clear();
    if (!SessionFolder::tunnelMarked())
        return;
    TunnelBackstop::remove();
    SessionFolder::clearTunnelMark();
    qDebug() << "SessionCleanup: what the tunnel left in the network is undone";
}

// Once another backend can take the session, nothing of this one's may act on
// the network: the guard stops before, and openvpn_manager forgets its openvpn.
void SessionCleanup::letGo()
{
    RoutingTable::instance()->stopWatching();
    openvpn_manager::letSessionGo();
}
