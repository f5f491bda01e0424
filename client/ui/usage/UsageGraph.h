#pragma once

#include "client/api/account/DataSession.h"
#include "client/ui/usage/UsageGraphData.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;

// Paints the traffic of this device (green) and of all the account's devices
// (orange) that its UsageGraphData holds, and labels the point under the
// mouse. The picture is painted into an off-screen buffer when data, mode or
// size change; paint events only copy from it.
class UsageGraph : public QWidget
{
    Q_OBJECT
public:
    struct Margins
    {
        int top = 0;
        int right = 0;
        int bottom = 0;
        int left = 0;
    };

    explicit UsageGraph(QWidget* parent = nullptr);

    void recalcAllDrawingPoints();
    void redrawBuffer();
    // Keeps the aspect ratio of the minimum size.
    void updateMinSize(int width);

    // What the graph shows, for the windows and tests that read it back.
    const UsageGraphData& data() const { return m_data; }
    Margins margins() const { return m_margins; }

public slots:
    void setData(QList<DataSession> currentDevice, QList<DataSession> allDevices);
    void clearData();
    void setShowMode(UsageGraphData::ShowMode mode);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using TrafficPoint = UsageGraphData::TrafficPoint;
    using XAxisLabel = UsageGraphData::XAxisLabel;

    void fitToData();
    void recalcGraphMargins();
    QRect plotArea() const;
    void redraw();
    void forceRedrawBuffer();

    void drawFrame(QPainter& painter);
    void drawSeries(QPainter& painter);
    void drawLines(QPainter& painter, const QList<TrafficPoint>& points, int offset);
    void drawXLabel(QPainter& painter, const XAxisLabel& label, int x, int ty);

    void onHoverEvent(const QPoint& pos);
    void hoverInAllDevices(int index);
    void hoverInCurrentDevice(int index);
    void hoverOutAllDevices();
    void hoverOutCurrentDevice();
    void showHoverLabelAt(QLabel* label, const TrafficPoint& point);

    UsageGraphData m_data;
    int m_width = 0;
    int m_height = 0;
    QPixmap m_buffer;
    Margins m_margins;
    QLabel* m_allDevicesLabel;
    QLabel* m_currentDeviceLabel;
    // Indices into the data's point lists; -1 when no point of that list is hovered.
    int m_hoveredAll = -1;
    int m_hoveredCurrent = -1;
    bool m_bufferDirty = false;
};
