/*
 * Sends one named request over the backend link and makes the caller wait for its reply in a
 * nested event loop. invoke() resets the answer and flags, queues the send to this object, arms
 * the give-up timer and runs m_loop. The link answers through the notify() slot, which reaches
 * this object through a QPointer. The loop ends on a reply, a refusal, the timer or an absent
 * link. m_waiting is true only while invoke() waits, so a late reply is dropped.
 */
#include "client/link/transport/OzmCommunicator.h"

#include "client/link/transport/Ozm.h"

#include "client/api/ClientTimeScale.h"
#include "shared/wire/LinkProtocol.h"

#include <QDebug>
#include <QPointer>

OzmCommunicator::OzmCommunicator(const char* name)
    : m_name(name)
{
    // Single-shot: the timer fires at most once for each invoke(), ending that wait.
    m_giveUpTimer.setSingleShot(true);
    connect(&m_giveUpTimer, &QTimer::timeout, this, &OzmCommunicator::giveUp);
}

bool OzmCommunicator::request(const QString& a1, const QString& a2)
{
    QStringList lines{QString::fromLatin1(m_name)};
    // a2 is used only after a non-null a1, so request(QString(), "x") sends just the name.
    if (!a1.isNull()) {
        lines << a1;
        if (!a2.isNull())
            lines << a2;
    }
    return invoke(lines);
}

bool OzmCommunicator::invoke(const QStringList& lines)
{
    Ozm* const link = Ozm::inst();
    if (!link || !link->serviceIsRunning()) {
        qCritical().noquote() << "OzmCommunicator: Ozm not found, service not connected." << m_name << "failed.";
        return false;
    }
    // Cleared first so that answer() stays empty when this wait ends without a reply.
    m_answer.clear();
    m_answered = false;
    m_waiting = true;
    // Queued so that the send starts from inside m_loop.exec(); a quit() made before exec() starts
    // would be lost and leave the caller stuck until the timer.
    QMetaObject::invokeMethod(
        this, [this, lines] { invokeOzmSendRequest(lines); }, Qt::QueuedConnection);
    // Armed before exec(), so a silent backend ends the wait after the scaled ReplyWaitMs.
    m_giveUpTimer.start(ClientTimeScale::scaled(ReplyWaitMs));
    m_loop.exec();
    m_giveUpTimer.stop();
    m_waiting = false;
    return m_answered;
}

void OzmCommunicator::invokeOzmSendRequest(const QStringList& lines)
{
    Ozm* const link = Ozm::inst();
    if (!link) {
        // Quits the running loop; invoke() then returns false.
        m_loop.quit();
        return;
    }
    // The receiver is taken here, on its own thread, so that the link never
    // touches a communicator that is already gone.
    const QPointer<QObject> receiver(this);
    QMetaObject::invokeMethod(
        link, [link, lines, receiver] { link->sendRequest(lines, receiver, "notify"); }, Qt::QueuedConnection);
}

void OzmCommunicator::notify(const QStringList& answer)
{
    // A reply to a request given up on finds nobody waiting.
    if (!m_waiting)
        return;
    // A refusal leaves m_answered false and answer() empty; the second value is the reason.
    if (answer.value(0) == QLatin1String(LinkProtocol::RequestRefused)) {
        qCritical().noquote() << "ERROR OzmCommunicator: the backend service refused" << m_name << "-"
                              << answer.value(1);
    } else {
        m_answer = answer;
        m_answered = true;
    }
    m_loop.quit();
}

// m_answered stays false, so invoke() returns false.
void OzmCommunicator::giveUp()
{
    qCritical().noquote() << "ERROR OzmCommunicator: no reply to" << m_name << "within"
                          << ClientTimeScale::scaled(ReplyWaitMs) << "ms, giving up";
    m_loop.quit();
}
