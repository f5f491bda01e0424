/*
 * Tests MessageBatch, which gathers MessageWriter messages for a device. It sends them as one
 * write when the event loop is about to wait, at once on a thread with no event loop, at once when
 * the batch grows past MaxGatheredBytes, and when the device closes. add returns false when the
 * device is deleted, closed or already holding more than MaxPendingBytes unsent. RecordingDevice
 * keeps each write as one entry, so the number of writes is visible.
 */
#include "shared/wire/MessageBatch.h"
#include "shared/wire/MessageWriter.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Keeps every write it gets as one piece; claims as much unsent output as told.
class RecordingDevice : public QIODevice
{
public:
    RecordingDevice() { open(QIODevice::WriteOnly); }

    // Reports the test-set backlog instead of real buffered data, so the pending-bytes limit can
    // be reached.
    qint64 bytesToWrite() const override { return unsent; }

    QByteArrayList writes;
    qint64 unsent = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // bytesWritten is emitted inside the write, so a QSignalSpy waiting on it wakes as soon as a
    // flush happens.
    qint64 writeData(const char* data, qint64 size) override
    {
        writes << QByteArray(data, int(size));
        emit bytesWritten(size);
        return size;
    }
};

QByteArray reply(int id)
{
    // A reply with the number as its id and one value, "0".
    return MessageWriter::reply(QString::number(id), {QStringLiteral("0")});
}

} // namespace

class tst_MessageBatch : public QObject
{
    Q_OBJECT
private slots:
    void messagesLeaveTogetherBeforeTheThreadWaits();
    void threadWithoutEventLoopSendsAtOnce();
    void bigBatchGoesOutAtOnce();
    void closingSendsWhatIsGathered();
    void messageThatCannotGo_data();
    void messageThatCannotGo();
};

void tst_MessageBatch::messagesLeaveTogetherBeforeTheThreadWaits()
{
    RecordingDevice device;
    MessageBatch batch(&device);
    QSignalSpy written(&device, &QIODevice::bytesWritten);
    QByteArray all;
    for (int id = 1; id <= 32; ++id) {
        QVERIFY(batch.add(reply(id)));
        all += reply(id);
    }
    // Adding only gathers: nothing reaches the device yet.
    QVERIFY(device.writes.isEmpty());
    // The spy's wait runs the event loop, which lets the batch flush all 32 replies as one write.
    QVERIFY(written.wait());
    QCOMPARE(device.writes, QByteArrayList{all});

    // What is written after the wait makes a write of its own.
    QVERIFY(batch.add(reply(33)));
    QVERIFY(written.wait());
    QCOMPARE(device.writes, (QByteArrayList{all, reply(33)}));
}

// Nothing would ever say that such a thread is about to wait.
void tst_MessageBatch::threadWithoutEventLoopSendsAtOnce()
{
    QByteArrayList writes;
    // A std::thread has no Qt event loop, so add writes immediately. The device lives only inside
    // the thread.
    std::thread([&writes] {
        RecordingDevice device;
        MessageBatch batch(&device);
        batch.add(reply(1));
        writes = device.writes;
    }).join();
    QCOMPARE(writes, QByteArrayList{reply(1)});
}

void tst_MessageBatch::bigBatchGoesOutAtOnce()
{
    RecordingDevice device;
    MessageBatch batch(&device);
    // The argument alone is MaxGatheredBytes long, so adding it exceeds the limit. The gathered
    // reply and the big event go out together as one synchronous write.
    const QByteArray big =
        MessageWriter::event(QStringLiteral("OZM_BIG"), {QString(MessageBatch::MaxGatheredBytes, 'x')});
    QVERIFY(batch.add(reply(1)));
    QVERIFY(batch.add(big));
    QCOMPARE(device.writes, QByteArrayList{reply(1) + big});
}

void tst_MessageBatch::closingSendsWhatIsGathered()
{
    RecordingDevice device;
    MessageBatch batch(&device);
    QVERIFY(batch.add(reply(1)));
    // Closing the device makes the batch write what it holds first.
    device.close();
    QCOMPARE(device.writes, QByteArrayList{reply(1)});
}

void tst_MessageBatch::messageThatCannotGo_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("device gone") << "gone";
    QTest::newRow("device closed") << "closed";
    QTest::newRow("peer stopped reading") << "choked";
}

void tst_MessageBatch::messageThatCannotGo()
{
    QFETCH(QString, why);
    auto device = std::make_unique<RecordingDevice>();
    MessageBatch batch(device.get());
    if (why == "gone")
        device.reset();
    else if (why == "closed")
        device->close();
    else
        device->unsent = MessageWriter::MaxPendingBytes - reply(1).size() + 1;
    QVERIFY(!batch.add(reply(1)));
    if (device) {
        // Any deferred flush gets a chance to run, and still nothing may be written.
        QCoreApplication::processEvents();
        QVERIFY(device->writes.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_MessageBatch)
#include "tst_MessageBatch.moc"
