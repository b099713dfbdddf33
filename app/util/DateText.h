#pragma once

#include <QDateTime>
#include <QString>

namespace tamsel {

class Clock;

// A local date as "2025-03-10".
QString localDateString(const QDateTime &time);
// Today's local date on the clock, as localDateString writes it.
QString todayDateString(const Clock &clock);

}  // namespace tamsel
