#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/Notice.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

class Clock;
class PanelSettingsSource;

// One list of notices per page: the configured ones first, then the panel's
// (or an SSPanel-Metron panel's announcements); the first page is kept 30 minutes.
class NoticeApi : public BaseApi {
public:
    static constexpr qint64 kPageSize = 5;
    static constexpr qint64 kCacheMs = 30 * 60 * 1000;

    NoticeApi(PanelServices services, const PanelSettingsSource &settings, const Clock &clock);

    QCoro::Task<ApiResult<NoticeList>> fetchNotices(int page, bool force);
    bool isCacheFresh() const;
    const std::optional<NoticeList> &cachedNotices() const { return m_cachedNotices; }

private:
    QList<Notice> configuredNotices() const;
    NoticeList configuredOnly() const;
    QCoro::Task<ApiResult<NoticeList>> fetchPanelPage(int page, QList<Notice> configured);
    QCoro::Task<ApiResult<NoticeList>> fetchMetron(QList<Notice> configured, bool force);
    void store(const NoticeList &list);

    const PanelSettingsSource &m_settings;
    const Clock &m_clock;
    std::optional<NoticeList> m_cachedNotices;
    std::optional<qint64> m_cachedAtMs;
};

}  // namespace tamsel
