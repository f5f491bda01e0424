#pragma once

#include "client/api/host/SingleInstance.h"

#include <QApplication>

// The client's application object: one per user through its single-instance
// layer. A second start's message becomes a quit or an activation request; the
// object starts the backend link with its two clients, reports a lost backend,
// releases the clients when the loop ends and flushes the log before it does.
class OzmApplication : public QApplication
{
    Q_OBJECT
public:
    OzmApplication(int& argc, char** argv);
    ~OzmApplication() override;

    // Running while another client of this user runs; Instance when this one is
    // the client from now on and owns the log; NoLock when it cannot tell.
    SingleInstance::Claim claimInstance();
    // Why the single-instance lock could not be had.
    QString instanceProblem() const;
    SingleInstance::Delivery sendMessage(const QString& message, int timeoutMs);

    // Starts the backend and links to it; false when the link could not be made.
    bool initBackendService();
    void doActivate();

    static bool hasActiveWindow();
    // There is no dock here: reopening from the launcher is a second start,
    // which already activates the running client.
    static void initDocknotify(OzmApplication* app);
    static void closeDocknotify();

    static void initLogFile(const QString& fileName);

signals:
    void quitRequest();
    void activateAppFromDock();
    void activateStatus();
    void serviceUnexpectedlyClosed();

public slots:
    void quit();
    // The client is on its way out: a start from now on waits for it to end.
    void onQuitStarted();
    void onApplicationMessage(const QString& message);
    void onBackendServiceStopError();
    void onQuitCleanUp();

private:
    void activate();

    SingleInstance* const singleInstance;
};
