/*
 * Draws the usage graph into an off-screen pixmap and paints the widget from it: a frame with y
 * and x labels, then the all-devices line and this device's line over it. Every change of data,
 * mode or size goes through fitToData(), which drops the hover state and recomputes the margins.
 * It then goes through redraw(), which redraws the buffer at once when the widget is visible, or
 * marks it dirty for the next paintEvent. Each buffer redraw has m_data place the points for the
 * current size first. Hover events then read those positions to show one label per series near the
 * mouse.
 */
#include "client/ui/usage/UsageGraph.h"

#include <QDebug>
#include <QHoverEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor BackgroundColor(0xff, 0xff, 0xff);
const QColor GridColor(0xc0, 0xc0, 0xc0);
const QColor TextColor(0x6d, 0x6f, 0x71);
const QColor CurrentDeviceColor(0x00, 0x92, 0x45);
const QColor AllDevicesColor(0xff, 0xd0, 0x80);

const int HoverDistance = 20;

QString hoverLabelStyle(const QColor& series)
{
    return "color: " + TextColor.name() + ";background-color: " + BackgroundColor.name() + ";border: 1px solid "
        + series.name() + ";margin: 0;padding: 0;";
}

QLabel* makeHoverLabel(QWidget* parent, const QString& name, const QColor& series)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(hoverLabelStyle(series));
    // Mouse events pass through the label to the graph beneath, so hovering over a shown label
    // keeps updating it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

QPen seriesPen(const QColor& color)
{
    return QPen(QBrush(color), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

const QPen& gridPen()
{
    static const QPen pen(GridColor);
    return pen;
}

const QPen& textPen()
{
    static const QPen pen(TextColor);
    return pen;
}

struct Segment
{
    QPointF start;
    QPointF end;
    double dx() const { return end.x() - start.x(); }
    double dy() const { return end.y() - start.y(); }
};

// Returns where the infinite lines through a and b cross, which joins two shifted segments. A
// near-vertical segment (|dx| < 0.001) or near-equal slopes fall back to an end point rather than
// divide by almost zero. Example: a from (0,0) to (1,1) and b from (1,2) to (2,2) give mA=1, mB=0,
// bA=0 and x=(2-0)/(1-0)=2, so the joint is (2,2).
QPointF joint(const Segment& a, const Segment& b)
{
    if (std::abs(a.dx()) < 0.001)
        return a.end;
    if (std::abs(b.dx()) < 0.001)
        return b.end;
    const double mA = a.dy() / a.dx();
    const double mB = b.dy() / b.dx();
    if (std::abs(mA - mB) < 0.001)
        return a.end;
    const double bA = a.start.y() - a.start.x() * mA;
    const double x = ((b.start.y() - b.start.x() * mB) - bA) / (mA - mB);
    return QPointF(x, mA * x + bA);
}

// Near means within 20 pixels in x and in y, bounds included.
bool isNear(const QPoint& point, const QPoint& pos)
{
    return std::abs(pos.x() - point.x()) <= HoverDistance && std::abs(pos.y() - point.y()) <= HoverDistance;
}

} // namespace

UsageGraph::UsageGraph(QWidget* parent)
    : QWidget(parent)
    , m_allDevicesLabel(makeHoverLabel(this, "lbHoverAllDevices", AllDevicesColor))
    , m_currentDeviceLabel(makeHoverLabel(this, "lbHoverThisDevice", CurrentDeviceColor))
{
    setAttribute(Qt::WA_Hover);
    fitToData();
}

void UsageGraph::setData(QList<DataSession> currentDevice, QList<DataSession> allDevices)
{
    m_data.setData(currentDevice, allDevices);
    fitToData();
    redraw();
}

void UsageGraph::clearData()
{
    m_data.clearData();
    fitToData();
    redraw();
}

void UsageGraph::setShowMode(UsageGraphData::ShowMode mode)
{
    m_data.setShowMode(mode);
    fitToData();
    redraw();
}

void UsageGraph::recalcAllDrawingPoints()
{
    m_data.recalc();
    fitToData();
}

void UsageGraph::redrawBuffer()
{
    redraw();
}

void UsageGraph::updateMinSize(int width)
{
    // Keeps the minimum size's aspect ratio: a minimum of 400x200 and a width of 600 give a height
    // of 300. With no minimum width, the minimum height is kept.
    const int height = minimumWidth() > 0 ? minimumHeight() * width / minimumWidth() : minimumHeight();
    setMinimumSize(width, height);
}

// The hovered points are gone with the old ones, and the margins follow the x
// axis' end labels.
void UsageGraph::fitToData()
{
    // -1 means no point is hovered; the indexes would refer to the old points.
    m_hoveredAll = -1;
    m_hoveredCurrent = -1;
    m_allDevicesLabel->hide();
    m_currentDeviceLabel->hide();
    recalcGraphMargins();
}

// The left margin is at least 80 pixels, for the y labels. Half of the first or last x label's
// width plus one character keeps that centred end label inside the widget. The bottom holds one
// and a half text lines. At least one x label is required, since first() and last() are read.
void UsageGraph::recalcGraphMargins()
{
    const QList<XAxisLabel> labels = m_data.xAxisLabels();
    const QFontMetrics metrics = fontMetrics();
    const QRect first = metrics.boundingRect(labels.first().text);
    const QRect last = metrics.boundingRect(labels.last().text);
    const int charWidth = metrics.averageCharWidth();
    m_margins.top = 0;
    m_margins.left = std::max(80, first.width() / 2 + charWidth);
    m_margins.right = std::max(0, last.width() / 2 + charWidth);
    m_margins.bottom = int(1.5 * std::max({metrics.height(), first.height(), last.height()}));
}

QRect UsageGraph::plotArea() const
{
    return QRect(m_margins.left, m_margins.top, m_width - m_margins.left - m_margins.right,
                 m_height - m_margins.top - m_margins.bottom);
}

void UsageGraph::redraw()
{
    // A hidden widget is not drawn; paintEvent redraws the dirty buffer once it is shown.
    if (isVisible())
        forceRedrawBuffer();
    else
        m_bufferDirty = true;
}

void UsageGraph::forceRedrawBuffer()
{
    // There is no buffer until a resize to a positive size, so nothing can be drawn yet.
    if (m_buffer.isNull())
        return;
    m_bufferDirty = false;
    // Points are placed for the current size before drawing or hovering reads their pixel
    // positions.
    m_data.placePoints(QSize(m_width, m_height), plotArea());
    QPainter painter(&m_buffer);
    painter.setFont(font());
    painter.fillRect(m_buffer.rect(), BackgroundColor);
    drawFrame(painter);
    drawSeries(painter);
    update();
}

void UsageGraph::resizeEvent(QResizeEvent* event)
{
    m_width = event->size().width();
    m_height = event->size().height();
    // A zero-size widget gets a null buffer, which both forceRedrawBuffer() and paintEvent() check
    // before drawing.
    m_buffer = m_width > 0 && m_height > 0 ? QPixmap(m_width, m_height) : QPixmap();
    redraw();
    QWidget::resizeEvent(event);
}

void UsageGraph::paintEvent(QPaintEvent* event)
{
    if (m_buffer.isNull())
        return;
    if (m_bufferDirty)
        forceRedrawBuffer();
    // Only the exposed part's bounding rectangle is copied from the buffer.
    const QRect exposed = event->region().boundingRect();
    QPainter(this).drawPixmap(exposed, m_buffer, exposed);
}

void UsageGraph::drawXLabel(QPainter& painter, const XAxisLabel& label, int x, int ty)
{
    const QRect bounds = painter.fontMetrics().boundingRect(label.text);
    painter.drawText(QRect(x - bounds.width() / 2, ty, bounds.width(), bounds.height()), Qt::AlignCenter, label.text);
}

void UsageGraph::drawFrame(QPainter& painter)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int cw = metrics.averageCharWidth();
    const int lh = metrics.height() + metrics.leading();
    const int top = m_margins.top;
    const int bottom = m_height - m_margins.bottom;
    const int left = m_margins.left;
    const int right = m_width - m_margins.right;
    const int rightAligned = Qt::AlignRight | Qt::AlignVCenter;
    const QList<UsageGraphData::YAxisLabel> yLabels = m_data.yAxisLabels();
    const QList<XAxisLabel> xLabels = m_data.xAxisLabels();

    painter.setPen(gridPen());
    painter.drawLine(0, top, m_width, top);
    painter.drawLine(0, bottom, m_width, bottom);
    painter.setPen(textPen());
    // yLabels[4] is the top of the axis and yLabels[0] its bottom, so at least five y labels are
    // needed; only 1 to 3 get grid lines between them.
    painter.drawText(QRect(QPoint(0, top), QPoint(left - cw, top + lh)), rightAligned, yLabels[4].text);
    painter.drawText(QRect(QPoint(0, bottom - lh), QPoint(left - cw, bottom)), rightAligned, yLabels[0].text);
    const double topValue = yLabels[4].value;
    const double bottomValue = yLabels[0].value;
    for (int i = 1; i <= 3; ++i) {
        // Linear value-to-pixel map. With top value 100, bottom value 0, top pixel 0 and bottom
        // pixel 200, the value 25 gives y = 200 * 75 / 100 = 150.
        const int y = int((bottom - top) * (topValue - yLabels[i].value) / (topValue - bottomValue) + top);
        painter.setPen(gridPen());
        painter.drawLine(left, y, right, y);
        painter.setPen(textPen());
        painter.drawText(QRect(QPoint(0, y - lh / 2), QPoint(left - cw, y + lh / 2)), rightAligned, yLabels[i].text);
    }

    painter.setPen(gridPen());
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(right, top, right, bottom);
    // x labels start a third of a line below the axis.
    const int ty = bottom + lh / 3;
    painter.setPen(textPen());
    drawXLabel(painter, xLabels.first(), left, ty);
    drawXLabel(painter, xLabels.last(), right, ty);
    // The end labels sit on the frame's edges; only the inner labels get their own grid lines and
    // computed positions.
    for (const XAxisLabel& label : xLabels.mid(1, xLabels.size() - 2)) {
        // pixelPosOf places the label's time in the plot; only its x is used.
        const int x = m_data.pixelPosOf(label.time, bottomValue, QSize(m_width, m_height), plotArea()).x();
        painter.setPen(gridPen());
        painter.drawLine(x, top, x, bottom);
        painter.setPen(textPen());
        drawXLabel(painter, label, x, ty);
    }
}

void UsageGraph::drawSeries(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(seriesPen(AllDevicesColor));
    // The all-devices line is shifted 2 pixels and drawn first, so this device's unshifted line
    // lies over it where they coincide.
    drawLines(painter, m_data.allDevicesPoints(), 2);
    painter.setPen(seriesPen(CurrentDeviceColor));
    drawLines(painter, m_data.currentDevicePoints(), 0);
}

// Shifts the line perpendicular to itself by offset pixels (up for a segment
// that runs to the right) and joins the shifted segments where they meet.
void UsageGraph::drawLines(QPainter& painter, const QList<TrafficPoint>& points, int offset)
{
    if (points.isEmpty())
        return;
    if (points.size() == 1) {
        qCritical().noquote() << "UsageGraph: internal error - not enough usage points";
        return;
    }
    QList<Segment> segments;
    for (int i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1].pixelPos;
        const QPointF b = points[i].pixelPos;
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        // Neighbours on one pixel have no direction to shift along.
        if (length == 0)
            continue;
        // Unit normal times offset: a segment from (0,0) to (3,4) with offset 2 shifts by (1.6,
        // -1.2), which is up on screen.
        const QPointF shift((b.y() - a.y()) / length * offset, -(b.x() - a.x()) / length * offset);
        segments << Segment{a + shift, b + shift};
    }
    if (segments.isEmpty())
        return;
    QPolygonF line;
    // The polyline starts at the first shifted start, bends at each neighbouring pair's crossing
    // and ends at the last shifted end.
    line << segments.first().start;
    for (int i = 1; i < segments.size(); ++i)
        line << joint(segments[i - 1], segments[i]);
    line << segments.last().end;
    painter.drawPolyline(line);
}

bool UsageGraph::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Handled here, and the event is still passed on to QWidget below.
        onHoverEvent(static_cast<QHoverEvent*>(event)->posF().toPoint());
        break;
    case QEvent::HoverLeave:
        hoverOutAllDevices();
        hoverOutCurrentDevice();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// A hovered point is kept while the mouse stays near it, so the labels do not jump between close
// points. This device's series is searched first, and the all-devices label is placed again when a
// new point of this device appears beside it. The all-devices series is searched only when no
// all-devices point stays, and its first near point wins.
void UsageGraph::onHoverEvent(const QPoint& pos)
{
    const QList<TrafficPoint>& currentPoints = m_data.currentDevicePoints();
    const QList<TrafficPoint>& allPoints = m_data.allDevicesPoints();
    bool allStays = false;
    if (m_hoveredAll >= 0) {
        allStays = isNear(allPoints[m_hoveredAll].pixelPos, pos);
        if (!allStays)
            hoverOutAllDevices();
    }
    bool searchCurrent = true;
    if (m_hoveredCurrent >= 0) {
        if (isNear(currentPoints[m_hoveredCurrent].pixelPos, pos)) {
            // Both hovered points are still near, so nothing changes.
            if (allStays)
                return;
            searchCurrent = false;
        } else {
            hoverOutCurrentDevice();
            // Its label is placed again now that the other one is gone.
            if (allStays)
                hoverInAllDevices(m_hoveredAll);
        }
    }
    if (searchCurrent) {
        int found = -1;
        // The first near point in list order wins, not the closest.
        for (int i = 0; i < currentPoints.size() && found < 0; ++i)
            if (isNear(currentPoints[i].pixelPos, pos))
                found = i;
        if (found >= 0)
            hoverInCurrentDevice(found);
        if (allStays) {
            if (found >= 0)
                hoverInAllDevices(m_hoveredAll);
            return;
        }
    }
    for (int i = 0; i < allPoints.size(); ++i) {
        if (isNear(allPoints[i].pixelPos, pos)) {
            hoverInAllDevices(i);
            return;
        }
    }
}

void UsageGraph::hoverInCurrentDevice(int index)
{
    m_hoveredCurrent = index;
    showHoverLabelAt(m_currentDeviceLabel, m_data.currentDevicePoints()[index]);
}

void UsageGraph::hoverOutCurrentDevice()
{
    m_hoveredCurrent = -1;
    m_currentDeviceLabel->hide();
}

void UsageGraph::hoverOutAllDevices()
{
    m_hoveredAll = -1;
    m_allDevicesLabel->hide();
}

// Without this device's label, the label goes by its own point. Otherwise it goes above that
// label, centred on it and kept inside the plot's right edge and past the left margin. If above
// would reach the top margin, it goes level with that label instead: to its right when it fits
// before the plot's right edge, and to its left otherwise.
void UsageGraph::hoverInAllDevices(int index)
{
    m_hoveredAll = index;
    const TrafficPoint& point = m_data.allDevicesPoints()[index];
    if (m_currentDeviceLabel->isHidden()) {
        showHoverLabelAt(m_allDevicesLabel, point);
        return;
    }
    QLabel* const label = m_allDevicesLabel;
    label->setText(UsageGraphData::trafficNumberText(point.traffic) + " " + UsageGraphData::megabytesUnit());
    label->adjustSize();
    const QFontMetrics metrics = label->fontMetrics();
    const int cw = metrics.averageCharWidth();
    const int d = metrics.descent();
    const int cx = m_currentDeviceLabel->x();
    const int cy = m_currentDeviceLabel->y();
    const int wc = m_currentDeviceLabel->width() - 1;
    const int hc = m_currentDeviceLabel->height() - 1;
    const int wa = label->width() - 1;
    const int ha = label->height() - 1;
    const int plotRight = m_width - m_margins.right;
    const int right = cx + wc;

    // yMid centres this label on the other label's height; yAbove lifts it by half of each height
    // plus the font's descent.
    const int yMid = (cy + cy + hc) / 2 - ha / 2;
    const int yAbove = yMid - (hc + 1) / 2 - (ha + 1) / 2 - d;
    int x = 0;
    int y = 0;
    if (yAbove <= m_margins.top) {
        y = yMid;
        x = wa + right + cw + 1 >= plotRight ? cx - wa - cw : right + cw + 1;
    } else {
        y = yAbove;
        int xc = (cx + right) / 2 - wa / 2;
        // excess is how far the label's right edge would pass a point one character short of the
        // plot's right edge.
        const int excess = xc + wa - (plotRight - cw);
        if (excess > 0)
            xc -= excess;
        x = std::max(m_margins.left + cw, xc);
    }
    label->move(x, y);
    label->show();
}

void UsageGraph::showHoverLabelAt(QLabel* label, const TrafficPoint& point)
{
    label->setText(UsageGraphData::trafficNumberText(point.traffic) + " " + UsageGraphData::megabytesUnit());
    label->adjustSize();
    const QFontMetrics metrics = label->fontMetrics();
    const int cw = metrics.averageCharWidth();
    const int d = metrics.descent();
    const int w = label->width() - 1;
    const int h = label->height() - 1;
    const int px = point.pixelPos.x();
    const int py = point.pixelPos.y();

    // Centred above the point first; if that reaches the top margin, the label goes level with the
    // point and one character to its right. It then flips left of the point if it passes the
    // plot's right edge, and right of it if it reaches the left margin; the left check runs last
    // and wins.
    int x = px - w / 2;
    const int yCentre = py - h / 2;
    const int yAbove = yCentre - (h + 1) / 2 - d;
    int y = yAbove;
    if (yAbove <= m_margins.top) {
        y = yCentre;
        x += (w + 1) / 2 + cw;
    }
    if (x + w >= m_width - m_margins.right)
        x = px - w - cw;
    if (x <= m_margins.left)
        x = px + cw;
    label->move(x, y);
    label->show();
}
