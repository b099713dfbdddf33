/*
 * Finds the user's region by probing two lists of sites and comparing the outcomes. A detection
 * first tries the restored region and its saved time; if these do not settle it, both sides are
 * probed at once, decide picks a region, and the result becomes current and is saved. The
 * m_detecting flag keeps a second detection from starting while one is suspended. The detector may
 * be destroyed during a co_await, so the coroutines take a Lifetime watch beforehand and check it
 * before they touch members again.
 */
#include "connection/RegionDetector.h"

#include "BuildSettings.h"
#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "net/UserAgentService.h"
#include "platform/PreferenceStore.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <limits>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[RegionDetector] ");

// Blank entries are dropped and the order is kept, since probeSide tries the addresses in turn:
// "a, b,,c" becomes a, b and c.
QStringList splitList(const char *text)
{
    QStringList parts;
    for (const QString &part : QString::fromUtf8(text).split(u',')) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts;
}

}  // namespace

RegionDetectorSettings RegionDetectorSettings::builtIn()
{
    return {splitList(build::kRegionChinaUrls), splitList(build::kRegionOverseasUrls)};
}

RegionDetector::RegionDetector(Clock &clock, PreferenceStore &preferences, std::shared_ptr<HttpClient> client,
                               UserAgentService &userAgent, RegionDetectorSettings settings)
    : m_clock(clock), m_preferences(preferences), m_client(std::move(client)), m_userAgent(userAgent),
      m_settings(std::move(settings))
{}

RegionDetector::~RegionDetector()
{
    // Coroutines still waiting for an answer see through their watch that the detector is gone,
    // and return without using its members.
    m_life.end();
}

QCoro::Task<> RegionDetector::init()
{
    // The restore has to come first: with the region still unknown, detectDetailed would skip the
    // cache check and probe even when a fresh region is stored.
    restoreCachedRegion();
    detectInBackground();
    co_return;
}

void RegionDetector::restoreCachedRegion()
{
    appLog(kTag + QStringLiteral("🌍 初始化地区检测服务..."));
    if (const std::optional<UserRegion> cached = loadCachedRegion()) {
        m_currentRegion = *cached;
        appLog(kTag + QStringLiteral("📦 从缓存加载: ") + enumText(*cached));
    }
}

void RegionDetector::detectInBackground()
{
    runDetached(detect(), kTag + QStringLiteral("❌ 检测失败: "));
}

QCoro::Task<UserRegion> RegionDetector::detect()
{
    const RegionDetection detection = co_await detectDetailed();
    co_return detection.region;
}

QCoro::Task<RegionDetection> RegionDetector::detectDetailed()
{
    RegionDetection detection;
    // Set up front so that both early returns below answer with the region known so far.
    detection.region = m_currentRegion;
    if (m_detecting) {
        appLog(kTag + QStringLiteral("检测进行中，跳过"));
        co_return detection;
    }
    // Both conditions are needed: a fresh saved time is of no use if no readable region was
    // restored with it.
    if (m_currentRegion != UserRegion::unknown && !isCacheExpired()) {
        appLog(kTag + QStringLiteral("缓存未过期，使用缓存: ") + enumText(m_currentRegion));
        detection.fromCache = true;
        co_return detection;
    }

    // The watch lives in the coroutine's own frame, so it can still be asked after the detector
    // has been destroyed.
    const Lifetime::Watch alive = m_life.watch();
    m_detecting = true;
    try {
        appLog(kTag + QStringLiteral("🔍 开始检测用户地区..."));
        // Both sides are on their way before either is awaited.
        QCoro::Task<RegionProbeResult> chinaSide = probeChinaSites();
        QCoro::Task<RegionProbeResult> overseasSide = probeOverseasSites();
        // As both tasks are already running, the wait is that of the slower side, not the sum:
        // sides that take 80 ms and 300 ms need about 300 ms together.
        const RegionProbeResult china = co_await chinaSide;
        const RegionProbeResult overseas = co_await overseasSide;
        // Returns without resetting m_detecting, because that member no longer exists.
        if (!alive.alive())
            co_return RegionDetection{};
        detection.china = china;
        detection.overseas = overseas;
        appLog(kTag + QStringLiteral("中国网站测试: ") + china.text());
        appLog(kTag + QStringLiteral("海外网站测试: ") + overseas.text());

        const UserRegion region = decide(china, overseas, m_currentRegion);
        m_currentRegion = region;
        // The region from decide is never unknown, so each detection that gets here renews the
        // saved time, including one where both sides failed.
        saveRegion(region);
        appLog(kTag + QStringLiteral("✅ 地区检测完成: ") + enumText(region));
        detection.region = region;
    } catch (const std::exception &e) {
        if (!alive.alive())
            co_return RegionDetection{};
        appLog(kTag + QStringLiteral("❌ 检测失败: ") + errorText(e));
        // Starts from an empty detection so that no partly filled probe results go out with the
        // current region.
        detection = RegionDetection{};
        detection.region = m_currentRegion;
    }
    // Reached after success and after a caught failure alike; left set, the flag would block every
    // later detection.
    m_detecting = false;
    co_return detection;
}

UserRegion RegionDetector::decide(const RegionProbeResult &china, const RegionProbeResult &overseas, UserRegion current)
{
    if (china.success && !overseas.success)
        return UserRegion::china;
    if (!china.success && overseas.success)
        return UserRegion::overseas;
    if (china.success && overseas.success) {
        appLog(kTag + QStringLiteral("双边可达，中国: ") + QString::number(china.latencyMs)
               + QStringLiteral("ms, 海外: ") + QString::number(overseas.latencyMs) + QStringLiteral("ms"));
        // The lower latency wins: 80 ms against 300 ms gives china. The comparison is strict, so a
        // tie such as 120 ms on both sides gives overseas.
        return china.latencyMs < overseas.latencyMs ? UserRegion::china : UserRegion::overseas;
    }
    const UserRegion region = current == UserRegion::unknown ? UserRegion::china : current;
    appLog(kTag + QStringLiteral("⚠️ 双边都不可达，使用: ") + enumText(region));
    return region;
}

// Any stored text other than the two known names counts as no cached region, and a store that
// throws is only logged.
std::optional<UserRegion> RegionDetector::loadCachedRegion() const
{
    try {
        const std::optional<QString> stored = m_preferences.getString(kRegionKey);
        if (stored && *stored == QLatin1String("china"))
            return UserRegion::china;
        if (stored && *stored == QLatin1String("overseas"))
            return UserRegion::overseas;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("加载缓存失败: ") + errorText(e));
    }
    return std::nullopt;
}

// With a lifetime of 86400000 ms and a clock at 100000000, the limit is 13600000: a region saved
// at exactly that time is still fresh, one saved a millisecond earlier has expired. A saved time
// ahead of the clock counts as fresh.
bool RegionDetector::isCacheExpired() const
{
    try {
        const std::optional<qint64> savedMs = m_preferences.getInt(kRegionTimeKey);
        if (!savedMs || !QDateTime::fromMSecsSinceEpoch(*savedMs).isValid())
            return true;
        // Compared this way round so that no far-off saved time overflows.
        return *savedMs < m_clock.nowMs() - kCacheLifetime.count();
    } catch (const std::exception &) {
        return true;
    }
}

void RegionDetector::saveRegion(UserRegion region)
{
    // Storing nothing here leaves an earlier saved region and its time in place.
    if (region == UserRegion::unknown)
        return;
    try {
        m_preferences.setValue(kRegionKey, userRegionName(region));
        m_preferences.setValue(kRegionTimeKey, QVariant::fromValue<qint64>(m_clock.nowMs()));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("保存缓存失败: ") + errorText(e));
    }
}

QCoro::Task<RegionProbeResult> RegionDetector::probeChinaSites()
{
    return probeSide(m_settings.chinaUrls);
}

QCoro::Task<RegionProbeResult> RegionDetector::probeOverseasSites()
{
    return probeSide(m_settings.overseasUrls);
}

// Tries the addresses one after another and stops at the first success, so the latency is that
// address's own and excludes failed attempts before it. Three dead addresses can take up to three
// probe timeouts, about 9 seconds. An empty list counts as failed. The list is taken by value
// because the loop refers to it across each co_await.
QCoro::Task<RegionProbeResult> RegionDetector::probeSide(QStringList urls)
{
    const Lifetime::Watch alive = m_life.watch();
    for (const QString &url : urls) {
        const RegionProbeResult result = co_await probeUrl(url);
        // The lifetime check also ends the loop, since the next probeUrl call would need a living
        // detector.
        if (!alive.alive() || result.success)
            co_return result;
    }
    // Not the last attempt's result: a side that failed has no latency.
    co_return RegionProbeResult::failed();
}

QCoro::Task<RegionProbeResult> RegionDetector::probeUrl(QString url)
{
    const Lifetime::Watch alive = m_life.watch();
    const qint64 startedMs = m_clock.nowMs();
    const QString userAgent = m_userAgent.userAgent();
    appLog(kTag + QStringLiteral("请求头: User-Agent=") + userAgent);

    HttpRequest request;
    request.url = urlFromText(url);
    request.headers.set(QStringLiteral("User-Agent"), userAgent);
    request.totalTimeout = kProbeTimeout;
    // Every status is an answer here; the range below decides.
    request.maxAcceptedStatus = std::numeric_limits<int>::max();
    request.followRedirects = true;
    // A reference of its own keeps the client alive until send has finished, even if the detector
    // and its m_client go first.
    const std::shared_ptr<HttpClient> client = m_client;
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        if (!alive.alive())
            co_return RegionProbeResult::failed();
        RegionProbeResult result;
        // Redirect codes count as reachable, so 204 and 304 succeed while 403 and 503 fail. A
        // failed status still carries its measured time, which probeSide then discards.
        result.success = response.statusCode >= 200 && response.statusCode <= 399;
        // A clock set back in between must not give a negative time.
        result.latencyMs = int(std::clamp<qint64>(m_clock.nowMs() - startedMs, 0, std::numeric_limits<int>::max()));
        appLog(kTag + QStringLiteral("测试 ") + url + QStringLiteral(": ")
               + (result.success ? QStringLiteral("✓") : QStringLiteral("✗")) + u' ' + QString::number(result.latencyMs)
               + QStringLiteral("ms"));
        co_return result;
    } catch (const std::exception &e) {
        if (alive.alive())
            appLog(kTag + QStringLiteral("测试 ") + url + QStringLiteral(" 失败: ") + errorText(e));
    }
    co_return RegionProbeResult::failed();
}

}  // namespace tamsel
