/*
 * Builds the entries of the page from the feature switches, builds them anew when the theme or
 * user provider signals a change, and turns a tapped row name into a dialog, a page or a detached
 * coroutine. Until start has stored the services pointer, taps, rebuilds and flows return at once.
 * Each coroutine copies that pointer and takes a watch on m_life before it first suspends. After a
 * suspension it touches this object only while the watch is alive, because the page can be
 * destroyed while a dialog or request is pending.
 */
#include "screens/account/options/MoreOptionsState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/NetworkPeers.h"
#include "platform/WebCookies.h"
#include "screens/UserProvider.h"
#include "screens/account/GiftCardDescription.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "theme/ThemeProvider.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Log.h"

namespace tamsel {
namespace {

// Row names that lead straight to a route. The first string must equal a name made in rowsFor; a
// row with neither an entry here nor a branch in tapRow does nothing when tapped.
const QString kRouteOf[][2] = {
    {QStringLiteral("tickets"), QStringLiteral("/tickets")},
    {QStringLiteral("community"), QStringLiteral("/contact-links")},
    {QStringLiteral("settings"), QStringLiteral("/settings")},
    {QStringLiteral("about"), QStringLiteral("/about")},
    {QStringLiteral("changePassword"), QStringLiteral("/change-password")},
};

// Leaves the success message half a second before clearCache replaces the pages.
constexpr Millis kPauseBeforeRestart{500};

}  // namespace

// The role names must match the keys that rebuild puts into each map. The model is a child of this
// object, which frees it, and the pointer never changes, as the CONSTANT property requires.
MoreOptionsState::MoreOptionsState(QObject *parent)
    : QObject(parent), m_rows(new RowListModel({"name", "title", "subtitle", "icon", "destructive"}, this))
{}

// The lifetime ends first, so a coroutine resumed from here on finds its watch dead. If start
// never ran, the connections are empty and disconnecting them does nothing.
MoreOptionsState::~MoreOptionsState()
{
    m_life.end();
    QObject::disconnect(m_themeWatch);
    QObject::disconnect(m_userWatch);
}

// Without a provided context the page stays unstarted and its model empty.
void MoreOptionsState::componentComplete()
{
    if (OptionsScreenContext *context = OptionsScreenContext::of(qmlEngine(this)))
        start(*context);
}

// A second call is ignored, otherwise every signal would be connected twice. Only the address of
// the services is kept, so the context must outlive this object.
void MoreOptionsState::start(OptionsScreenContext &context)
{
    if (m_services)
        return;
    m_services = &context.services;
    // A reloaded configuration reaches the page through the theme it brings.
    m_themeWatch = QObject::connect(&m_services->theme, &ThemeProvider::changed, this, [this] { rebuild(); });
    m_userWatch = QObject::connect(&m_services->user, &UserProvider::changed, this, [this] { rebuild(); });
    // The first fill; the connections above report only later changes.
    rebuild();
}

// With 2 communities and 0 websites the result is the community text alone, without a separator.
// Two zeros give an empty string, but rowsFor makes no row in that case.
QString MoreOptionsState::communitySubtitle(const S &s, qsizetype communities, qsizetype websites)
{
    QStringList parts;
    if (communities > 0)
        parts << s.communityCount(communities);
    if (websites > 0)
        parts << s.websiteCount(websites);
    return parts.join(QStringLiteral("、"));
}

// The order of the appends is the order on the page. Settings, about and clearCache depend on no
// switch, so the list is never empty. The names are untranslated keys for tapRow; only title and
// subtitle come from the texts.
QList<MoreOptionsState::Row> MoreOptionsState::rowsFor(const S &s, const AppConfigService &config,
                                                       bool allowCustomization)
{
    QList<Row> rows;
    if (config.isFeatureEnabled(PanelFeature::giftcard))
        rows.append({QStringLiteral("giftCard"), s.giftCard(), giftCardDescription(s, config.panelType()),
                     QStringLiteral("shopping")});
    if (config.isFeatureEnabled(PanelFeature::deposit))
        rows.append(
            {QStringLiteral("deposit"), s.depositTitle(), s.topUpBalanceToPurchasePlans(), QStringLiteral("trendUp")});
    if (config.isFeatureEnabled(PanelFeature::ticket))
        rows.append({QStringLiteral("tickets"), s.myTickets(), s.viewAndSubmitTickets(), QStringLiteral("support")});
    const qsizetype communities = config.communityLinks().size();
    const qsizetype websites = config.menuWebsites().size();
    // One filled list is enough: 0 communities and 3 websites still give the row, with only the
    // website count below the title.
    if (communities > 0 || websites > 0)
        rows.append({QStringLiteral("community"), s.communityAndWebsite(), communitySubtitle(s, communities, websites),
                     QStringLiteral("groups")});
    rows.append(
        {QStringLiteral("settings"), s.settings(), s.proxySettingsCustomRoutingRules(), QStringLiteral("network")});
    if (allowCustomization)
        rows.append(
            {QStringLiteral("theme"), s.themeColor(), s.customizeAppThemeColor(), QStringLiteral("themeLight")});
    if (config.isI18nEnabled())
        rows.append(
            {QStringLiteral("language"), s.language(), s.switchAppDisplayLanguage(), QStringLiteral("language")});
    rows.append({QStringLiteral("about"), s.about(), s.versionAndUpdateInfo(), QStringLiteral("info")});
    if (config.isFeatureEnabled(PanelFeature::changePassword))
        rows.append({QStringLiteral("changePassword"), s.changePasswordTitle(), s.changeAccountLoginPassword(),
                     QStringLiteral("lock")});
    rows.append({QStringLiteral("clearCache"), s.clearCache(), s.clearAppCachedData(), QStringLiteral("refresh")});
    // The one row that sets the fifth field; the others keep the default of false.
    if (config.isFeatureEnabled(PanelFeature::deleteAccount))
        rows.append({QStringLiteral("deleteAccount"), s.deleteAccountTitle(), s.permanentlyDeleteAccountAndData(),
                     QStringLiteral("warning"), true});
    return rows;
}

// Replaces all rows instead of patching single ones, since a switch can add or remove a row
// anywhere in the list. The texts are fetched on each run, so the strings are those valid at that
// moment.
void MoreOptionsState::rebuild()
{
    if (!m_services)
        return;
    QList<QVariantMap> rows;
    for (const Row &row : rowsFor(m_services->texts(), m_services->config, m_services->theme.allowCustomization()))
        rows.append({{QStringLiteral("name"), row.name},
                     {QStringLiteral("title"), row.title},
                     {QStringLiteral("subtitle"), row.subtitle},
                     {QStringLiteral("icon"), row.icon},
                     {QStringLiteral("destructive"), row.destructive}});
    m_rows->setRows(std::move(rows));
}

QString MoreOptionsState::phrase() const
{
    return m_services ? m_services->texts().confirmAccountDeletionStatement() : QString();
}

// Branches here are the rows that need more than a plain route: a page whose answer matters, a
// dialog, or a flow with confirmation. The others are looked up in kRouteOf, and an unknown name
// is ignored.
void MoreOptionsState::tapRow(const QString &name)
{
    if (!m_services)
        return;
    if (name == QLatin1String("giftCard")) {
        runDetached(openAndReload(kGiftCardRoute), QStringLiteral("[MoreOptions] 打开礼品卡失败: "));
    } else if (name == QLatin1String("deposit")) {
        runDetached(openAndReload(kDepositRoute), QStringLiteral("[MoreOptions] 打开充值失败: "));
    } else if (name == QLatin1String("theme")) {
        m_services->ui.openDialog({QStringLiteral("ThemeSettingsSheet.qml"), QStringLiteral("themeSettingsSheet")});
    } else if (name == QLatin1String("language")) {
        m_services->navigator.pushPage(QStringLiteral("LanguageScreen.qml"));
    } else if (name == QLatin1String("clearCache")) {
        runDetached(clearCache(), QStringLiteral("[MoreOptions] 清除缓存失败: "));
    } else if (name == QLatin1String("deleteAccount")) {
        runDetached(deleteAccount(), QStringLiteral("[MoreOptions] 注销账户失败: "));
    } else {
        for (const auto &entry : kRouteOf) {
            if (entry[0] == name) {
                m_services->navigator.pushRoute(entry[1]);
                return;
            }
        }
    }
}

// Opens a page and fetches the user information again if that page answers true. The route is
// taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<> MoreOptionsState::openAndReload(QString route)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    QCoro::Task<QVariant> page = s->navigator.push(std::move(route));
    const QVariant result = co_await std::move(page);
    if (!watch.alive())
        co_return;
    // The type is tested first because toBool also converts other values, such as the number 1. A
    // page closed without an answer therefore causes no fetch.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        runDetached(s->user.fetchUserInfo(), QStringLiteral("[MoreOptions] 刷新用户信息失败: "));
}

// Asks, clears the cookies, reloads the configuration and goes to the root route. The two cleaning
// steps have separate catch blocks, so an exception in one is logged and the next still runs.
QCoro::Task<> MoreOptionsState::clearCache()
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    DialogRequest question = UiHost::confirmDialog({QStringLiteral("moreOptions.clearCache"),
                                                    {},
                                                    s->texts().clearCache(),
                                                    s->texts().clearCacheRestartNotice(),
                                                    s->texts().confirmClear()});
    question.properties.insert(QStringLiteral("confirmColor"), QStringLiteral("#FF9800"));
    const QVariant answer = co_await s->ui.showDialog(std::move(question));
    // A dismissed dialog carries no bool true and ends the flow before anything is cleared.
    if (!watch.alive() || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    LoadingToast toast = s->ui.showLoading(s->texts().clearing());
    try {
        co_await s->cookies.clearAll();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[MoreOptionsScreen] 清除 Cookie 失败: ") + QString::fromUtf8(e.what()));
    }
    // Runs even if the page was closed while the cookies were being cleared, since the user has
    // already confirmed. It needs only s, which belongs to the context and not to the page.
    try {
        co_await s->reloadConfig();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[MoreOptions] 清除缓存失败: ") + QString::fromUtf8(e.what()));
    }
    // Dismissed before the liveness check, so the loading toast also goes away when the page is
    // already gone.
    toast.dismiss();
    if (!watch.alive())
        co_return;
    s->ui.showSuccess(s->texts().cacheCleared());
    co_await s->clock.sleep(kPauseBeforeRestart);
    // Checked again because the page can disappear during the pause; navigation must then be left
    // alone.
    if (watch.alive())
        s->navigator.replaceAll(QStringLiteral("/"));
}

// Two confirmations must both answer true before the account is deleted. Only after a successful
// deletion does the flow log out and move to the login route.
QCoro::Task<> MoreOptionsState::deleteAccount()
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // Named: g++ 12 mishandles a temporary made inside co_await.
    ConfirmRequest warning{QStringLiteral("moreOptions.deleteFirst"),
                           {},
                           s->texts().deleteAccountTitle(),
                           s->texts().deleteAccountWarning(),
                           s->texts().confirmDelete(),
                           {},
                           true,
                           true};
    const std::optional<bool> first = co_await s->ui.confirm(std::move(warning));
    // The comparison with true rejects both an empty optional and an explicit false.
    if (!watch.alive() || first != true)
        co_return;
    // This reference is used only up to the next suspension; the failure text further down fetches
    // the texts again.
    const S &texts = s->texts();
    DialogRequest last{QStringLiteral("DeleteAccountDialog.qml"),
                       kDeleteSecondDialog,
                       {{QStringLiteral("title"), texts.finalConfirmation()},
                        {QStringLiteral("instruction"), texts.enterTextToConfirmDeletion()},
                        {QStringLiteral("phrase"), texts.confirmAccountDeletionStatement()},
                        {QStringLiteral("hint"), texts.enterTextAbove()}},
                       false};
    const QVariant second = co_await s->ui.showDialog(std::move(last));
    if (!watch.alive() || second.typeId() != QMetaType::Bool || !second.toBool())
        co_return;
    const bool deleted = co_await s->user.deleteAccount();
    if (!watch.alive())
        co_return;
    // The service's own message wins if it is present and not empty; otherwise the general failure
    // text is shown. The user stays logged in and on this page.
    if (!deleted) {
        const std::optional<QString> &reason = s->user.errorMessage();
        s->ui.showText(reason && !reason->isEmpty() ? *reason : s->texts().accountDeletionFailed());
        co_return;
    }
    // Logout comes before navigation, so the login route opens after the session has ended. If the
    // page vanishes meanwhile, the logout still completes but no route is replaced.
    co_await s->auth.logout();
    if (watch.alive())
        s->navigator.replaceAll(QStringLiteral("/login"));
}

// Reads the rows back from the model, so the output is what the page last received; icons are left
// out. Before start it gives an empty array and an empty phrase.
Json MoreOptionsState::toJson() const
{
    Json rows = Json::array();
    for (const QVariantMap &row : m_rows->rows())
        rows.push_back({{"name", row.value(QStringLiteral("name")).toString().toStdString()},
                        {"title", row.value(QStringLiteral("title")).toString().toStdString()},
                        {"subtitle", row.value(QStringLiteral("subtitle")).toString().toStdString()},
                        {"destructive", row.value(QStringLiteral("destructive")).toBool()}});
    Json j = Json::object();
    j["rows"] = std::move(rows);
    j["phrase"] = phrase().toStdString();
    return j;
}

}  // namespace tamsel
