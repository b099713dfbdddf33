/*
 * Drives the check-in page on top of UserProvider, which makes the calls and answers for the day's
 * flag and the user. start() supplies the dependencies; until then the check-in actions do nothing
 * and the getters that need them report false or zero. Each check-in runs as a detached coroutine:
 * it sets its busy flag, awaits the provider, then leaves either a message for the banner or,
 * after a lucky win, a wheel built from the result. The provider's change signal is relayed as
 * this object's own, so bindings read the outside state again.
 */
#include "screens/account/checkin/CheckinState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/v2board/CheckinResult.h"
#include "net/v2board/PanelJson.h"
#include "screens/UserProvider.h"
#include "screens/account/checkin/LuckyWheelState.h"
#include "screens/main/MainScreenContext.h"
#include "shell/Navigator.h"
#include "util/Async.h"
#include "util/Log.h"

#include <algorithm>

namespace tamsel {
namespace {

// Slot of the unit in the two-part switch, which highlightX() multiplies by kUnitWidth: GB sits at
// 0, MB at 48.
int unitIndex(const QString &unit)
{
    return unit == QLatin1String("MB") ? 1 : 0;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A check-in call that never throws: a failure is logged and reported in `failed`.
QCoro::Task<std::optional<CheckinResult>> guarded(QCoro::Task<std::optional<CheckinResult>> call, QString name,
                                                  bool *failed)
{
    try {
        co_return co_await std::move(call);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[CheckinScreen] ") + name + QStringLiteral(" 异常: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        appLog(QStringLiteral("[CheckinScreen] ") + name + QStringLiteral(" 异常"));
    }
    *failed = true;
    // The return type also allows an empty result without an exception, so only the flag tells the
    // caller which of the two happened.
    co_return std::nullopt;
}

}  // namespace

CheckinState::CheckinState(QObject *parent) : QObject(parent) {}

CheckinState::~CheckinState()
{
    // Ending the lifetime first makes a check-in still awaiting its reply see a dead watch and
    // return without touching members. The wheel is deleted here because ~QObject would delete
    // this child only after members such as m_random, which it was built with, are gone.
    m_life.end();
    QObject::disconnect(m_userWatch);
    m_unitTimer.reset();
    delete m_wheel;
}

void CheckinState::componentComplete()
{
    MainScreenContext *context = MainScreenContext::of(qmlEngine(this));
    if (!context)
        return;
    MainScreenContext::Services &s = context->services;
    Navigator *navigator = &s.navigator;
    start(CheckinDeps{s.user, s.config, s.clock, s.texts, [navigator] { navigator->pop(); }});
}

void CheckinState::start(CheckinDeps deps, std::optional<quint64> seed)
{
    // A second start() would otherwise leave the old connection in place and relay changes twice.
    QObject::disconnect(m_userWatch);
    // CheckinDeps has reference members and cannot be assigned, so the value is constructed anew
    // in place.
    m_deps.emplace(std::move(deps));
    m_random = seed ? std::make_unique<WheelRandom>(*seed) : std::make_unique<WheelRandom>();
    m_userWatch = QObject::connect(&m_deps->user, &UserProvider::changed, this, &CheckinState::changed);
    emit changed();
}

const S &CheckinState::texts() const
{
    // Needs m_deps to be set; the coroutines check that before they ask for a text.
    return m_deps->texts();
}

bool CheckinState::checkedInToday() const
{
    return m_deps && m_deps->user.hasCheckedInToday();
}

bool CheckinState::doneBanner() const
{
    // A message from this page's own check-in takes the place of the done banner, so the two never
    // show together.
    return checkedInToday() && !m_resultMessage && !m_normalBusy && !m_luckyBusy;
}

bool CheckinState::luckyTip() const
{
    return !checkedInToday() && luckyCard();
}

bool CheckinState::luckyCard() const
{
    return m_deps && m_deps->config.isFeatureEnabled(PanelFeature::luckyCheckin);
}

bool CheckinState::metronPanel() const
{
    return m_deps && m_deps->config.isSSPanelMetron();
}

bool CheckinState::controlsEnabled() const
{
    return m_deps && !checkedInToday() && !m_normalBusy && !m_luckyBusy;
}

void CheckinState::setStakeText(const QString &text)
{
    if (text == m_stakeText)
        return;
    m_stakeText = text;
    emit stakeTextChanged();
}

double CheckinState::highlightX() const
{
    static const QEasingCurve curve = LuckyWheelState::easeOut();
    // Interpolates between the two slots: going from GB to MB, an eased progress of 0.5 gives 0 +
    // 48 * 0.5 = 24.
    const double from = unitIndex(m_previousUnit) * kUnitWidth;
    const double to = unitIndex(m_stakeUnit) * kUnitWidth;
    return from + (to - from) * curve.valueForProgress(m_unitProgress);
}

qint64 CheckinState::remainingBytes() const
{
    if (!m_deps || !m_deps->user.user())
        return 0;
    return m_deps->user.user()->remainingTraffic();
}

QString CheckinState::remainingText() const
{
    return formatBytes(remainingBytes());
}

void CheckinState::showFailure(const QString &message)
{
    m_resultMessage = message;
    m_resultSuccess = false;
    emit changed();
}

void CheckinState::normalCheckin()
{
    runDetached(onNormalCheckin(), QStringLiteral("[CheckinScreen] 签到异常: "));
}

void CheckinState::luckyCheckin()
{
    runDetached(onLuckyCheckin(), QStringLiteral("[CheckinScreen] 运气签到异常: "));
}

QCoro::Task<> CheckinState::onNormalCheckin()
{
    // Either busy flag blocks both kinds of check-in. The flag is raised before the first await,
    // so a second press cannot slip in between.
    if (!m_deps || m_normalBusy || m_luckyBusy)
        co_return;
    // Taken before the await and kept in the coroutine frame, so it can still be asked after this
    // object is gone.
    const Lifetime::Watch watch = m_life.watch();
    m_normalBusy = true;
    m_resultMessage.reset();
    m_resultSuccess.reset();
    emit changed();
    appLog(QStringLiteral("[CheckinScreen] 调用 normalCheckin"));
    bool failed = false;
    auto run = guarded(m_deps->user.normalCheckin(), QStringLiteral("normalCheckin"), &failed);
    const std::optional<CheckinResult> result = co_await std::move(run);
    // The page may have been destroyed during the await; from here on members may be used only if
    // it is alive.
    if (!watch.alive())
        co_return;
    m_normalBusy = false;
    if (failed) {
        showFailure(texts().networkErrorPleaseTryAgainLater());
        co_return;
    }
    appLog(QStringLiteral("[CheckinScreen] normalCheckin 返回: success=")
           + (result ? boolText(result->success) : QStringLiteral("null")) + QStringLiteral(", message=")
           + (result ? result->message : QStringLiteral("null")));
    // Without a result the general failure text stands in and success is false; otherwise the
    // result's own message shows, whether it succeeded or not.
    m_resultMessage = result ? result->message : texts().checkInFailed();
    m_resultSuccess = result && result->success;
    emit changed();
}

QCoro::Task<> CheckinState::onLuckyCheckin()
{
    if (!m_deps || m_normalBusy || m_luckyBusy)
        co_return;
    // Bad input ends here, before the busy flag is set and anything is sent. Blank text gets its
    // own message, apart from text that parses to no amount.
    if (m_stakeText.trimmed().isEmpty()) {
        showFailure(texts().pleaseEnterTrafficValue());
        co_return;
    }
    const std::optional<double> amount = parseStakeAmount(m_stakeText);
    if (!amount) {
        showFailure(texts().enterValidPositiveNumber());
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    const QString unit = m_stakeUnit;
    m_luckyBusy = true;
    m_resultMessage.reset();
    m_resultSuccess.reset();
    emit changed();
    appLog(QStringLiteral("[CheckinScreen] 调用 luckyCheckin: value=") + QString::number(*amount)
           + QStringLiteral(", unit=") + unit);
    bool failed = false;
    auto run = guarded(m_deps->user.luckyCheckin(unit, *amount), QStringLiteral("luckyCheckin"), &failed);
    const std::optional<CheckinResult> result = co_await std::move(run);
    if (!watch.alive())
        co_return;
    m_luckyBusy = false;
    if (failed) {
        showFailure(texts().networkErrorPleaseTryAgainLater());
        co_return;
    }
    appLog(QStringLiteral("[CheckinScreen] luckyCheckin 返回: success=")
           + (result ? boolText(result->success) : QStringLiteral("null")) + QStringLiteral(", traffic=")
           + (result ? optionalText(result->traffic) : QStringLiteral("null")) + QStringLiteral(", message=")
           + (result ? result->message : QStringLiteral("null")));
    // The wheel needs an amount to land on, so a success without traffic also ends in the banner,
    // still marked as successful.
    if (!result || !result->success || !result->traffic) {
        appLog(QStringLiteral("[CheckinScreen] 签到失败或已签到，显示消息: ")
               + (result ? result->message : QStringLiteral("null")));
        m_resultMessage = result ? result->message : texts().luckyCheckInFailed();
        m_resultSuccess = result && result->success;
        emit changed();
        co_return;
    }
    appLog(QStringLiteral("[CheckinScreen] 签到成功，显示转盘"));
    // The segments and the won values must be filled in before the wheel below is constructed from
    // them.
    buildWheelSegments(*result->traffic, *amount);
    m_wonTraffic = result->traffic;
    m_wonMessage = result->message;
    delete m_wheel;
    m_wheel = new LuckyWheelState(m_deps->clock, *m_random, m_segments, m_wonTraffic, m_wonMessage, this);
    // The end only redraws the page: the wheel shows the result itself.
    QObject::connect(m_wheel, &LuckyWheelState::spinEnded, this, &CheckinState::changed);
    m_showWheel = true;
    emit changed();
}

void CheckinState::buildWheelSegments(qint64 wonBytes, double stake)
{
    m_segments = WheelSegments::build(wonBytes, stake, m_stakeUnit, *m_random);
}

void CheckinState::onUnitChanged(const QString &unit)
{
    // Only the exact strings GB and MB are accepted, and choosing the current unit again does not
    // restart the slide.
    if (!m_deps || unit == m_stakeUnit || (unit != QLatin1String("GB") && unit != QLatin1String("MB")))
        return;
    // The old unit has to be saved before it is overwritten, as it marks where the slide begins.
    m_previousUnit = m_stakeUnit;
    m_stakeUnit = unit;
    m_unitProgress = 0;
    m_unitStartMs = m_deps->clock.nowMs();
    if (!m_unitTimer)
        m_unitTimer = m_deps->clock.createTimer();
    m_unitTimer->start(LuckyWheelState::kFrame, true, [this] { onUnitFrame(); });
    emit changed();
    emit highlightChanged();
}

void CheckinState::onUnitFrame()
{
    const double elapsed = double(m_deps->clock.nowMs() - m_unitStartMs);
    // Progress follows the clock and not the number of frames, so late frames do not stretch the
    // slide: 75 ms of 150 gives 0.5, and a frame at 180 ms is capped at 1, which also stops the
    // timer.
    m_unitProgress = std::min(1.0, elapsed / kUnitSlide.count());
    if (m_unitProgress >= 1)
        m_unitTimer->stop();
    emit highlightChanged();
}

void CheckinState::back()
{
    if (!m_showWheel) {
        if (m_deps && m_deps->close)
            m_deps->close();
        return;
    }
    m_showWheel = false;
    m_resultMessage.reset();
    m_resultSuccess.reset();
    // The pointer is cleared and the change announced first, so bindings let go of the wheel while
    // it still exists. Deletion then waits for the event loop, in case one of the wheel's own
    // handlers is still running.
    LuckyWheelState *wheel = m_wheel;
    m_wheel = nullptr;
    emit changed();
    if (wheel)
        wheel->deleteLater();
}

Json CheckinState::toJson() const
{
    // Works before start() too, since the getters used here cope with missing dependencies. Banner
    // and wheel are null when there is nothing to show.
    Json j = Json::object();
    j["checkedInToday"] = checkedInToday();
    j["normalBusy"] = m_normalBusy;
    j["luckyBusy"] = m_luckyBusy;
    if (m_resultMessage) {
        Json banner = Json::object();
        banner["text"] = m_resultMessage->toStdString();
        banner["success"] = m_resultSuccess.value_or(false);
        j["banner"] = banner;
    } else {
        j["banner"] = nullptr;
    }
    j["doneBanner"] = doneBanner();
    j["luckyTip"] = luckyTip();
    j["luckyCard"] = luckyCard();
    j["normalEnabled"] = controlsEnabled();
    j["luckyEnabled"] = luckyCard() && controlsEnabled();
    j["stakeUnit"] = m_stakeUnit.toStdString();
    j["previousUnit"] = m_previousUnit.toStdString();
    j["highlightX"] = highlightX();
    j["remaining"] = remainingText().toStdString();
    j["showWheel"] = m_showWheel;
    j["wheel"] = m_showWheel && m_wheel ? m_wheel->toJson() : Json(nullptr);
    return j;
}

}  // namespace tamsel
