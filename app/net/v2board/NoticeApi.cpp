/*
 * Fetches notices and puts the configured ones ahead of those the panel sends. fetchNotices
 * chooses the route: configured notices alone when panel fetching is off, fetchMetron for an
 * SSPanel-Metron panel, otherwise the cache or fetchPanelPage. The routes share one cached list
 * and its time, which store() writes and isCacheFresh() judges. When the panel fails,
 * fetchPanelPage reports a failure, while fetchMetron still succeeds with the configured notices.
 */
#include "net/v2board/NoticeApi.h"

#include "net/ApiEndpointManager.h"
#include "net/NetworkService.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PanelSettingsSource.h"
#include "storage/TokenService.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

// Accepts both reply shapes: an object with "data" and "total", or a bare list whose length
// becomes the total. Any other type gives an empty list with total 0.
NoticeList readPage(const Json &data)
{
    if (data.is_object())
        return NoticeList::fromJson(data);
    NoticeList l;
    if (data.is_array()) {
        for (const Json &e : data)
            l.data.append(Notice::fromJson(e));
        l.total = l.data.size();
    }
    return l;
}

}  // namespace

NoticeApi::NoticeApi(PanelServices services, const PanelSettingsSource &settings, const Clock &clock)
    : BaseApi(services), m_settings(settings), m_clock(clock)
{}

bool NoticeApi::isCacheFresh() const
{
    // The limit itself is already stale: an age of 1,799,999 ms is fresh, 1,800,000 ms is not.
    return m_cachedNotices && m_cachedAtMs && m_clock.nowMs() - *m_cachedAtMs < kCacheMs;
}

QList<Notice> NoticeApi::configuredNotices() const
{
    // One time in seconds is taken for the whole list, so the items without a time of their own
    // all get the same one. Items with show set to false are kept too and carry the flag along.
    const qint64 now = m_clock.nowMs() / 1000;
    QList<Notice> out;
    for (const ConfigNotice &n : m_settings.noticesConfig().items)
        out.append(Notice::fromConfig(n, now));
    return out;
}

NoticeList NoticeApi::configuredOnly() const
{
    NoticeList l;
    l.data = configuredNotices();
    l.total = l.data.size();
    return l;
}

// Replaces the list and its time together; the age therefore counts from when the list was stored,
// not from when the request began.
void NoticeApi::store(const NoticeList &list)
{
    m_cachedNotices = list;
    m_cachedAtMs = m_clock.nowMs();
}

QCoro::Task<ApiResult<NoticeList>> NoticeApi::fetchNotices(int page, bool force)
{
    const NoticesConfig config = m_settings.noticesConfig();
    QList<Notice> configured = configuredNotices();
    // With panel fetching off, page and force play no part: the configured list is rebuilt, stored
    // and returned on each call.
    if (!config.fetchFromPanel) {
        appLog(QStringLiteral("[NoticeApi] 面板公告已禁用，仅返回 %1 条自定义公告").arg(configured.size()));
        NoticeList l;
        l.data = configured;
        l.total = configured.size();
        store(l);
        co_return ApiResult<NoticeList>::ok(l);
    }
    // This check comes before the cache test because announcements have no pages; fetchMetron does
    // its own cache test without looking at the page.
    if (m_settings.panelType() == PanelType::sspanelMetron)
        co_return co_await fetchMetron(std::move(configured), force);
    // Only page 1 is ever stored by the paged route, so a later page must go to the panel even
    // while the cache is fresh.
    if (!force && page == 1 && isCacheFresh()) {
        appLog(QStringLiteral("[NoticeApi] 使用缓存的公告数据"));
        co_return ApiResult<NoticeList>::ok(*m_cachedNotices);
    }
    co_return co_await fetchPanelPage(page, std::move(configured));
}

QCoro::Task<ApiResult<NoticeList>> NoticeApi::fetchPanelPage(int page, QList<Notice> configured)
{
    try {
        const HttpResponse response =
            co_await get(QStringLiteral("api/v1/user/notice/fetch?current=%1&pageSize=%2").arg(page).arg(kPageSize));
        ApiResult<NoticeList> r = ApiReply::parseResponse<NoticeList>(response, [&](const Json &data) {
            NoticeList l = readPage(data);
            // Configured notices join page 1 alone, or they would repeat on each page. With 2
            // configured and 5 of the panel's 12 on the page, the list has 7 entries and the total
            // is 14.
            if (page == 1 && !configured.isEmpty()) {
                l.data = configured + l.data;
                l.total += configured.size();
                appLog(QStringLiteral("[NoticeApi] 已拼接 %1 条自定义公告").arg(configured.size()));
            }
            return l;
        });
        // A failed reply is returned as it is and leaves the earlier cache in place.
        if (r.success && page == 1) {
            store(*r.data);
            appLog(QStringLiteral("[NoticeApi] 已缓存 %1 条公告").arg(r.data->data.size()));
        }
        co_return r;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeApi] fetchNotices error: ") + errorText(e));
    }
    co_return ApiResult<NoticeList>::failure(QStringLiteral("获取公告失败，请稍后重试"));
}

QCoro::Task<ApiResult<NoticeList>> NoticeApi::fetchMetron(QList<Notice> configured, bool force)
{
    if (!force && isCacheFresh()) {
        appLog(QStringLiteral("[NoticeApi] SSPanel 使用缓存的公告数据"));
        co_return ApiResult<NoticeList>::ok(*m_cachedNotices);
    }
    // Built before the try block because three exits use it: an HTML reply, a "ret" other than 1
    // and an exception. None of them calls store(), so the next call asks the panel again instead
    // of being served the fallback for 30 minutes.
    NoticeList fallback;
    fallback.data = configured;
    fallback.total = configured.size();
    try {
        appLog(QStringLiteral("[NoticeApi] SSPanel 拉取公告: /user/announcement?json=1"));
        QString base = services().endpoints.currentApiBaseUrl();
        // The path added below begins with a slash, so one trailing slash is cut from the base to
        // avoid a double one.
        if (base.endsWith(u'/'))
            base.chop(1);
        HeaderMap headers;
        headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
        headers.set(QStringLiteral("User-Agent"), co_await userAgent());
        const std::optional<QString> cookie = co_await services().tokens.getSspanelCookie();
        if (cookie && !cookie->isEmpty())
            headers.set(QStringLiteral("Cookie"), *cookie);
        const HttpResponse response =
            co_await services().network.get(QUrl(base + QStringLiteral("/user/announcement?json=1")), headers);
        appLog(QStringLiteral("[NoticeApi] SSPanel Response: %1").arg(response.statusCode));
        const QString body = response.text();
        const QString start = body.trimmed();
        if (start.startsWith(QStringLiteral("<!DOCTYPE")) || start.startsWith(QStringLiteral("<html"))) {
            appLog(QStringLiteral("[NoticeApi] SSPanel 返回了 HTML，可能未登录，回退到自定义公告"));
            co_return ApiResult<NoticeList>::ok(fallback);
        }
        const Json value = parseJson(body);
        PanelJson::object(value, "announcement reply");
        const std::optional<qint64> ret = PanelJson::intOrNone(value, "ret");
        // An empty optional also differs from 1, so a reply without "ret" falls back as well.
        if (ret != 1) {
            appLog(QStringLiteral("[NoticeApi] SSPanel 返回 ret=") + optionalText(ret)
                   + QStringLiteral(", 回退到自定义公告"));
            co_return ApiResult<NoticeList>::ok(fallback);
        }
        const qint64 now = m_clock.nowMs() / 1000;
        QList<Notice> anns;
        // A missing "Anns", or one that is not a list, counts as no announcements: the result is
        // still stored and returned as a success.
        if (const Json *list = member(value, "Anns"); list && list->is_array()) {
            for (const Json &a : *list) {
                // Entries that are not objects are skipped, but an object with a wrongly typed id
                // or content throws and sends the whole reply to the fallback.
                if (a.is_object())
                    anns.append(Notice::fromAnnouncement(a, now));
            }
        }
        appLog(QStringLiteral("[NoticeApi] SSPanel 面板公告数量: %1").arg(anns.size()));
        if (!configured.isEmpty()) {
            anns = configured + anns;
            appLog(QStringLiteral("[NoticeApi] 已拼接 %1 条自定义公告").arg(configured.size()));
        }
        NoticeList l;
        l.data = anns;
        l.total = anns.size();
        store(l);
        appLog(QStringLiteral("[NoticeApi] SSPanel 已缓存 %1 条公告").arg(anns.size()));
        co_return ApiResult<NoticeList>::ok(l);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeApi] SSPanel fetchNotices error: ") + errorText(e));
    }
    co_return ApiResult<NoticeList>::ok(fallback);
}

}  // namespace tamsel
