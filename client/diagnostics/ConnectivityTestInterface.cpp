/*
 * Runs one diagnostic's checks as tasks on the global thread pool and follows each task through a
 * watcher owned by this object. schedule() makes the watcher with newFuture(), which hooks its
 * finish to testFinished(), and then attaches the task's future. testFinished() reports progress
 * until every watcher has ended, frees them and emits finished(). stop() only raises the flag the
 * tasks read.
 */
#include "client/diagnostics/ConnectivityTestInterface.h"

#include <QThreadPool>

#include <algorithm>

ConnectivityTestInterface::ConnectivityTestInterface(std::shared_ptr<TestResultsContainer> results, QObject* parent)
    : QObject(parent)
    , results(std::move(results))
{
    // The limit belongs to the whole process's global pool, and each new run sets it again.
    QThreadPool::globalInstance()->setMaxThreadCount(MaxPoolThreads);
}

ConnectivityTestInterface::~ConnectivityTestInterface()
{
    for (QFutureWatcher<void>* watcher : qAsConst(watchers))
        watcher->waitForFinished();
}

QFutureWatcher<void>* ConnectivityTestInterface::newFuture()
{
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, &ConnectivityTestInterface::testFinished);
    watchers.append(watcher);
    return watcher;
}

void ConnectivityTestInterface::stop()
{
    canceled = true;
}

void ConnectivityTestInterface::testFinished()
{
    // A delivery after the list was cleared finds nothing to count.
    if (watchers.isEmpty())
        return;
    // A watcher counts once its own finished() has been delivered, so each
    // delivery moves the count by one.
    const int total = watchers.size();
    const int done = int(std::count_if(watchers.cbegin(), watchers.cend(),
                                       [](const QFutureWatcher<void>* watcher) { return watcher->isFinished(); }));
    if (done < total) {
        // Integer percent: 3 of 7 done gives 300 / 7 = 42.
        emit progress(done * 100 / total);
        return;
    }
    // The last watcher is still inside its own signal.
    for (QFutureWatcher<void>* watcher : qAsConst(watchers))
        watcher->deleteLater();
    watchers.clear();
    emit finished();
}
