#include "backend/control/SessionCleanup.h"

#include "backend/vpn/TunnelLeftovers.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/watch/TunnelBackstop.h"

#include <QDebug>
#include <QFileInfo>

SessionFolder::Outcome SessionCleanup::takeSession()
{
    const bool held = SessionFolder::holdsSession();
    const SessionFolder::Outcome session = SessionFolder::make();
    if (session && !held)
        afterOpenvpn();
    return session;
}

void SessionCleanup::takeLeftSession()
{
    if (!QFileInfo::exists(SessionFolder::path()))
        return;
    const SessionFolder::Outcome session = takeSession();
    if (!session)
        qWarning().noquote() << "SessionCleanup: the VPN session is not this backend's:" << session.cause;
}

void SessionCleanup::afterOpenvpn()
{
    if (!SessionFolder::holdsSession() || openvpn_manager::isRunning())
        return;
    openvpn_manager::rotatePidFile();
    // The resolver goes back while the routes of last resort still keep its
    // lookups from leaving in clear.
    TunnelLeftovers::clear();
    if (!SessionFolder::tunnelMarked())
        return;
    TunnelBackstop::remove();
    SessionFolder::clearTunnelMark();
    qDebug() << "SessionCleanup: what the tunnel left in the network is undone";
}

void SessionCleanup::endSession()
{
    if (openvpn_manager::isRunning())
        return;
    afterOpenvpn();
    SessionFolder::removeIfDone();
}
