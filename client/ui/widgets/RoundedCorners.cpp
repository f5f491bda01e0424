/*
 * Builds masks for rectangles with rounded corners. roundedRect() paints the shape and takes the
 * mask from its alpha. roundedCornersMask() cuts a fixed pixel pattern for radius 5 and falls back
 * to roundedRect() with the radius reduced by 2 for any other radius.
 */
#include "client/ui/widgets/RoundedCorners.h"

#include <QDebug>
#include <QImage>
#include <QPainter>

QBitmap roundedRect(const QRect& rect, int radius)
{
    // A zero or negative radius gives a mask in which every pixel is set.
    if (radius <= 0) {
        QBitmap full(rect.size());
        full.fill(Qt::color1);
        return full;
    }
    QPixmap circle(2 * radius, 2 * radius);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
        painter.drawEllipse(circle.rect());
    }

    QPixmap shape(rect.size());
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    // The two crossing bands leave only the four corner squares to fill.
    painter.drawRect(QRect(QPoint(rect.left() + radius, rect.top()), QPoint(rect.right() - radius, rect.bottom())));
    painter.drawRect(QRect(QPoint(rect.left(), rect.top() + radius), QPoint(rect.right(), rect.bottom() - radius)));
    const int w = shape.width();
    const int h = shape.height();
    // Each later drawing is placed relative to the centre.
    painter.translate(w / 2, h / 2);
    // One quarter of the circle lands in each corner as the painter turns.
    for (int corner = 0; corner < 4; ++corner) {
        // Turning the painter swaps width and height. For a 40 by 20 shape after one turn, (-10,
        // -20) lands on the top-right corner, and the circle extends down and to the left from
        // there.
        if (corner % 2 == 0)
            painter.drawPixmap(-w / 2, -h / 2, circle);
        else
            painter.drawPixmap(-h / 2, -w / 2, circle);
        painter.rotate(90);
    }
    painter.end();
    // The mask is taken from the pixels the painting left opaque.
    return shape.mask();
}

QPixmap roundedCornersMask(const QRect& rect, int radius)
{
    if (radius != 5) {
        qDebug("%s",
               qPrintable(
                   QStringLiteral("roundedCornersMask(): no pattern for radius %1. Use roundedRect().").arg(radius)));
        return roundedRect(rect, radius - 2);
    }
    QImage image(rect.size(), QImage::Format_Mono);
    // Index 1 is black and fills the image; the cut pixels are set to index 0, which is white.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(1);
    // This is width minus one. For a 10 by 10 image, the top-right cut is (9,0), (8,0), (7,0),
    // (6,0), (9,1), (8,1), (9,2) and (9,3).
    const int lastColumn = rect.right() - rect.left();
    const int lastRow = rect.bottom() - rect.top();
    // Counted from the corner inwards: four pixels of the outer row, two, one, one.
    static const QPoint cut[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {0, 2}, {0, 3}};
    for (const QPoint& p : cut)
        for (const QPoint& corner : {p, QPoint(lastColumn - p.x(), p.y()), QPoint(p.x(), lastRow - p.y()),
                                     QPoint(lastColumn - p.x(), lastRow - p.y())})
            if (image.valid(corner))
                image.setPixel(corner, 0);
    return QPixmap::fromImage(image);
}
