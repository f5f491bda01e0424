/*
 * Checks the masks roundedCornersMask gives for a rectangle. Radius 5 has a fixed pattern of
 * pixels cut from each corner. The other radii tested print a debug line: 4, 7 and 12 fall back to
 * roundedRect drawn two pixels smaller, and 2 or less give the whole rectangle. Each mask is
 * turned into the region a window shaped by it would show, and pixels are then tested one by one.
 */
#include "client/ui/widgets/RoundedCorners.h"
#include "tests/client/ui/UiTestKit.h"

#include <QRegion>
#include <QTest>

namespace {

// The pixels a window shaped by the mask would show.
QRegion shown(const QPixmap& mask)
{
    // Builds a QBitmap from the pixmap and then the region of its set bits.
    return QRegion(QBitmap(mask));
}

// Counts the pixels of rect that lie inside the region, edges included, by testing each one; a
// 10×10 rect makes 100 tests.
int shownCount(const QRegion& region, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += region.contains(QPoint(x, y));
    return count;
}

} // namespace

class tst_RoundedCorners : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiTestKit::prepare(); }

    void radiusFivePattern()
    {
        const QRect rect(0, 0, 10, 10);
        const QRegion region = shown(roundedCornersMask(rect, 5));
        // Eight pixels are cut from each corner of the 100: four on the first row, two on the
        // second and one each on the third and fourth, which leaves 68.
        QCOMPARE(shownCount(region, rect), 100 - 4 * 8);
        const QList<QPoint> cut{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {0, 2}, {0, 3}};
        for (const QPoint& p : cut) {
            // Mirrors each cut pixel into all four corners with 9 − x and 9 − y, where 9 is the
            // last index of a 10-pixel side.
            for (const QPoint& corner :
                 {p, QPoint(9 - p.x(), p.y()), QPoint(p.x(), 9 - p.y()), QPoint(9 - p.x(), 9 - p.y())})
                QVERIFY2(!region.contains(corner), qPrintable(QString("%1,%2").arg(corner.x()).arg(corner.y())));
        }
        // The first kept pixel on each row of the pattern, and the centre.
        for (const QPoint& kept : {QPoint(4, 0), QPoint(2, 1), QPoint(1, 2), QPoint(1, 3), QPoint(0, 4), QPoint(5, 5)})
            QVERIFY(region.contains(kept));
    }

    void otherRadiiAreDrawn_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("drawnRadius");
        QTest::newRow("4 draws 2") << 4 << 2;
        QTest::newRow("7 draws 5") << 7 << 5;
        QTest::newRow("12 draws 10") << 12 << 10;
    }
    void otherRadiiAreDrawn()
    {
        QFETCH(int, radius);
        QFETCH(int, drawnRadius);
        const QRect rect(0, 0, 40, 30);
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(QString("roundedCornersMask(): no pattern for radius %1. Use roundedRect().").arg(radius)));
        const QPixmap mask = roundedCornersMask(rect, radius);
        QCOMPARE(mask.size(), rect.size());
        const QRegion region = shown(mask);
        // Radius 4 must match roundedRect at 2, 7 at 5 and 12 at 10.
        QCOMPARE(region, QRegion(roundedRect(rect, drawnRadius)));
        // Rounded corners, straight edges, a full middle.
        for (const QPoint& corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29)})
            QVERIFY(!region.contains(corner));
        for (const QPoint& edge : {QPoint(20, 0), QPoint(0, 15), QPoint(39, 15), QPoint(20, 29), QPoint(20, 15)})
            QVERIFY(region.contains(edge));
    }

    // Two pixels less than nothing to round would leave the drawing without a circle.
    void tinyRadiusGivesTheFullMask_data()
    {
        QTest::addColumn<int>("radius");
        QTest::newRow("2") << 2;
        QTest::newRow("1") << 1;
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -4;
    }
    void tinyRadiusGivesTheFullMask()
    {
        QFETCH(int, radius);
        const QRect rect(0, 0, 12, 8);
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(QString("roundedCornersMask(): no pattern for radius %1. Use roundedRect().").arg(radius)));
        // The whole rectangle, with nothing cut.
        QCOMPARE(shown(roundedCornersMask(rect, radius)), QRegion(rect));
    }
};

QTEST_MAIN(tst_RoundedCorners)
#include "tst_RoundedCorners.moc"
