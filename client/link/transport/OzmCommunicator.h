#pragma once

#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>

// One backend request from the application's thread, waited for there: the
// request goes to the link's thread, and the caller waits in a nested event loop
// for the reply's values. The link answers a waiting request with no values when
// the backend goes away, which ends the wait; a backend that neither answers nor
// goes away is given up on after ReplyWaitMs.
class OzmCommunicator : public QObject
{
    Q_OBJECT
public:
    // Longer than the backend takes to start openvpn, the slowest request it serves.
    static constexpr int ReplyWaitMs = 60000;

    // name must outlive the communicator.
    explicit OzmCommunicator(const char* name);

    // Sends the name with a1 and then a2 as arguments, each only while it and those
    // before it are not null strings (an empty string is sent as an empty line).
    bool request(const QString& a1 = QString(), const QString& a2 = QString());
    // lines: the name and the arguments. True once the reply came; false when the
    // link is absent or not running (nothing is sent), when the backend refused
    // the request, or when the wait ended without a reply: given up on, or the
    // application quitting meanwhile.
    bool invoke(const QStringList& lines);
    // The reply's values; empty before a reply, after a lost link and for a refusal.
    const QStringList& answer() const { return m_answer; }

public slots:
    void invokeOzmSendRequest(const QStringList& lines);
    void notify(const QStringList& answer);

private:
    void giveUp();

    const char* const m_name;
    QEventLoop m_loop;
    QTimer m_giveUpTimer;
    QStringList m_answer;
    bool m_waiting = false;
    bool m_answered = false;
};
