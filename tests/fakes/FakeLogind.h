#pragma once

#include "tests/fakes/BusServiceHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class LockBook;

// logind as a test's bus shows it: the name "org.freedesktop.login1", Inhibit
// handing out locks whose release it sees, and PrepareForSleep sent when the
// test says so.
class FakeLogind
{
public:
    explicit FakeLogind(const QString& busAddress);
    ~FakeLogind();

    bool isRunning() const { return m_host && m_host->isRunning(); }
    QDBusConnection connection() const { return m_host->connection(); }

    // The signal as logind sends it: true before sleep, false after wake.
    bool prepareForSleep(bool start) const;
    // logind restarting: its name leaves the bus and comes back with a new
    // owner, which sends no wake. The locks handed out so far stay as they are.
    bool restart();
    // Every Inhibit call so far, as its arguments: what, who, why, mode.
    QList<QStringList> inhibitCalls() const;
    // Whether the lock handed out to the index-th call is still open somewhere.
    bool isHeld(int index) const;

private:
    const QString m_busAddress;
    const std::unique_ptr<LockBook> m_locks;
    std::unique_ptr<BusServiceHost> m_host;
};
