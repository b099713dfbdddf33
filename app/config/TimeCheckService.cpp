/*
 * Estimates how far the local clock is from real time and warns the user when the gap is too
 * large. checkAndWarn asks measureClockOffset, which probes the sites one after another until one
 * yields an offset from its HTTP Date header. Offsets are local minus server time in whole
 * seconds, so a positive one means the local clock is ahead. The work runs in coroutines that may
 * outlast the service, so the lifetime watch has to be asked after a co_await before members are
 * touched again.
 */
#include "config/TimeCheckService.h"

#include "l10n/S.h"
#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <cstdlib>
#include <exception>
#include <limits>

namespace tamsel {

namespace {

const QString kFailedPrefix = QStringLiteral("[TimeCheckService] 检测失败 (");

// Halved and rounded down, also for a clock that went backwards.
qint64 halfRoundedDown(qint64 value)
{
    // Plain division rounds towards zero, which is up for negative values. Here -3 gives -((3 + 1)
    // / 2) = -2, while 3 gives 1.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

int monthNumber(QStringView name)
{
    static const QString kMonths[] = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
    };
    for (int i = 0; i < 12; ++i) {
        if (name == kMonths[i])
            return i + 1;
    }
    // Zero marks an unknown name. The date patterns accept any capital followed by two small
    // letters, so "Abc" gets this far and the caller has to reject it.
    return 0;
}

std::optional<QDateTime> utcDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns check digits only, so 30 February, hour 24 or second 60 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

QStringList TimeCheckService::defaultProbeSites()
{
    return {QStringLiteral("https://www.baidu.com/"), QStringLiteral("https://www.apple.com/"),
            QStringLiteral("https://www.microsoft.com/")};
}

TimeCheckService::TimeCheckService(Clock &clock, UserAgentSource userAgent, QStringList probeSites, Millis probeTimeout)
    : m_clock(clock), m_userAgent(std::move(userAgent)), m_probeSites(std::move(probeSites)),
      m_probeTimeout(probeTimeout)
{}

TimeCheckService::~TimeCheckService()
{
    // A check still suspended at a co_await then finds its watch ended and returns without reading
    // the destroyed members.
    m_life.end();
}

QCoro::Task<std::optional<qint64>> TimeCheckService::measureClockOffset()
{
    const Lifetime::Watch alive = m_life.watch();
    try {
        // Iterates over a copy in the coroutine's own frame, because m_probeSites may be gone when
        // the probe resumes.
        const QStringList sites = m_probeSites;
        for (const QString &site : sites) {
            const std::optional<qint64> offset = co_await probe(site);
            if (!alive.alive())
                co_return std::nullopt;
            // The first site with an answer ends the search; an unset offset means that probe
            // failed and the next site is tried.
            if (offset)
                co_return offset;
        }
        appLog(QStringLiteral("[TimeCheckService] 所有服务器检测失败"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[TimeCheckService] 时间检测异常: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> TimeCheckService::probe(QString site)
{
    // Members are read only before the co_await below; afterwards the probe uses locals, so it can
    // finish after the service is gone. The clock itself has to outlive it.
    Clock &clock = m_clock;
    HttpClientSettings settings;
    settings.totalTimeout = m_probeTimeout;
    // Any answer carries the server's time, whatever its status.
    settings.maxAcceptedStatus = std::numeric_limits<int>::max();
    // The first answer is enough, and following a redirect would stretch the time between t0 and
    // t1 on which the estimate rests.
    settings.followRedirects = false;
    // A client of its own, closed after the request: no connection outlives the probe.
    const std::shared_ptr<HttpClient> client = HttpClient::create(clock, HttpRoute::direct(), std::move(settings), {});
    HttpRequest request;
    request.method = "HEAD";
    request.url = QUrl(site);
    request.headers.set(QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString());

    std::optional<qint64> offset;
    const qint64 t0 = clock.nowMs();
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        const qint64 t1 = clock.nowMs();
        if (const std::optional<QString> date = response.header(QStringLiteral("date"))) {
            if (const std::optional<QDateTime> server = parseHttpDate(*date)) {
                // Assumes the server stamped its date halfway through the round trip. With t0 =
                // 1000000, t1 = 1000301 and a server time of 940000, the midpoint is 1000150 and
                // the offset 60150 ms, reported as 60 seconds.
                const qint64 offsetMs = t0 + halfRoundedDown(t1 - t0) - server->toMSecsSinceEpoch();
                offset = offsetMs / 1000;  // the fraction dropped, towards zero
                appLog(QStringLiteral("[TimeCheckService] 服务器: ") + site + QStringLiteral(", 本地时间偏差: ")
                       + QString::number(*offset) + QStringLiteral("秒"));
            } else {
                appLog(kFailedPrefix + site + QStringLiteral("): invalid HTTP date: ") + *date);
            }
        }
    } catch (const std::exception &e) {
        appLog(kFailedPrefix + site + QStringLiteral("): ") + errorText(e));
    }
    // Placed after the try block so that a failed request reaches it as well.
    client->close();
    co_return offset;
}

// The view is held by reference across the co_await, so it has to exist until the task ends;
// isMounted() is asked only afterwards.
QCoro::Task<> TimeCheckService::checkAndWarn(ClockWarningView &view)
{
    if (m_warningShown)
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    try {
        const std::optional<qint64> offset = co_await measureClockOffset();
        // A check that ran alongside may have given the warning meanwhile.
        if (!alive.alive() || m_warningShown || !offset || std::abs(*offset) <= kToleratedOffsetSeconds)
            co_return;
        // Set before the mount check, so a view that is no longer mounted uses up the warning too.
        m_warningShown = true;
        if (!view.isMounted())
            co_return;
        const S &texts = view.texts();
        const QString direction = *offset <= 0 ? texts.behind() : texts.ahead();
        // Rounded up to whole minutes: 60 seconds give 1, 61 give 2, and a non-zero offset never
        // shows as 0.
        const qint64 minutes = (std::abs(*offset) + 59) / 60;
        view.showClockWarning(buildWarningDialog(texts, direction, minutes));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[TimeCheckService] 时间检测异常: ") + errorText(e));
    }
}

ClockWarning TimeCheckService::buildWarningDialog(const S &s, const QString &direction, qint64 minutes)
{
    const QString bullet = QStringLiteral("• ");
    return {kIconColor,
            s.systemTimeAbnormal(),
            s.systemTimeOffsetMessage(direction, minutes),
            s.thisMayCause(),
            {bullet + s.someNodesMayFailToConnect(), bullet + s.networkAuthenticationFailures()},
            s.calibrateSystemTime(),
            s.gotIt()};
}

// Accepts the three HTTP date forms and reads each as UTC. The weekday must be a valid name but is
// not compared with the date.
std::optional<QDateTime> TimeCheckService::parseHttpDate(QStringView text)
{
    static const QRegularExpression kImfFixdate(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression kRfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression kAsctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));

    const QString value = text.toString();
    // Trims because the third form pads a one-digit day with a space, as in "Nov  6".
    const auto number = [](const QRegularExpressionMatch &m, int group) { return m.captured(group).trimmed().toInt(); };
    if (const QRegularExpressionMatch m = kImfFixdate.match(value); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(2));
        if (month == 0)
            return std::nullopt;
        return utcDateTime(number(m, 3), month, number(m, 1), number(m, 4), number(m, 5), number(m, 6));
    }
    if (const QRegularExpressionMatch m = kRfc850.match(value); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(2));
        if (month == 0)
            return std::nullopt;
        // Two-digit years: 70-99 are 19xx, the others 20xx.
        const int shortYear = number(m, 3);
        const int year = shortYear >= 70 ? 1900 + shortYear : 2000 + shortYear;
        return utcDateTime(year, month, number(m, 1), number(m, 4), number(m, 5), number(m, 6));
    }
    if (const QRegularExpressionMatch m = kAsctime.match(value); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(1));
        if (month == 0)
            return std::nullopt;
        // In this form the month and day come first and the year last, so the group numbers differ
        // from those above.
        return utcDateTime(number(m, 6), month, number(m, 2), number(m, 3), number(m, 4), number(m, 5));
    }
    return std::nullopt;
}

}  // namespace tamsel
