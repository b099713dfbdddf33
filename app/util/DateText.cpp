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

}  // namespace tamsel
