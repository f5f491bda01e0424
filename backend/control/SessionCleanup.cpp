#include "backend/control/SessionCleanup.h"

#include "backend/vpn/DataFile.h"
#include "backend/vpn/TunnelLeftovers.h"
#include "backend/vpn/openvpn_manager.h"
#include "backend/vpn/paths.h"
#include "backend/watch/NetworkNotifier.h"
#include "backend/watch/RoutingTable.h"
#include "backend/watch/TunnelBackstop.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

namespace {

// Soon enough that the network and the VPN come back a few seconds after the
// obstacle has gone; seldom enough that a lasting one fills no log.
constexpr int RetryMs = 5000;

// Whether the holder's last undo left something, which it then tries again unasked.
bool somethingLeft = false;

// A session whose backend has gone (ended or killed while something stays left,
// since only then does its folder outlive it) is taken as a backend's start takes
// it: that start may be long past, and nobody else would put the network back
// until someone activates. Without a word while another backend holds it.
void takeUnheldSession()
{
    if (!QFileInfo::exists(SessionFolder::path()) || !SessionFolder::make())
        return;
    qInfo().noquote() << "SessionCleanup: the backend that held the VPN session has gone; this one undoes what "
                         "it left";
    SessionCleanup::afterOpenvpn();
}

// Unasked, this long after the last try and at once when the network changes: the
// holder tries again what it could not undo (never while an openvpn of ours runs
// or starts: an activation is refused until all is undone), and a backend holding
// nothing looks for a session nobody holds.
void tryAgain()
{
    if (!SessionFolder::holdsSession())
        takeUnheldSession();
    else if (somethingLeft)
        SessionCleanup::afterOpenvpn();
}

QTimer& retry()
{
    static QTimer* const timer = [] {
        auto* made = new QTimer(QCoreApplication::instance());
        made->setInterval(RetryMs);
        QObject::connect(made, &QTimer::timeout, &tryAgain);
        QObject::connect(NetworkNotifier::instance(), &NetworkNotifier::localConnectionIsChanged, made, [made] {
            if (made->isActive())
                tryAgain();
        });
        return made;
    }();
    return *timer;
}

// True when it did, or there was none.
bool rotatePidFile()
{
    const QString pid = QLatin1String(paths::OpenvpnPidName);
    const QString last = QLatin1String(paths::OpenvpnLastPidName);
    if (!DataFile::exists(pid))
        return true;
    DataFile::remove(last);
    if (DataFile::rename(pid, last))
        return true;
    qCritical().noquote() << "ERROR SessionCleanup:" << pid << "cannot become" << last << "in the data folder";
    return false;
}

// Only under the tunnel's mark, which stays with them. While resolv.conf may still
// name the tunnel's resolver they keep its lookups from leaving in clear.
bool liftRoutesOfLastResort(bool resolverBack)
{
    if (!SessionFolder::tunnelMarked())
        return true;
    if (!resolverBack) {
        qCritical().noquote() << "ERROR SessionCleanup: the routes of last resort stay until the resolver "
                                 "configuration from before the tunnel is back";
        return false;
    }
    if (!TunnelBackstop::remove())
        return false;
    SessionFolder::clearTunnelMark();
    return true;
}

} // namespace

SessionFolder::Outcome SessionCleanup::takeSession()
{
    const SessionFolder::Outcome session = SessionFolder::make();
    if (!session || openvpn_manager::isRunning())
        return session;
    // A session started over what the last could not undo would write its own
    // records over the last one's, and the route to the last VPN server would be
    // forgotten with its note. Refused as it stands: the holder tries again by
    // itself meanwhile.
    if (const QStringList kept = undo(); !kept.isEmpty())
        return {false, true,
                QStringLiteral("what the last VPN session left cannot be undone yet (%1)")
                    .arg(kept.join(QLatin1String(", ")))};
    return session;
}

void SessionCleanup::takeLeftSession()
{
    retry().start();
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

QStringList SessionCleanup::undo()
{
    const bool rotated = rotatePidFile();
    // The resolver goes back while the routes of last resort still keep its
    // lookups from leaving in clear.
    const TunnelLeftovers::Left left = TunnelLeftovers::clear();
    QStringList kept;
    if (left.resolver)
        kept << QStringLiteral("the resolver configuration");
    if (left.serverRoute)
        kept << QStringLiteral("the route to the VPN server");
    if (!liftRoutesOfLastResort(!left.resolver))
        kept << QStringLiteral("the routes of last resort");
    SessionFolder::noteLeft(kept);
    somethingLeft = !kept.isEmpty();
    if (somethingLeft) {
        qCritical().noquote() << "ERROR SessionCleanup: the VPN session stays held until the next cleanup undoes"
                              << kept.join(QLatin1String(", "));
        retry().start();
    } else if (rotated) {
        qDebug() << "SessionCleanup: what the session left is undone";
    }
    return kept;
}

// Once another backend can take the session, nothing of this one's may act on
// the network: the guard stops before, and openvpn_manager forgets its openvpn.
void SessionCleanup::letGo()
{
    RoutingTable::instance()->stopWatching();
    openvpn_manager::letSessionGo();
}
