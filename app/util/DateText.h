#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace tamsel {

class Clock;

// A local date as "2025-03-10".
QString localDateString(const QDateTime &time);
// Today's local date on the clock, as localDateString writes it.
QString todayDateString(const Clock &clock);
// Unix seconds as a local "2025-03-10 09:05" (the year unpadded), or the date alone.
QString formatDateTime(qint64 seconds, bool withTime = true);
// The same in the given zone.
QString formatDateTime(qint64 seconds, bool withTime, const QTimeZone &zone);

}  // namespace tamsel
