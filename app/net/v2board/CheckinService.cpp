/*
 * Runs the ordinary and the lucky check-in through one coroutine, run(), and remembers in
 * m_checkedDate the day that was answered. A call must pass the switch, the remembered day and the
 * in-flight flag before it reaches UserApi. An answer from the panel then sets the day in memory
 * and in storage, and a success also awaits the caller's refresh. Call loadCheckinState first, or
 * a check-in made in an earlier run goes unnoticed until the panel is asked.
 */
#include "net/v2board/CheckinService.h"

#include "net/v2board/UserApi.h"
#include "storage/SecureStorage.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

CheckinResult failed(QString message)
{
    return CheckinResult{false, std::nullopt, std::move(message)};
}

}  // namespace

CheckinService::CheckinService(UserApi &userApi, SecureStorage &storage, const Clock &clock)
    : m_userApi(userApi), m_storage(storage), m_clock(clock)
{}

// Comparing dates instead of keeping a flag lets the state lapse by itself when the day changes.
// An empty m_checkedDate means not checked in.
bool CheckinService::hasCheckedInToday() const
{
    return m_checkedDate && *m_checkedDate == todayDateString(m_clock);
}

void CheckinService::markCheckedInToday()
{
    m_checkedDate = todayDateString(m_clock);
}

QCoro::Task<> CheckinService::loadCheckinState()
{
    try {
        const std::optional<QString> stored = co_await m_storage.read(kLastCheckinDateKey);
        // A missing entry also replaces the date in memory, with nothing. If the read throws, the
        // previous value stays.
        m_checkedDate = stored;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[CheckinService] loadCheckinState error: ") + errorText(e));
    }
}

// Writes the date at the moment of the call, not m_checkedDate, so it belongs after an answered
// check-in. A failed write is only logged: the day in memory still blocks a second check-in during
// this run.
QCoro::Task<> CheckinService::saveCheckinState()
{
    try {
        co_await m_storage.write(kLastCheckinDateKey, todayDateString(m_clock));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[CheckinService] _saveCheckinState error: ") + errorText(e));
    }
}

QCoro::Task<std::optional<CheckinResult>> CheckinService::normalCheckin(bool enabled, Refresh refresh)
{
    // The empty unit and the zero are placeholders; run() reads them only when lucky is true.
    return run(enabled, std::move(refresh), false, QString(), 0);
}

QCoro::Task<std::optional<CheckinResult>> CheckinService::luckyCheckin(bool enabled, Refresh refresh, QString unit,
                                                                       double value)
{
    return run(enabled, std::move(refresh), true, std::move(unit), value);
}

QCoro::Task<std::optional<CheckinResult>> CheckinService::run(bool enabled, Refresh refresh, bool lucky, QString unit,
                                                              double value)
{
    if (lucky) {
        appLog(QStringLiteral("[CheckinService] luckyCheckin 开始: value=") + formatReal(value)
               + QStringLiteral(", unit=") + unit);
    } else {
        appLog(QStringLiteral("[CheckinService] normalCheckin 开始"));
    }
    appLog(QStringLiteral("[CheckinService] enableCheckin=") + flag(enabled) + QStringLiteral(", hasCheckedInToday=")
           + flag(hasCheckedInToday()));
    if (!enabled) {
        appLog(QStringLiteral("[CheckinService] 签到功能未启用"));
        co_return std::nullopt;
    }
    // Tested before the in-flight flag. The day is set before the save and the refresh are
    // awaited, so a call arriving during those gets the "already checked in" result, not nullopt.
    if (hasCheckedInToday()) {
        appLog(lucky ? QStringLiteral("[CheckinService] 本地缓存显示今日已签到，直接返回")
                     : QStringLiteral("[CheckinService] 本地缓存显示今日已签到"));
        co_return failed(QStringLiteral("今日已签到，明天再来吧"));
    }
    if (m_checkingIn) {
        appLog(QStringLiteral("[CheckinService] 签到请求正在进行中，忽略重复调用"));
        co_return std::nullopt;
    }
    // No co_await lies between the test above and this line, so two calls on the same thread
    // cannot both get through.
    m_checkingIn = true;
    // Resets the flag on every way out of the coroutine, be it co_return or an exception. It
    // stands outside the try block and so stays in force through the save and the refresh too.
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_checkingIn};
    const QString name = lucky ? QStringLiteral("运气签到") : QStringLiteral("普通签到");
    try {
        ApiResult<CheckinResult> r;
        if (lucky) {
            r = co_await m_userApi.luckyCheckin(unit, value);
        } else {
            r = co_await m_userApi.checkin();
            appLog(QStringLiteral("[CheckinService] normalCheckin API 返回: isSuccess=") + flag(r.success)
                   + QStringLiteral(", data.success=") + (r.data ? flag(r.data->success) : QStringLiteral("null")));
        }
        // A reply can be ok and still carry a refusal: status 200 with "data": false gives
        // r.success true but r.data->success false. The record's own message is preferred, then
        // the one in the ApiResult, then a fixed text.
        if (!r.success || !r.data || !r.data->success) {
            QString message = r.data && !r.data->message.isEmpty() ? r.data->message : r.message.value_or(QString());
            if (message.isEmpty())
                message = lucky ? QStringLiteral("运气签到失败") : QStringLiteral("签到失败");
            // Only an answer of the panel closes the day: a record, or a JSON
            // answer's status. A transport failure or a CDN page leaves it open.
            if (r.data || r.statusCode) {
                appLog(QStringLiteral("[CheckinService] ") + name + QStringLiteral(" API 返回失败，保存缓存状态"));
                // Set before the write is awaited, so the day counts even if storage fails.
                m_checkedDate = todayDateString(m_clock);
                co_await saveCheckinState();
            } else {
                appLog(QStringLiteral("[CheckinService] ") + name
                       + QStringLiteral(" 未收到面板应答，今日签到状态不变"));
            }
            co_return failed(message);
        }
        if (!lucky)
            appLog(QStringLiteral("[CheckinService] 普通签到成功，保存状态"));
        m_checkedDate = todayDateString(m_clock);
        co_await saveCheckinState();
        // The refresh has its own try: the check-in is already done and saved, and the outer catch
        // would report it as failed.
        try {
            if (refresh)
                co_await refresh();
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[CheckinService] ") + (lucky ? QStringLiteral("运气签到") : QStringLiteral("签到"))
                   + QStringLiteral("后刷新用户信息失败（不影响签到结果）: ") + errorText(e));
        }
        const qint64 traffic = r.data->traffic.value_or(0);
        CheckinResult done{true, traffic, QString()};
        const QString signedText = formatSignedBytes(done);
        if (lucky) {
            // A lost stake already has its minus from formatSignedBytes, so the plus is added for
            // gains only; a zero shows no amount.
            done.message = traffic == 0
                               ? QStringLiteral("运气签到成功")
                               : QStringLiteral("运气签到成功，") + (traffic > 0 ? QStringLiteral("+") : QString())
                                     + signedText + QStringLiteral(" 流量");
        } else {
            // Unlike the lucky text, this one shows no amount for a negative figure either.
            done.message = traffic < 1 ? QStringLiteral("签到成功")
                                       : QStringLiteral("签到成功，获得 +") + signedText + QStringLiteral(" 流量");
        }
        co_return done;
    } catch (const std::exception &e) {
        // An exception from the request leaves m_checkedDate as it was, so the user can try again
        // the same day.
        appLog(QStringLiteral("[CheckinService] ")
               + (lucky ? QStringLiteral("luckyCheckin") : QStringLiteral("normalCheckin")) + QStringLiteral(" error: ")
               + errorText(e));
        co_return failed((lucky ? QStringLiteral("运气签到失败: ") : QStringLiteral("签到失败: ")) + errorText(e));
    }
}

}  // namespace tamsel
