/*
 * Asks the service for the client's location through an InitCommand and publishes it, showing a
 * placeholder while waiting. The activation state drives it: coming up asks at once without
 * wanting servers, going down asks after AfterDeactivationMs with servers wanted, and moving up or
 * down cancels the command. At most one command runs at a time. A failed command is retried by the
 * single-shot timer with a growing wait, and a reply refused for its size stops all asking until
 * askAgainAfterRefusal.
 */
#include "client/link/LocationStatusUpdater.h"

#include "client/api/ClientTimeScale.h"
#include "client/api/account/ClientAuthData.h"
#include "client/api/commands/InitCommand.h"
#include "client/api/http/HttpAccess.h"

#include <QDebug>
#include <QNetworkReply>

LocationStatusUpdater::LocationStatusUpdater(QObject* parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LocationStatusUpdater::startUpdate);
}

void LocationStatusUpdater::init(QSharedPointer<HttpAccess> access, QSharedPointer<ClientAuthData> authData)
{
    m_access = access;
    m_authData = authData;
}

void LocationStatusUpdater::update()
{
    m_serversWanted = true;
    startUpdate();
}

void LocationStatusUpdater::askAgainAfterRefusal()
{
    if (!m_refusedTooLarge)
        return;
    m_refusedTooLarge = false;
    update();
}

Location LocationStatusUpdater::placeholder() const
{
    return m_refusedTooLarge ? Location::unknown() : Location::identifying();
}

void LocationStatusUpdater::startUpdate()
{
    // Both update() and the timer land here, and at most one command may run at a time.
    if (m_command || m_refusedTooLarge)
        return;
    qDebug("LocationStatusUpdater: [location update] : start");
    emit locationUpdated(Location::identifying());
    m_command = new InitCommand(m_authData->appId(), this);
    m_command->setupRetries(3, 1000, 0);
    connect(m_command.data(), &HttpCommand::completed, this, &LocationStatusUpdater::onLocationUpdateCommandCompleted);
    m_command->execute(m_access.data());
}

void LocationStatusUpdater::onTimerUpdate()
{
    if (m_lastState == Deactivated || m_lastState == Activating)
        return;
    startUpdate();
}

void LocationStatusUpdater::setActivationState(ActivationState state)
{
    // A repeated state is ignored, so the timer and the placeholder react only to real changes.
    if (state == m_lastState)
        return;
    m_lastState = state;
    switch (state) {
    case Disconnected:
        // No network: nothing to ask until one comes.
        m_timer.stop();
        emit locationUpdated(Location::unknown());
        break;
    case Activating:
    case Deactivating:
        // Deleting the command clears m_command through its QPointer and cuts its completion
        // signal, so the next startUpdate may run a new command.
        delete m_command.data();
        m_timer.stop();
        emit locationUpdated(placeholder());
        break;
    case Activated:
        m_serversWanted = false;
        emit locationUpdated(placeholder());
        startUpdate();
        break;
    default:
        m_serversWanted = true;
        emit locationUpdated(placeholder());
        // Any other state, such as Deactivated, wants servers again and asks after
        // AfterDeactivationMs.
        m_timer.start(AfterDeactivationMs);
        break;
    }
}

void LocationStatusUpdater::onLocationUpdateCommandCompleted(bool success)
{
    InitCommand* const command = m_command;
    // An answer from a command that is no longer the current one is ignored.
    if (!command || command != sender())
        return;
    m_command = nullptr;
    command->deleteLater();
    qDebug().noquote() << "LocationStatusUpdater: [location update] : completed =" << (success ? "true" : "false");
    if (!success) {
        if (command->wasReplyTooLarge()) {
            qDebug("LocationStatusUpdater: [location update] : the reply is too large, asked again when the person "
                   "asks");
            m_refusedTooLarge = true;
            m_timer.stop();
        } else if (m_lastState == Disconnected) {
            qDebug("LocationStatusUpdater: [location update] : location=unknown");
        } else {
            qDebug("LocationStatusUpdater: [location update] : location=unknown, start update again");
            const int backoffMs = m_backoff.next();
            // For example, after a TLS handshake failure with a backoff of 4000 ms, the wait is
            // qMax(4000, 10000) = 10000 ms before scaling.
            const int waitMs = command->error() == QNetworkReply::SslHandshakeFailedError
                ? qMax(backoffMs, RetryAfterHandshakeFailureMs)
                : backoffMs;
            qDebug().noquote() << "LocationStatusUpdater: asking again in" << waitMs << "ms";
            m_timer.start(ClientTimeScale::scaled(waitMs));
        }
        emit locationUpdated(Location::unknown());
        return;
    }
    // A success resets the backoff, so the next failure starts again from the shortest wait.
    m_backoff.reset();
    // A real location is stored and shown. Servers go out only when wanted, and after an
    // activation they are not.
    if (!command->location.isIdentifying()) {
        m_lastKnown = command->location;
        emit locationUpdated(m_lastKnown);
        // A reply without servers is no news of them: the list the client has stays.
        if (m_serversWanted && !command->servers.isEmpty())
            emit serversUpdated(command->servers, command->clusters);
        return;
    }
    // Nothing pending any more: a location never known reads "Unknown".
    emit locationUpdated(m_lastKnown.isIdentifying() ? Location::unknown() : m_lastKnown);
}
