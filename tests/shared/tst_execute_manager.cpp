/*
 * Tests execute_manager's static helpers by running /bin/sh scripts. They check exit codes and
 * captured stdout, a fast failure for a missing program, a detached start, killing a child that
 * ignores SIGTERM after the time limit, and concurrent use from worker threads. The tests need a
 * POSIX shell, setpriv-free plain processes and /proc for the kill check.
 */
#include "shared/execute_manager.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

class tst_execute_manager : public QObject
{
    Q_OBJECT
private slots:
    void exitCodeAndOutput_data();
    void exitCodeAndOutput();
    void missingProgramFailsAtOnce();
    void detachedStart();
    void hangingProgramIsKilledAfterLimit();
    void usableFromAnotherThread();
};

void tst_execute_manager::exitCodeAndOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("plain") << "echo hello" << 0 << "hello\n";
    QTest::newRow("non-zero exit still ran") << "echo bye; exit 3" << 3 << "bye\n";
    // Captured output ends at the first NUL byte.
    QTest::newRow("cut at NUL") << "printf 'abc\\000def'" << 0 << "abc";
    // stdout bytes are decoded as UTF-8.
    QTest::newRow("utf-8") << "printf '\\303\\274'" << 0 << QString::fromUtf8("\xc3\xbc");
    // Only stdout is captured. The stderr line is not mixed in.
    QTest::newRow("stderr kept apart") << "echo out; echo err >&2" << 0 << "out\n";
    QTest::newRow("silent") << "true" << 0 << "";
}

void tst_execute_manager::exitCodeAndOutput()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // Stale presets show that the call overwrites both values. The call still returns true for
    // exit code 3, so true means the program ran, not that it succeeded.
    QString got = "stale";
    int code = -1;
    QVERIFY(execute_manager::execute_and_get_stdout(got, "/bin/sh", {"-c", script}, &code));
    QCOMPARE(code, exitCode);
    QCOMPARE(got, output);

    code = -1;
    // execute_and_wait reports the same exit code without capturing output.
    QVERIFY(execute_manager::execute_and_wait("/bin/sh", {"-c", script}, &code));
    QCOMPARE(code, exitCode);
}

void tst_execute_manager::missingProgramFailsAtOnce()
{
    QElapsedTimer clock;
    clock.start();
    // The warning must be logged. Ignoring it keeps it from counting as unexpected output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to start \"/nonexistent/tool\""));
    QString output = "stale";
    // On failure the output is cleared, and a null exit-code pointer is accepted.
    QVERIFY(!execute_manager::execute_and_get_stdout(output, "/nonexistent/tool", {}, nullptr));
    QVERIFY(output.isEmpty());
    // Not the wait for a start that never comes.
    QVERIFY2(clock.elapsed() < execute_manager::StartTimeoutMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
}

void tst_execute_manager::detachedStart()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    // After "-c script", the next argument becomes $0, so the marker path reaches touch.
    // QTRY_VERIFY polls because the call returns without waiting.
    QVERIFY(execute_manager::execute_nowait("/bin/sh", {"-c", "touch \"$0\"", marker}));
    QTRY_VERIFY(QFile::exists(marker));

    // The detached variant's warning carries an "EM: " prefix that the other helpers' warnings
    // lack.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^EM: Failed to start \"/nonexistent/tool\""));
    QVERIFY(!execute_manager::execute_nowait("/nonexistent/tool", {}));
}

void tst_execute_manager::hangingProgramIsKilledAfterLimit()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    QElapsedTimer clock;
    clock.start();
    // The double space is part of the logged text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Terminating process of  \"/bin/sh\" by timeout"));
    QString output;
    // The child ignores the polite request, so only the final kill ends it.
    QVERIFY(!execute_manager::execute_and_get_stdout(
        output, "/bin/sh", {"-c", "trap '' TERM; echo $$ > \"$0\"; echo partial; exec sleep 25", pidFile}, nullptr));
    const qint64 elapsed = clock.elapsed();
    // Before the child's sleep would have ended it anyway.
    QVERIFY2(elapsed >= 19000 && elapsed < 24500, qPrintable(QString::number(elapsed)));
    // Output read before the kill is kept.
    QCOMPARE(output, QString("partial\n"));

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pid = file.readAll().trimmed();
    // /proc/<pid> vanishing shows the child was killed and reaped.
    QTRY_VERIFY(!QFile::exists("/proc/" + pid));
}

void tst_execute_manager::usableFromAnotherThread()
{
    // Each worker thread starts its own process. Two run at the same time.
    auto run = [] {
        QString output;
        int code = -1;
        const bool ok = execute_manager::execute_and_get_stdout(output, "/bin/echo", {"worker"}, &code);
        return ok && code == 0 && output == "worker\n";
    };
    QFuture<bool> first = QtConcurrent::run(run);
    QFuture<bool> second = QtConcurrent::run(run);
    QVERIFY(first.result());
    QVERIFY(second.result());
}

QTEST_GUILESS_MAIN(tst_execute_manager)
#include "tst_execute_manager.moc"
