/*
 * Runs the user-settings page from the user record of UserProvider, the bot name and subscription
 * URL read by loadInfo, and two maps kept per switch, m_busy and m_shown. start fills m_deps, and
 * the tap methods do nothing before that. A switch tap runs through tapSwitch, runSwitch and
 * updateSetting; a successful save fetches the user record again. Coroutines that touch members
 * after a suspension take a Lifetime watch first and check it on resuming.
 */
#include "screens/account/settings/UserSettingsState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/v2board/UserApi.h"
#include "platform/Clipboard.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
#include "screens/account/settings/SettingsPagesContext.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QUrl>
#include <QVariantMap>

namespace tamsel {
namespace {

const QString kLinkHost = QStringLiteral("https://t.me/");
// The trailing space separates the command from the subscription URL in copyBindCommand and from
// the dots in commandChip.
const QString kBindCommand = QStringLiteral("/bind ");

DialogRequest unbindRequest(const S &s)
{
    DialogRequest request;
    request.file = UserSettingsState::kUnbindDialog;
    request.name = QStringLiteral("unbind");
    request.properties = {{QStringLiteral("title"), s.unbindTelegram()},
                          {QStringLiteral("message"), s.unbindTelegramConfirmMessage()}};
    return request;
}

}  // namespace

UserSettingsState::UserSettingsState(QObject *parent) : QObject(parent) {}

UserSettingsState::~UserSettingsState()
{
    // Ended first, so a coroutine that resumes after this sees its watch dead and does not touch
    // the page.
    m_life.end();
    QObject::disconnect(m_userWatch);
}

void UserSettingsState::componentComplete()
{
    // Without an engine or a provided context the page stays unstarted: m_deps is empty, the
    // getters give their defaults and taps are ignored.
    SettingsPagesContext *context = SettingsPagesContext::of(qmlEngine(this));
    if (!context || !context->userSettings)
        return;
    start(*context->userSettings);
}

void UserSettingsState::start(UserSettingsDeps deps)
{
    // A repeated start drops the earlier watch first; otherwise one change of the user would run
    // the handler twice.
    QObject::disconnect(m_userWatch);
    // Built in place because the struct holds references and so cannot be assigned.
    m_deps.emplace(std::move(deps));
    // updateSetting fetches the user while its own field is still busy, so the entry of that field
    // is kept here and runSwitch replaces it afterwards. With both reminders in m_shown and only
    // remind_expire busy, remind_traffic is dropped and follows the record again. erase returns
    // the next iterator, so the loop has no increment of its own.
    m_userWatch = QObject::connect(&m_deps->user, &UserProvider::changed, this, [this] {
        // The record decides again, except for a switch whose request still runs.
        for (auto it = m_shown.begin(); it != m_shown.end();)
            it = isBusy(it.key()) ? std::next(it) : m_shown.erase(it);
        emit changed();
    });
    emit changed();
    runDetached(loadInfo(), QStringLiteral("[UserSettingsScreen] 加载信息失败: "));
}

const S &UserSettingsState::texts() const
{
    return m_deps->texts();
}

QString UserSettingsState::botLink(const QString &botName)
{
    // Encoding turns "/" into "%2F" and "?" into "%3F", so such a name cannot alter the path or
    // add a query. The result is plain ASCII, which makes fromLatin1 lossless.
    return kLinkHost + QString::fromLatin1(QUrl::toPercentEncoding(botName));
}

bool UserSettingsState::isV3boardOrXiao() const
{
    return m_deps && m_deps->config.isV3boardOrXiao();
}

// The position according to the user record; false while there is no record and for an unknown
// field.
bool UserSettingsState::userValue(const QString &field) const
{
    if (!m_deps || !m_deps->user.user())
        return false;
    const User &u = *m_deps->user.user();
    if (field == kRemindExpire)
        return u.remindExpire;
    if (field == kRemindTraffic)
        return u.remindTraffic;
    if (field == kAutoRenewal)
        return u.autoRenewal;
    return false;
}

QStringList UserSettingsState::fields() const
{
    QStringList shown{kRemindExpire, kRemindTraffic};
    // Automatic renewal needs a loaded user with a planId as well as a matching panel type.
    // tapSwitch checks against this same list, so a switch that is not shown cannot be sent.
    if (m_deps && m_deps->user.user() && m_deps->user.user()->planId && isV3boardOrXiao())
        shown.append(kAutoRenewal);
    return shown;
}

bool UserSettingsState::value(const QString &field) const
{
    // An entry in m_shown wins over the record, which is only the default.
    return m_shown.value(field, userValue(field));
}

QVariantList UserSettingsState::rowsList() const
{
    QVariantList rows;
    for (const QString &field : fields())
        rows.append(QVariantMap{{QStringLiteral("field"), field},
                                {QStringLiteral("value"), value(field)},
                                {QStringLiteral("busy"), isBusy(field)}});
    return rows;
}

bool UserSettingsState::isBound() const
{
    if (!m_deps || !m_deps->user.user())
        return false;
    // A missing id counts as 0, so only ids from 1 upwards are bound.
    return m_deps->user.user()->telegramId.value_or(0) >= 1;
}

bool UserSettingsState::telegramShown() const
{
    // A bound account keeps the card even when canBindTelegram says no.
    return m_deps && (m_deps->user.canBindTelegram() || isBound());
}

bool UserSettingsState::unbindButton() const
{
    return telegramShown() && isBound() && isV3boardOrXiao();
}

QString UserSettingsState::botChip() const
{
    // The bot chip and the unbind button exclude each other. commandChip depends on this chip, so
    // a bound account sees "/unbind" only where the button is not offered and the bot name is
    // known.
    if (!telegramShown() || unbindButton() || !m_botName || m_botName->isEmpty())
        return {};
    return u'@' + *m_botName;
}

QString UserSettingsState::commandChip() const
{
    if (botChip().isEmpty())
        return {};
    // The chip shows a placeholder; the clipboard gets the whole command.
    return isBound() ? kUnbindCommand : kBindCommand + QStringLiteral("...");
}

void UserSettingsState::toast(const QString &text)
{
    m_deps->ui.showText(text);
}

QCoro::Task<> UserSettingsState::loadInfo()
{
    const Lifetime::Watch watch = m_life.watch();
    m_loading = true;
    // Clears the loading flag on each way out of the coroutine, including an exception from a
    // request. The watch is checked because the frame may end after the page has gone.
    struct Done {
        UserSettingsState *self;
        Lifetime::Watch watch;
        ~Done()
        {
            if (watch.alive()) {
                self->m_loading = false;
                emit self->changed();
            }
        }
    } done{this, watch};
    UserApi &api = m_deps->userApi;
    const ApiResult<Json> bot = co_await api.getTelegramBotInfo();
    if (!watch.alive())
        co_return;
    if (bot.success && bot.data) {
        const Json &name = bot.data->is_object() ? bot.data->value("username", Json()) : Json();
        // A successful answer without a string name clears the name; a failed request leaves the
        // old one.
        m_botName = name.is_string() ? std::optional(QString::fromStdString(name.get<std::string>())) : std::nullopt;
        // Announced now, so the bot chip need not wait for the subscription request.
        emit changed();
    }
    const ApiResult<SubscribeInfo> subscription = co_await api.getSubscribeInfo();
    if (!watch.alive())
        co_return;
    if (subscription.success && subscription.data) {
        m_subscribeUrl = subscription.data->subscribeUrl;
        emit changed();
    }
}

// Gives back `wanted` when the panel accepted the change and its opposite otherwise, so a failed
// tap returns the switch to where it was. Turning remind_expire on sends {"remind_expire": 1}; a
// refusal yields false. The field is taken by value because the coroutine may outlive the caller's
// string.
QCoro::Task<bool> UserSettingsState::updateSetting(QString field, bool wanted)
{
    const Lifetime::Watch watch = m_life.watch();
    Json body = Json::object();
    if (field == kRemindExpire || field == kRemindTraffic || field == kAutoRenewal)
        body[field.toStdString()] = wanted ? 1 : 0;
    try {
        const ApiResult<bool> result = co_await m_deps->userApi.updateSettings(std::move(body));
        if (!watch.alive())
            co_return !wanted;
        if (result.success) {
            // Awaited before the toast and before runSwitch clears the busy mark, so the switch
            // stays busy until the record has been fetched.
            co_await m_deps->user.fetchUserInfo();
            if (watch.alive())
                toast(texts().settingsUpdated());
            co_return wanted;
        }
        // The panel's own message is preferred; the general text stands in when it is missing or
        // empty.
        toast(result.message && !result.message->isEmpty() ? *result.message : texts().saveFailed());
        co_return !wanted;
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[UserSettingsScreen] 保存设置失败: ") + QString::fromUtf8(error.what()));
    }
    // Reached only through the catch, since each path inside the try returns.
    if (watch.alive())
        toast(texts().operationFailedPleaseRetry());
    co_return !wanted;
}

QCoro::Task<> UserSettingsState::runSwitch(QString field)
{
    const bool current = value(field);
    appLog(QStringLiteral("[UserSettings] Switch tapped, current: ") + QString::fromLatin1(current ? "true" : "false"));
    if (isBusy(field))
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // Marked before the first suspension: a second tap on this switch then stops at the check
    // above, and the user watch keeps its entry.
    m_busy[field] = true;
    emit changed();
    const bool shown = co_await updateSetting(field, !current);
    if (!watch.alive())
        co_return;
    // The busy mark and the shown position change together before one signal, so the view does not
    // see the switch idle with a stale position. After a failure the entry simply holds the old
    // position.
    m_busy.remove(field);
    m_shown[field] = shown;
    emit changed();
}

void UserSettingsState::copyBindCommand()
{
    // The URL is unset until the second request of loadInfo has succeeded.
    if (!m_subscribeUrl || m_subscribeUrl->isEmpty()) {
        toast(texts().userInfoUnavailable());
        return;
    }
    m_deps->clipboard.setText(kBindCommand + *m_subscribeUrl);
    toast(texts().copied());
}

void UserSettingsState::copyUnbindCommand()
{
    m_deps->clipboard.setText(kUnbindCommand);
    toast(texts().copied());
}

QCoro::Task<> UserSettingsState::openBot()
{
    if (!m_botName || m_botName->isEmpty()) {
        toast(texts().userInfoUnavailable());
        co_return;
    }
    const QString link = botLink(*m_botName);
    bool opened = true;
    try {
        if (m_deps->launcher.canOpen(link))
            opened = m_deps->launcher.open(link);
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[UserSettingsScreen] 打开机器人失败: ") + QString::fromUtf8(error.what()));
        opened = false;
    }
    // A tap that leads nowhere is told so.
    if (!opened)
        toast(texts().operationFailedPleaseRetry());
    co_return;
}

QCoro::Task<> UserSettingsState::unbindTelegram()
{
    const Lifetime::Watch watch = m_life.watch();
    const S &s = texts();
    const QVariant answer = co_await m_deps->ui.showDialog(unbindRequest(s));
    // Only a real boolean true goes on. The type check matters because toBool alone would also
    // accept a string such as "true".
    if (!watch.alive() || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    try {
        const ApiResult<bool> result = co_await m_deps->userApi.unbindTelegram();
        if (!watch.alive())
            co_return;
        if (result.success) {
            // No member is set here: isBound reads the user record, so the card follows what this
            // fetch brings.
            co_await m_deps->user.fetchUserInfo();
            if (watch.alive())
                toast(texts().telegramUnbound());
            co_return;
        }
        toast(result.message && !result.message->isEmpty() ? *result.message : texts().unbindFailed());
        co_return;
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[UserSettingsScreen] 解绑失败: ") + QString::fromUtf8(error.what()));
    }
    if (watch.alive())
        toast(texts().operationFailedPleaseRetry());
}

void UserSettingsState::tapSwitch(const QString &field)
{
    if (m_deps && fields().contains(field))
        runDetached(runSwitch(field), QStringLiteral("[UserSettingsScreen] 保存设置失败: "));
}

void UserSettingsState::tapOpenBot()
{
    if (m_deps)
        runDetached(openBot(), QStringLiteral("[UserSettingsScreen] 打开机器人失败: "));
}

void UserSettingsState::tapCopyCommand()
{
    if (!m_deps)
        return;
    // The same choice as in commandChip, so the command copied is of the kind the chip shows.
    if (isBound())
        copyUnbindCommand();
    else
        copyBindCommand();
}

void UserSettingsState::tapUnbind()
{
    if (m_deps)
        runDetached(unbindTelegram(), QStringLiteral("[UserSettingsScreen] 解绑失败: "));
}

Json UserSettingsState::toJson() const
{
    // An unset value prints as null, while one that is set but empty prints as "".
    const auto text = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); };
    Json rows = Json::array();
    for (const QString &field : fields())
        rows.push_back(Json{{"field", field.toStdString()}, {"value", value(field)}, {"busy", isBusy(field)}});
    Json telegram = nullptr;
    if (telegramShown()) {
        const QString bot = botChip();
        const QString command = commandChip();
        telegram = Json{{"bound", isBound()},
                        {"unbind", unbindButton()},
                        {"bot", bot.isEmpty() ? Json(nullptr) : Json(bot.toStdString())},
                        {"command", command.isEmpty() ? Json(nullptr) : Json(command.toStdString())}};
    }
    return Json{
        {"botName", text(m_botName)}, {"subscribeUrl", text(m_subscribeUrl)}, {"rows", rows}, {"telegram", telegram}};
}

}  // namespace tamsel
