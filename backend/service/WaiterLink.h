#pragma once

#include <QObject>

class QSocketNotifier;

// The backend's end of the link from the process left waiting in the caller's
// terminal (PrivilegedEnvironment::waiterLink()), closed with this object. Main
// thread only; with no link (-1) it never signals.
class WaiterLink : public QObject
{
    Q_OBJECT
public:
    explicit WaiterLink(int descriptor, QObject* parent = nullptr);
    ~WaiterLink() override;

signals:
    // The waiting process was sent a termination signal and hands it on.
    void terminationHandedOn();
    // The waiting process is gone, however it ended.
    void gone();

private slots:
    void onReadable();

private:
    int descriptor;
    QSocketNotifier* notifier = nullptr;
};
