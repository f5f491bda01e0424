/*
 * Turns the two device session lists into one traffic point per tick of the chosen range, builds
 * the labels and scale of both axes, and maps points to pixels. Every setter ends in recalc(),
 * which builds the x labels, then the points, then the y labels, because the y scale is taken from
 * the points' largest traffic. pixelPosOf() reads the first and last x labels and the bottom and
 * top y labels. recalc() rebuilds the points without pixel positions, so placePoints() has to run
 * again after each change.
 */
#include "client/ui/usage/UsageGraphData.h"

#include "client/api/Clock.h"
#include "client/ui/usage/SessionTraffic.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Tick offsets of each show mode: hours from today 00:00 (mode 0), days from
// today 23:59:59 (modes 1, 2), months from the current one (modes 3 to 5).
const QList<int>& ticksOf(int mode)
{
    static const QList<int> table[] = {
        {0, 4, 8, 12, 16, 20, 24}, {-6, -5, -4, -3, -2, -1, 0}, {-30, -25, -20, -15, -10, -5, 0}, {-2, -1, 0},
        {-5, -4, -3, -2, -1, 0},   {-10, -8, -6, -4, -2, 0},
    };
    static const QList<int> none;
    // An out-of-range mode gets the empty list, which every caller treats as an unknown mode.
    return mode >= 0 && mode < int(std::size(table)) ? table[mode] : none;
}

bool isDayMode(int mode)
{
    return mode == 1 || mode == 2;
}

// Invalid ends sort first and fall before every bucket.
qint64 endKey(const DataSession& session)
{
    return session.start.isValid() ? session.start.addSecs(session.duration).toMSecsSinceEpoch() : LLONG_MIN;
}

void logUnknownMode(int mode)
{
    qCritical().noquote() << "ERROR: UsageGraph unknown show mode" << mode;
}

// Truncated like an int cast, but never outside [0, limit - 1].
int pixelWithin(double value, int limit)
{
    // The std::max keeps clamp's range valid when limit is 0. For limit 200, -3.7 gives 0 and
    // 250.9 gives 199.
    return int(std::clamp(value, 0.0, double(std::max(limit - 1, 0))));
}

} // namespace

UsageGraphData::UsageGraphData()
{
    // Even before any data, this leaves labels and a 1 MB scale for the default Day mode, with no
    // points.
    recalc();
}

QList<UsageGraphData::XAxisLabel> UsageGraphData::xAxisLabels() const
{
    return QList<XAxisLabel>{m_firstXLabel} + m_middleXLabels + QList<XAxisLabel>{m_lastXLabel};
}

QList<UsageGraphData::YAxisLabel> UsageGraphData::yAxisLabels() const
{
    return QList<YAxisLabel>(std::begin(m_yLabels), std::end(m_yLabels));
}

QString UsageGraphData::trafficNumberText(double megabytes)
{
    QString text = QString::number(megabytes, 'f', 2);
    // Without this check, a text with no point would lose the zeros of its whole part. For
    // example, 3.5 gives "3.50" and then "3.5", while 2.0 gives "2.00", then "2.", then "2".
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString UsageGraphData::megabytesUnit()
{
    return QCoreApplication::translate("QObject", "MB");
}

void UsageGraphData::setData(QList<DataSession> currentDevice, QList<DataSession> allDevices)
{
    // The lists arrive by value, so sanitising them changes only the copies kept here.
    // Replacements from both lists are logged in one line.
    const int replaced = SessionTraffic::sanitise(currentDevice) + SessionTraffic::sanitise(allDevices);
    if (replaced > 0)
        qWarning().noquote() << "UsageGraph: traffic figures that are no sane number count as 0:" << replaced;
    m_currentSessions = currentDevice;
    m_allSessions = allDevices;
    recalc();
}

void UsageGraphData::clearData()
{
    m_currentSessions.clear();
    m_allSessions.clear();
    recalc();
}

void UsageGraphData::setShowMode(ShowMode mode)
{
    m_showMode = mode;
    recalc();
}

void UsageGraphData::recalc()
{
    // Must stay in this order: the y scale reads the points that recalcPoints() has just rebuilt.
    recalcXAxisLabels();
    recalcPoints();
    recalcYAxisLabels();
}

// Mode 0 counts today's wall-clock hours, so that a daylight-saving day still
// reads 0, 4, ... 24 and its buckets end on those hours.
QDateTime UsageGraphData::tickTime(int offset) const
{
    const QDate today = Clock::today();
    if (m_showMode == Day)
        return offset >= 24 ? QDateTime(today.addDays(1), QTime(0, 0)) : QDateTime(today, QTime(offset, 0));
    if (isDayMode(m_showMode))
        return QDateTime(today, QTime(23, 59, 59)).addDays(offset);
    // Gives the last second of the month that is offset months away. In March, offset 0 gives
    // March 31 23:59:59 and offset -2 gives January 31 23:59:59.
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)).addMonths(offset + 1).addSecs(-1);
}

void UsageGraphData::recalcXAxisLabels()
{
    m_middleXLabels.clear();
    const QList<int>& ticks = ticksOf(m_showMode);
    if (ticks.isEmpty()) {
        // On an unknown mode, the first and last labels keep their previous values, and the middle
        // ones stay empty.
        logUnknownMode(m_showMode);
        return;
    }
    QList<XAxisLabel> labels;
    for (int offset : ticks) {
        const QDateTime time = tickTime(offset);
        QString text;
        if (m_showMode == Day)
            text = QString::number(time.time().hour());
        else if (isDayMode(m_showMode))
            text = QStringLiteral("%1/%2").arg(time.date().month()).arg(time.date().day());
        else
            text = QLocale().monthName(time.date().month(), QLocale::LongFormat);
        labels << XAxisLabel{text, time};
    }
    // The 24 tick falls on tomorrow's 00:00, whose hour reads 0.
    if (m_showMode == Day && labels.last().time.time().hour() == 0)
        labels.last().text = QStringLiteral("24");
    // takeFirst and takeLast need at least two labels; every table row holds three or more.
    m_firstXLabel = labels.takeFirst();
    m_lastXLabel = labels.takeLast();
    m_middleXLabels = labels;
}

QDateTime UsageGraphData::rangeEnd() const
{
    // Sessions that end after this point are never summed. In Day mode that means any session
    // ending in the future.
    return m_showMode == Day ? Clock::now() : tickTime(ticksOf(m_showMode).last());
}

QDateTime UsageGraphData::firstBucketStart() const
{
    const QList<int>& ticks = ticksOf(m_showMode);
    if (isDayMode(m_showMode))
        return tickTime(2 * ticks[0] - ticks[1]);
    // One month before the first tick. Day mode never calls this.
    return tickTime(ticks[0] - 1);
}

void UsageGraphData::addPoints(const QList<DataSession>& sessions, QList<TrafficPoint>& points) const
{
    QList<QPair<qint64, double>> ends;
    for (const DataSession& session : sessions)
        ends << qMakePair(endKey(session), session.traffic);
    // Sorted by end time, oldest first. A stable sort keeps equal ends in input order.
    std::stable_sort(ends.begin(), ends.end(),
                     [](const QPair<qint64, double>& a, const QPair<qint64, double>& b) { return a.first < b.first; });

    // Skips past sessions that end after the range, so that next points at the newest session left
    // to use.
    int next = ends.size() - 1;
    const qint64 end = rangeEnd().toMSecsSinceEpoch();
    while (next >= 0 && ends[next].first > end)
        --next;
    // Takes the unused sessions that end at lower or later, newest first.
    const auto sumFrom = [&ends, &next](qint64 lower) {
        double sum = 0;
        for (; next >= 0 && ends[next].first >= lower; --next)
            sum += ends[next].second;
        return sum;
    };

    const QList<int>& ticks = ticksOf(m_showMode);
    const QDateTime now = Clock::now();
    // Walks the buckets newest first, so each sumFrom() continues where the last one stopped. Each
    // session is counted once, in the newest bucket whose lower tick it reaches. A session ending
    // exactly on a tick goes to the later bucket.
    for (int k = ticks.size() - 1; k >= 1; --k) {
        const QDateTime lower = tickTime(ticks[k - 1]);
        const QDateTime upper = tickTime(ticks[k]);
        // Day mode has no points for hours still to come. At 10:30, for example, the points fall
        // at 00:00, 04:00, 08:00 and 10:30.
        if (m_showMode == Day && lower > now)
            continue;
        const bool holdsNow = m_showMode == Day && now < upper;
        const double traffic = sumFrom(lower.toMSecsSinceEpoch());
        // Prepending keeps the list oldest first.
        points.prepend(TrafficPoint{holdsNow ? now : upper, traffic, QPoint()});
    }
    const QDateTime first = tickTime(ticks[0]);
    // Day mode starts at 0 at midnight, and sessions that ended before today are left out. Other
    // modes sum the bucket before the first tick; anything older is ignored.
    const double traffic = m_showMode == Day ? 0 : sumFrom(firstBucketStart().toMSecsSinceEpoch());
    points.prepend(TrafficPoint{first, traffic, QPoint()});
}

void UsageGraphData::recalcPoints()
{
    m_currentPoints.clear();
    m_allPoints.clear();
    if (m_currentSessions.isEmpty() && m_allSessions.isEmpty())
        return;
    // addPoints() indexes the tick list, so it must never see an unknown mode.
    if (ticksOf(m_showMode).isEmpty()) {
        logUnknownMode(m_showMode);
        return;
    }
    addPoints(m_currentSessions, m_currentPoints);
    addPoints(m_allSessions, m_allPoints);
}

void UsageGraphData::recalcYAxisLabels()
{
    // Starting at 1 keeps the scale at least 1 MB, so the divisor in pixelPosOf() is never zero.
    double maximum = 1.0;
    for (const QList<TrafficPoint>* points : {&m_currentPoints, &m_allPoints})
        for (const TrafficPoint& point : *points)
            maximum = std::max(maximum, point.traffic);
    if (maximum > 1.001)
        maximum = maximum <= 5.001 ? 5 : std::ceil(maximum * 1.1 / 10) * 10;

    const QString unit = megabytesUnit();
    const QString withUnit = QStringLiteral("%1 %2");
    m_yLabels[0] = YAxisLabel{withUnit.arg(0).arg(unit), 0};
    m_yLabels[4] = YAxisLabel{withUnit.arg(QString::number(maximum, 'f', 0), unit), maximum};
    for (int i = 1; i <= 3; ++i) {
        double value = i * maximum * 0.25;
        QString text;
        // Only scales of 1, 5 and 10 reach this branch. For 10 the labels read 2.5, 5 and 7.5.
        if (maximum <= 10) {
            text = trafficNumberText(value);
        } else {
            // For a scale of 30, the quarters 7.5, 15 and 22.5 become 7, 15 and 23. The stored
            // value matches the text.
            value = i == 1 ? std::floor(value) : std::ceil(value);
            text = QString::number(value, 'f', 0);
        }
        m_yLabels[i] = YAxisLabel{text + " " + unit, value};
    }
}

QPoint UsageGraphData::pixelPosOf(const QDateTime& time, double traffic, const QSize& canvas, const QRect& plot) const
{
    // Never less than one second, so equal end labels cannot divide by zero.
    const double span = std::max<qint64>(m_firstXLabel.time.secsTo(m_lastXLabel.time), 1);
    const double x = double(plot.width()) * double(m_firstXLabel.time.secsTo(time)) / span + plot.left();
    const double top = m_yLabels[4].value;
    const double bottom = m_yLabels[0].value;
    // The scale top maps to plot.top() and 0 maps to the plot's bottom. With a height of 100, a
    // top of 10 and traffic of 2.5, y is plot.top() + 75.
    const double y = double(plot.height()) * (top - traffic) / (top - bottom) + plot.top();
    return QPoint(pixelWithin(x, canvas.width()), pixelWithin(y, canvas.height()));
}

void UsageGraphData::placePoints(const QSize& canvas, const QRect& plot)
{
    // Must run after every recalc(), since recalc() leaves each pixelPos null.
    for (QList<TrafficPoint>* points : {&m_currentPoints, &m_allPoints})
        for (TrafficPoint& point : *points)
            point.pixelPos = pixelPosOf(point.time, point.traffic, canvas, plot);
}
