#pragma once

#include "client/api/account/DataSession.h"
#include "client/ui/usage/UsageGraphData.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QStringList>

Q_DECLARE_METATYPE(QList<DataSession>)

// What the traffic graph's tests feed it and read back from it.
namespace GraphSessions {

inline QDateTime local(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// A session that ends at end (local ISO time) after duration seconds.
inline DataSession endingAt(const QString& end, double traffic, int duration = 600)
{
    DataSession session;
    session.start = local(end).addSecs(-duration);
    session.duration = duration;
    session.traffic = traffic;
    return session;
}

template <typename Label>
QStringList texts(const QList<Label>& labels)
{
    QStringList result;
    for (const Label& label : labels)
        result << label.text;
    return result;
}

} // namespace GraphSessions
