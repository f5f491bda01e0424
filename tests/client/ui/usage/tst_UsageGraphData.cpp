// The traffic graph's figures under a fixed clock in Europe/Berlin, with no
// widget and no window system: buckets, axes and number texts.
#include "client/api/Clock.h"
#include "client/ui/usage/UsageGraphData.h"
#include "tests/client/ui/GraphSessions.h"
#include "tests/client/ui/UsageReply.h"
#include "tests/support/QtWarningsFail.h"

#include <QTest>

using namespace GraphSessions;

namespace {

// One line per point, e.g. "2026-06-10T00:30:00 3": the ISO local time and its traffic.
QStringList described(const QList<UsageGraphData::TrafficPoint>& points)
{
    QStringList result;
    for (const UsageGraphData::TrafficPoint& point : points)
        result << point.time.toString(Qt::ISODate) + " " + QString::number(point.traffic);
    return result;
}

} // namespace

class tst_UsageGraphData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UsageReply::useBerlinTime();
        // Set up here because this GUI-less run uses no UiTestKit.
        QtWarningsFail::install();
    }
    void cleanup() { Clock::pin(QDateTime()); }

    void points_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<DataSession>>("sessions");
        QTest::addColumn<QStringList>("xLabels");
        QTest::addColumn<QStringList>("points");

        const QStringList hours{"0", "4", "8", "12", "16", "20", "24"};
        // Mode 0 ends its last point at the clock: the 23:30 session is from yesterday and drops
        // out, and the 00:15 one falls in the 00:30 point.
        QTest::newRow("mode 0 just after midnight")
            << "2026-06-10T00:30:00" << 0
            << QList<DataSession>{endingAt("2026-06-09T23:30:00", 7), endingAt("2026-06-10T00:15:00", 3)} << hours
            << QStringList{"2026-06-10T00:00:00 0", "2026-06-10T00:30:00 3"};
        const QStringList week{"6/4", "6/5", "6/6", "6/7", "6/8", "6/9", "6/10"};
        const auto weekPoints = [](double yesterday, double today) {
            return QStringList{"2026-06-04T23:59:59 0",
                               "2026-06-05T23:59:59 0",
                               "2026-06-06T23:59:59 0",
                               "2026-06-07T23:59:59 0",
                               "2026-06-08T23:59:59 0",
                               "2026-06-09T23:59:59 " + QString::number(yesterday),
                               "2026-06-10T23:59:59 " + QString::number(today)};
        };
        // A week point stamped 23:59:59 holds only sessions that end before that second; one
        // ending on it counts toward the next day.
        QTest::newRow("mode 1, end on yesterday's last second counts today")
            << "2026-06-10T12:00:00" << 1 << QList<DataSession>{endingAt("2026-06-09T23:59:59", 2)} << week
            << weekPoints(0, 2);
        QTest::newRow("mode 1, a second earlier counts yesterday")
            << "2026-06-10T12:00:00" << 1 << QList<DataSession>{endingAt("2026-06-09T23:59:58", 2)} << week
            << weekPoints(2, 0);
        // Three monthly points: the December session is outside and dropped, and 23:30 on 28
        // February still belongs to February.
        QTest::newRow("mode 3 on 31 March")
            << "2026-03-31T12:00:00" << 3
            << QList<DataSession>{endingAt("2025-12-20T10:00:00", 100), endingAt("2026-01-15T10:00:00", 5),
                                  endingAt("2026-02-28T23:30:00", 7), endingAt("2026-03-31T10:00:00", 1)}
            << QStringList{"January", "February", "March"}
            << QStringList{"2026-01-31T23:59:59 5", "2026-02-28T23:59:59 7", "2026-03-31T23:59:59 1"};
        // Six two-month points, labelled every other month. The first point only reaches back to 1
        // August, so the July session is left out.
        QTest::newRow("mode 5, first point spans one month")
            << "2026-06-15T12:00:00" << 5
            << QList<DataSession>{endingAt("2025-07-20T10:00:00", 50), endingAt("2025-08-10T10:00:00", 4),
                                  endingAt("2025-09-10T10:00:00", 6)}
            << QStringList{"August", "October", "December", "February", "April", "June"}
            << QStringList{"2025-08-31T23:59:59 4", "2025-10-31T23:59:59 6", "2025-12-31T23:59:59 0",
                           "2026-02-28T23:59:59 0", "2026-04-30T23:59:59 0", "2026-06-30T23:59:59 0"};
        // Clocks go forward at 02:00: the 4 o'clock tick is still 04:00 on the wall.
        QTest::newRow("Berlin spring day")
            << "2026-03-29T23:00:00" << 0 << QList<DataSession>{endingAt("2026-03-29T04:00:00", 5)} << hours
            << QStringList{"2026-03-29T00:00:00 0", "2026-03-29T04:00:00 0", "2026-03-29T08:00:00 5",
                           "2026-03-29T12:00:00 0", "2026-03-29T16:00:00 0", "2026-03-29T20:00:00 0",
                           "2026-03-29T23:00:00 0"};
        // Clocks go back at 03:00: 20:00 ends the fifth bucket, not 19:00.
        QTest::newRow("Berlin autumn day")
            << "2026-10-25T21:00:00" << 0
            << QList<DataSession>{endingAt("2026-10-25T19:30:00", 1), endingAt("2026-10-25T20:00:00", 6)} << hours
            << QStringList{"2026-10-25T00:00:00 0", "2026-10-25T04:00:00 0", "2026-10-25T08:00:00 0",
                           "2026-10-25T12:00:00 0", "2026-10-25T16:00:00 0", "2026-10-25T20:00:00 1",
                           "2026-10-25T21:00:00 6"};
    }
    void points()
    {
        QFETCH(QString, now);
        QFETCH(int, mode);
        QFETCH(QList<DataSession>, sessions);
        QFETCH(QStringList, xLabels);
        QFETCH(QStringList, points);
        Clock::pin(local(now));
        UsageGraphData data;
        data.setShowMode(UsageGraphData::ShowMode(mode));
        data.setData(sessions, sessions);
        QCOMPARE(texts(data.xAxisLabels()), xLabels);
        QCOMPARE(described(data.currentDevicePoints()), points);
        // Both series got the same list, so their points must be equal.
        QCOMPARE(described(data.allDevicesPoints()), described(data.currentDevicePoints()));
    }

    void yAxis_data()
    {
        QTest::addColumn<QList<DataSession>>("sessions");
        QTest::addColumn<QStringList>("labels");
        // With no sessions the axis still runs to 1 MB, in quarter steps.
        QTest::newRow("no sessions") << QList<DataSession>{}
                                     << QStringList{"0 MB", "0.25 MB", "0.5 MB", "0.75 MB", "1 MB"};
        QTest::newRow("4.9") << QList<DataSession>{endingAt("2026-06-10T10:00:00", 4.9)}
                             << QStringList{"0 MB", "1.25 MB", "2.5 MB", "3.75 MB", "5 MB"};
        // The top value rounds up past the largest figure: 4.9 gives 5, 5.2 gives 10.
        QTest::newRow("5.2") << QList<DataSession>{endingAt("2026-06-10T10:00:00", 5.2)}
                             << QStringList{"0 MB", "2.5 MB", "5 MB", "7.5 MB", "10 MB"};
        // Both sessions end on 10 June, so their 45 + 50 = 95 MB fall into one point and the axis
        // tops at 110.
        QTest::newRow("95, from two sessions")
            << QList<DataSession>{endingAt("2026-06-10T09:00:00", 45), endingAt("2026-06-10T10:00:00", 50)}
            << QStringList{"0 MB", "27 MB", "55 MB", "83 MB", "110 MB"};
    }
    void yAxis()
    {
        QFETCH(QList<DataSession>, sessions);
        QFETCH(QStringList, labels);
        Clock::pin(local("2026-06-10T12:00:00"));
        UsageGraphData data;
        data.setShowMode(UsageGraphData::Week);
        data.setData(sessions, {});
        QCOMPARE(texts(data.yAxisLabels()), labels);
    }

    void unknownModeLeavesNoPoints()
    {
        Clock::pin(local("2026-06-10T12:00:00"));
        UsageGraphData data;
        // Data first, then an unknown mode: the two expected critical lines come from setShowMode.
        data.setData({endingAt("2026-06-10T10:00:00", 3)}, {});
        QtWarningsFail::expect(QtCriticalMsg, "ERROR: UsageGraph unknown show mode 9");
        QtWarningsFail::expect(QtCriticalMsg, "ERROR: UsageGraph unknown show mode 9");
        data.setShowMode(UsageGraphData::ShowMode(9));
        QVERIFY(data.currentDevicePoints().isEmpty());
        QVERIFY(data.allDevicesPoints().isEmpty());
        // With an unknown mode, only the "0" and "24" x labels are left.
        QCOMPARE(texts(data.xAxisLabels()), (QStringList{"0", "24"}));
    }

    // The axes' ends fall on the plot's edges; a canvas smaller than the plot holds every point.
    void placement_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QList<QPoint>>("positions");
        // Plot x runs from 80 to 500 in six steps of 420 / 6 = 70. Zero figures sit on the bottom
        // edge, y 200; the one 5 MB point, the axis top, sits at y 0.
        const QList<QPoint> onPlot{{80, 200}, {150, 200}, {220, 200}, {290, 200}, {360, 200}, {430, 200}, {500, 0}};
        QTest::newRow("canvas around the plot") << QSize(520, 240) << onPlot;
        // The 100 × 50 canvas clamps points to x ≤ 99 and y ≤ 49.
        QTest::newRow("canvas cuts the plot")
            << QSize(100, 50) << QList<QPoint>{{80, 49}, {99, 49}, {99, 49}, {99, 49}, {99, 49}, {99, 49}, {99, 0}};
    }
    void placement()
    {
        QFETCH(QSize, canvas);
        QFETCH(QList<QPoint>, positions);
        Clock::pin(local("2026-06-10T12:00:00"));
        UsageGraphData data;
        data.setShowMode(UsageGraphData::Week);
        data.setData({endingAt("2026-06-10T10:00:00", 5)}, {});
        // Points have no pixel position until placePoints runs.
        QVERIFY(data.currentDevicePoints().at(0).pixelPos.isNull());
        data.placePoints(canvas, QRect(80, 0, 420, 200));
        QList<QPoint> placed;
        for (const UsageGraphData::TrafficPoint& point : data.currentDevicePoints())
            placed << point.pixelPos;
        QCOMPARE(placed, positions);
    }

    void trafficNumberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Up to two decimals with trailing zeros dropped: 2.5 gives "2.5", 3.0 gives "3", and
        // 1.006 rounds to "1.01".
        QTest::newRow("2.50") << 2.5 << "2.5";
        QTest::newRow("3.00") << 3.0 << "3";
        QTest::newRow("0.25") << 0.25 << "0.25";
        QTest::newRow("120") << 120.0 << "120";
        QTest::newRow("rounded") << 1.006 << "1.01";
    }
    void trafficNumberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(UsageGraphData::trafficNumberText(value), text);
    }
};

// UsageGraphData needs no window system, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_UsageGraphData)
#include "tst_UsageGraphData.moc"
