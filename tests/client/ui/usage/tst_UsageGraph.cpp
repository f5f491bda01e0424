// The traffic graph widget under a fixed clock in Europe/Berlin: hostile
// figures, painting and hover labels.
#include "client/api/Clock.h"
#include "client/ui/usage/UsageGraph.h"
#include "tests/client/ui/GraphSessions.h"
#include "tests/client/ui/UiTestKit.h"
#include "tests/client/ui/UsageReply.h"
#include "tests/support/QtWarningsFail.h"

#include <QHoverEvent>
#include <QLabel>
#include <QTest>

using namespace GraphSessions;

namespace {

// Pixel checks compare colours exactly, so a painted pixel must match all three channels.
const QColor CurrentGreen(0x00, 0x92, 0x45);
const QColor AllOrange(0xff, 0xd0, 0x80);
const QColor GridGrey(0xc0, 0xc0, 0xc0);

// Visits every pixel; at 520 × 240 that is 124800 comparisons.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

// A week at the usage form's size, shown.
void showWeek(UsageGraph& graph, const QList<DataSession>& current, const QList<DataSession>& all)
{
    // 520 × 240 is the size the usage dialog's graph starts from. The mode is set before the data,
    // so the data is bucketed by week.
    graph.resize(520, 240);
    graph.setShowMode(UsageGraphData::Week);
    graph.setData(current, all);
    graph.show();
}

void hoverAt(UsageGraph& graph, const QPoint& pos)
{
    // The old position (-1, -1) lies outside the widget. sendEvent delivers the event at once, so
    // the labels can be checked on the next line.
    QHoverEvent event(QEvent::HoverMove, pos, QPoint(-1, -1));
    QCoreApplication::sendEvent(&graph, &event);
}

} // namespace

class tst_UsageGraph : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UsageReply::useBerlinTime();
        UiTestKit::prepare();
    }
    void cleanup() { Clock::pin(QDateTime()); }

    void hostileFiguresStayInside_data()
    {
        QTest::addColumn<QList<DataSession>>("sessions");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("replaced");
        const QSize normal(520, 240);
        const auto with = [](double traffic) {
            return QList<DataSession>{endingAt("2026-06-08T10:00:00", 2), endingAt("2026-06-10T10:00:00", traffic)};
        };
        QTest::newRow("nan") << with(qQNaN()) << normal << 2;
        QTest::newRow("inf") << with(qInf()) << normal << 2;
        QTest::newRow("-inf") << with(-qInf()) << normal << 2;
        QTest::newRow("-5") << with(-5) << normal << 2;
        QTest::newRow("1e308") << with(1e308) << normal << 2;
        // 1e12 is still accepted as a figure, so nothing is replaced.
        QTest::newRow("largest sane") << with(1e12) << normal << 0;
        QTest::newRow("duplicates") << (with(3) + with(3)) << normal << 0;
        DataSession invalid = endingAt("2026-06-10T10:00:00", 4);
        invalid.start = QDateTime();
        // Two sessions with an invalid start are added to a valid pair; they count no replacement.
        QTest::newRow("invalid date") << QList<DataSession>{invalid, invalid} + with(1) << normal << 0;
        QTest::newRow("neighbours on one pixel") << with(1) << QSize(81, 240) << 0;
        // At 1 × 1 and 0 × 0, every point must still land on the one allowed pixel, (0, 0).
        QTest::newRow("1x1") << with(1) << QSize(1, 1) << 0;
        QTest::newRow("0x0") << with(1) << QSize(0, 0) << 0;
    }
    void hostileFiguresStayInside()
    {
        QFETCH(QList<DataSession>, sessions);
        QFETCH(QSize, size);
        QFETCH(int, replaced);
        Clock::pin(local("2026-06-10T12:00:00"));
        // The graph sits in a shown 600 × 300 parent, so it is shown and painted even when it has
        // no size.
        QWidget parent;
        parent.resize(600, 300);
        UsageGraph graph(&parent);
        graph.setShowMode(UsageGraphData::Week);
        graph.resize(size);
        parent.show();
        if (replaced > 0)
            QtWarningsFail::expect(
                QtWarningMsg,
                QStringLiteral("UsageGraph: traffic figures that are no sane number count as 0: %1").arg(replaced));
        graph.setData(sessions, sessions);
        // grab paints the widget; point positions are checked only after this paint.
        graph.grab();
        for (const QString& text : texts(graph.data().xAxisLabels()) + texts(graph.data().yAxisLabels()))
            QVERIFY2(!text.contains("nan") && !text.contains("inf"), qPrintable(text));
        // Widened to at least 1 × 1 so that a 0 × 0 graph still has one pixel, (0, 0), to hold its
        // points.
        const QRect inside(0, 0, std::max(size.width(), 1), std::max(size.height(), 1));
        for (const auto& point : graph.data().currentDevicePoints() + graph.data().allDevicesPoints())
            QVERIFY2(inside.contains(point.pixelPos),
                     qPrintable(QStringLiteral("%1,%2").arg(point.pixelPos.x()).arg(point.pixelPos.y())));
        QCOMPARE(graph.data().currentDevicePoints().size(), 7);
    }

    void hiddenGraphPaintsNewDataNextTime()
    {
        Clock::pin(local("2026-06-10T12:00:00"));
        const QList<DataSession> before{endingAt("2026-06-05T10:00:00", 9)};
        const QList<DataSession> after{endingAt("2026-06-09T10:00:00", 2), endingAt("2026-06-10T10:00:00", 4)};
        // Reference graph that gets the later data directly, for comparison with one that got it
        // while hidden.
        UsageGraph expected;
        showWeek(expected, after, after);

        UsageGraph graph;
        showWeek(graph, before, before);
        const QImage old = graph.grab().toImage();
        graph.hide();
        // Data set while the graph is hidden must still show on the next grab, as the same image
        // as the reference.
        graph.setData(after, after);
        const QImage fresh = graph.grab().toImage();
        QVERIFY(fresh != old);
        QCOMPARE(fresh, expected.grab().toImage());
    }

    void identicalSeriesShowOrangeAboveGreen()
    {
        Clock::pin(local("2026-06-10T12:00:00"));
        QList<DataSession> flat;
        // Eight days of 3 MB from 3 to 10 June give two level lines, one per series.
        for (int day = 3; day <= 10; ++day)
            flat << endingAt(QStringLiteral("2026-06-%1T10:00:00").arg(day, 2, 10, QLatin1Char('0')), 3);
        UsageGraph graph;
        showWeek(graph, flat, flat);
        const QImage image = graph.grab().toImage();
        const QPoint a = graph.data().currentDevicePoints().at(2).pixelPos;
        const QPoint b = graph.data().currentDevicePoints().at(3).pixelPos;
        QCOMPARE(a.y(), b.y());
        // The midpoint between two level points lies on the flat segment between them.
        const int x = (a.x() + b.x()) / 2;
        // A 2 px line on row y covers rows y - 1 and y; the orange one is 2 px higher.
        QCOMPARE(image.pixelColor(x, a.y() - 1), CurrentGreen);
        QCOMPARE(image.pixelColor(x, a.y()), CurrentGreen);
        QCOMPARE(image.pixelColor(x, a.y() - 3), AllOrange);
        QCOMPARE(image.pixelColor(x, a.y() - 2), AllOrange);
    }

    void noSessionsDrawOnlyTheFrame()
    {
        UsageGraph graph;
        graph.resize(520, 240);
        graph.show();
        const QImage image = graph.grab().toImage();
        // With no sessions, neither series colour appears; only the grey frame shows at the top
        // edge and on the left margin column.
        QCOMPARE(pixelsOf(image, CurrentGreen), 0);
        QCOMPARE(pixelsOf(image, AllOrange), 0);
        QCOMPARE(image.pixelColor(200, 0), GridGrey);
        QCOMPARE(image.pixelColor(graph.margins().left, 100), GridGrey);
    }

    void hoverLabels_data()
    {
        QTest::addColumn<QList<double>>("current");
        QTest::addColumn<QList<double>>("all");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("placement");
        // 5 MB is the axis maximum: those points are on the top line.
        const QList<double> low{1, 1, 1, 1, 1, 1, 5, 1};
        const QList<double> none{0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("above") << low << none << 3 << "above";
        // Index 6 is the 5 MB figure, on the top line, where a label above it has no room.
        QTest::newRow("beside at the top") << low << none << 6 << "beside";
        QTest::newRow("first point, right of it") << low << none << 1 << "right";
        const QList<double> peak{1, 1, 1, 1, 5, 1, 1, 1};
        // Index 7 is the last point, 10 June, so its label goes to the left.
        QTest::newRow("last point, left of it") << peak << none << 7 << "left";
        // When both series have a value, the all-devices label must be placed so the two labels do
        // not overlap.
        QTest::newRow("stacked above the other") << low << low << 3 << "stacked";
        QTest::newRow("stacked beside the other at the top") << peak << peak << 4 << "side by side";
    }
    void hoverLabels()
    {
        QFETCH(QList<double>, current);
        QFETCH(QList<double>, all);
        QFETCH(int, index);
        QFETCH(QString, placement);
        Clock::pin(local("2026-06-10T12:00:00"));
        QList<DataSession> currentSessions;
        QList<DataSession> allSessions;
        for (int day = 0; day < 8; ++day) {
            const QString end = QStringLiteral("2026-06-%1T10:00:00").arg(day + 3, 2, 10, QLatin1Char('0'));
            currentSessions << endingAt(end, current[day]);
            allSessions << endingAt(end, all[day]);
        }
        UsageGraph graph;
        showWeek(graph, currentSessions, allSessions);
        graph.grab();
        // index − 1 picks the week point for current[index]: index 3 gives point 2 (6 June) and
        // its figure current[3].
        const QPoint point = graph.data().currentDevicePoints().at(index - 1).pixelPos;
        // The hover lands 3 px right of and 2 px above the point, close enough to hit it.
        hoverAt(graph, point + QPoint(3, -2));
        auto* mine = graph.findChild<QLabel*>("lbHoverThisDevice");
        auto* others = graph.findChild<QLabel*>("lbHoverAllDevices");
        QVERIFY(!mine->isHidden());
        // The label shows the figure in shortest form, e.g. 1 becomes "1 MB".
        QCOMPARE(mine->text(), QString::number(current[index]) + " MB");
        const QRect c = mine->geometry();
        // Beside a point on the top line the label may reach above the widget, never past its sides.
        QVERIFY(c.left() >= 0 && c.right() < graph.width());
        if (placement == "above") {
            QVERIFY(c.bottom() < point.y());
            QVERIFY(qAbs(c.center().x() - point.x()) <= 1);
        } else if (placement == "beside") {
            QVERIFY(qAbs(c.center().y() - point.y()) <= 1);
            QVERIFY(c.left() > point.x());
        } else if (placement == "right") {
            QVERIFY(c.left() > point.x());
            QVERIFY(c.bottom() < point.y());
        } else if (placement == "left") {
            QVERIFY(c.right() < point.x());
        } else {
            QVERIFY(!others->isHidden());
            const QRect a = others->geometry();
            QVERIFY(a.left() >= 0 && a.right() < graph.width());
            QVERIFY(!a.intersects(c));
            if (placement == "stacked") {
                QVERIFY(a.bottom() < c.top());
                QVERIFY(qAbs(a.center().x() - c.center().x()) <= 1);
            } else {
                QVERIFY(qAbs(a.center().y() - c.center().y()) <= 1);
            }
        }
        // Leaving the widget takes both labels away.
        QEvent leave(QEvent::HoverLeave);
        QCoreApplication::sendEvent(&graph, &leave);
        QVERIFY(mine->isHidden());
        QVERIFY(others->isHidden());
    }

    void minimumSizeKeepsItsShape()
    {
        UsageGraph graph;
        graph.setMinimumSize(520, 240);
        graph.updateMinSize(650);
        // The 520 × 240 shape is kept: 240 × 650 / 520 = 300.
        QCOMPARE(graph.minimumSize(), QSize(650, 300));
        UsageGraph bare;
        bare.setMinimumSize(0, 50);
        bare.updateMinSize(300);
        // With a minimum width of 0 there is no shape to keep, and the height stays 50.
        QCOMPARE(bare.minimumSize(), QSize(300, 50));
    }
};

QTEST_MAIN(tst_UsageGraph)
#include "tst_UsageGraph.moc"
