/*
 * Writes moments as digits in a fixed layout; the public functions first bring the moment into the
 * local or a given zone, and only then are its calendar fields read.
 */
#include "util/DateText.h"

#include "util/Clock.h"

namespace tamsel {

QString localDateString(const QDateTime &time)
{
    return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString todayDateString(const Clock &clock)
{
    return localDateString(clock.now());
}

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Reads the fields in the zone that time already carries, so callers convert first.
QString dateTimeText(const QDateTime &time, bool withTime)
{
    const QDate d = time.date();
    // Month 3 and day 5 of 2025 give "2025-03-05".
    QString text = QString::number(d.year()) + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day());
    if (withTime)
        text += u' ' + twoDigits(time.time().hour()) + u':' + twoDigits(time.time().minute());
    return text;
}

}  // namespace

QString formatDateTime(qint64 seconds, bool withTime)
{
    return dateTimeText(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), withTime);
}

QString formatDateTime(qint64 seconds, bool withTime, const QTimeZone &zone)
{
    return dateTimeText(QDateTime::fromSecsSinceEpoch(seconds, zone), withTime);
}

}  // namespace tamsel
