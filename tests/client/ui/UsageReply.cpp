/*
 * Turns usage rows read from a tab-separated file into the service's XML reply or into DataSession
 * values, so the same rows feed both the reply and the expected results; useBerlinTime fixes the
 * time zone and locale so that converted times compare alike.
 */
#include "tests/client/ui/UsageReply.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <ctime>

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The service writes starts in UTC as "yyyy-MM-dd HH:mm:ss".
QString serviceStart(const QString& iso)
{
    const QDateTime start = QDateTime::fromString(iso, Qt::ISODate);
    // An unparsable start is sent exactly as written rather than dropped.
    return start.isValid() ? start.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : iso;
}

QString serviceDuration(const QString& seconds)
{
    bool ok = false;
    const qint64 total = seconds.toLongLong(&ok);
    if (!ok)
        return seconds;
    // For 3725 seconds this gives 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 % 60 = 5, so the result
    // is 1:2:5 with no zero padding.
    return QStringLiteral("%1:%2:%3").arg(total / 3600).arg(total / 60 % 60).arg(total % 60);
}

QString element(const UsageReply::Row& row)
{
    QString text = "<element><date_of_usage>" + escaped(serviceStart(row.start)) + "</date_of_usage><duration>"
        + escaped(serviceDuration(row.duration)) + "</duration><traffic_mb>" + escaped(row.traffic) + "</traffic_mb>";
    // Savings and ad hits are optional: their elements appear only for rows that carry them.
    if (!row.savings.isEmpty())
        text += "<savings>" + escaped(row.savings) + "</savings>";
    if (!row.adHits.isEmpty())
        text += "<ad_hit>" + escaped(row.adHits) + "</ad_hit>";
    return text + "</element>";
}

QString elements(const QList<UsageReply::Row>& rows)
{
    QString text;
    for (const UsageReply::Row& row : rows)
        text += element(row);
    return text;
}

} // namespace

bool UsageReply::readTsv(const QString& path, QList<Row>* rows, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = "cannot read " + path;
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        // Text after a # is a comment; blank and comment-only lines are skipped but still counted,
        // so error positions match the file's own line numbers.
        const QString line = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Only three or five fields are accepted; value(3) and value(4) give empty strings for
        // three-field rows.
        if (fields.size() != 3 && fields.size() != 5) {
            *error = QStringLiteral("%1:%2: start, duration, traffic[, savings, ad hits] apart by tabs")
                         .arg(path)
                         .arg(number);
            return false;
        }
        *rows << Row{fields[0], fields[1], fields[2], fields.value(3), fields.value(4)};
    }
    return true;
}

QByteArray UsageReply::children(const QList<Row>& current, const QList<Row>& all)
{
    return ("<code>1401</code><sessions>" + elements(current) + "</sessions><all_sessions>" + elements(all)
            + "</all_sessions>")
        .toUtf8();
}

QList<DataSession> UsageReply::sessions(const QList<Row>& rows)
{
    QList<DataSession> result;
    for (const Row& row : rows) {
        DataSession session;
        // Starts become local time in whatever zone is set, so useBerlinTime must run first for
        // stable results; numbers that fail to parse become 0.
        session.start = QDateTime::fromString(row.start, Qt::ISODate).toLocalTime();
        session.duration = row.duration.toInt();
        session.traffic = row.traffic.toDouble();
        session.savings = row.savings.toDouble();
        session.adHits = row.adHits.toInt();
        result << session;
    }
    return result;
}

void UsageReply::useBerlinTime()
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QLocale::setDefault(QLocale::c());
}
