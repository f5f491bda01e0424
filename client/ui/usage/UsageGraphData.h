#pragma once

#include "client/api/account/DataSession.h"

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// What the traffic graph shows, apart from how it is painted: the traffic of
// this device and of all the account's devices summed into one point per tick
// of the chosen time range, the axes' labels and scales, and where each point
// falls on a canvas. Everything is computed when data or mode change.
class UsageGraphData
{
public:
    // Any int is a value, so that an unknown mode is a case to handle, not undefined.
    enum ShowMode : int { Day = 0, Week = 1, Month = 2, ThreeMonths = 3, SixMonths = 4, Year = 5 };

    struct TrafficPoint
    {
        // The end of the point's bucket.
        QDateTime time;
        // MB, the sum over the bucket.
        double traffic = 0;
        // Set by placePoints(); a null point until then.
        QPoint pixelPos;
    };
    struct XAxisLabel
    {
        QString text;
        QDateTime time;
    };
    struct YAxisLabel
    {
        QString text;
        double value = 0;
    };

    UsageGraphData();

    void setData(QList<DataSession> currentDevice, QList<DataSession> allDevices);
    void clearData();
    void setShowMode(ShowMode mode);
    // Computes labels and points again, for a clock that has moved on.
    void recalc();

    // First to last, at least the two ends.
    QList<XAxisLabel> xAxisLabels() const;
    // Bottom to top, always five.
    QList<YAxisLabel> yAxisLabels() const;
    const QList<TrafficPoint>& currentDevicePoints() const { return m_currentPoints; }
    const QList<TrafficPoint>& allDevicesPoints() const { return m_allPoints; }

    // The x axis runs over plot's width and the y axis over its height; a
    // position never leaves the canvas, however wild the figure.
    QPoint pixelPosOf(const QDateTime& time, double traffic, const QSize& canvas, const QRect& plot) const;
    void placePoints(const QSize& canvas, const QRect& plot);

    // Two decimals at most, trailing zeros and a bare point dropped.
    static QString trafficNumberText(double megabytes);
    static QString megabytesUnit();

private:
    void recalcXAxisLabels();
    void recalcPoints();
    void recalcYAxisLabels();

    QDateTime tickTime(int offset) const;
    QDateTime rangeEnd() const;
    QDateTime firstBucketStart() const;
    void addPoints(const QList<DataSession>& sessions, QList<TrafficPoint>& points) const;

    QList<DataSession> m_currentSessions;
    QList<DataSession> m_allSessions;
    XAxisLabel m_firstXLabel;
    QList<XAxisLabel> m_middleXLabels;
    XAxisLabel m_lastXLabel;
    YAxisLabel m_yLabels[5];
    QList<TrafficPoint> m_currentPoints;
    QList<TrafficPoint> m_allPoints;
    ShowMode m_showMode = Day;
};
