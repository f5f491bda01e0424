#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>

class QProcess;

// Runs the kernel route monitor as a child process (read on the thread that owns
// this object, not a thread of its own) and signals every change that may send
// traffic another way: a route added, replaced or removed, of either family, in any
// table and of any type, a rule added or removed, and a link changed or removed or an
// address removed, which take routes along without a word. A monitor that ends
// unasked is started again, and what it may have missed counts as a change.
class RoutingTableWatchThread : public QObject
{
    Q_OBJECT
public:
    explicit RoutingTableWatchThread(QObject* parent = nullptr);
    ~RoutingTableWatchThread() override;

    // False when the monitor did not start.
    bool start();
    void terminate();
    bool isRunning() const;

    // A monitor that ends more often than this within RestartWindowMs is not
    // started again: something ends it on purpose, or the machine cannot keep it.
    static constexpr int RestartsAllowed = 3;
    static constexpr int RestartWindowMs = 10000;

signals:
    // Whatever may send traffic another way: any route, rule, link or removed address.
    void routingChanged();
    // The network's way out itself: a default route or a half of an address space, a
    // link, a removed address.
    void routeChanged();
    // The monitor ended and could not be kept running: changes go unseen from now on.
    void monitorLost();

private slots:
    void processNotification();
    void onComplaint();
    void onEnded();

private:
    QProcess* process;
    bool stopping = false;
    QElapsedTimer clock;
    // When the monitor ended unasked lately, by clock.
    QList<qint64> ends;
};
