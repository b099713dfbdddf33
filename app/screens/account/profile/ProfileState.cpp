/*
 * Turns the account services into the strings, flags and rows the profile page binds to, and
 * carries out its taps. start() stores the services and connects to user, theme and unread-count
 * changes. The card getters compute their value on each read, while the menu and the quick links
 * are stored models that must be rebuilt when their inputs change. Longer taps run as detached
 * coroutines, which check m_life before touching members after a wait. The tour depends on order:
 * firstFrameShown() must set m_isTourReady before the check queued by pageVisible() runs.
 */
#include "screens/account/profile/ProfileState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/NetworkPeers.h"
#include "net/v2board/PanelJson.h"
#include "platform/PreferenceStore.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
#include "screens/account/profile/GoToLogin.h"
#include "screens/account/profile/QuickLinkSvgProvider.h"
#include "screens/main/MainState.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "storage/TokenService.h"
#include "support/CustomerService.h"
#include "support/CustomerServiceData.h"
#include "theme/ThemeProvider.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[ProfileScreen] ") + text);
}

QString fromIcu(const icu::UnicodeString &text)
{
    // ICU and Qt both hold UTF-16, so the units are copied as they are. The length is passed
    // because getBuffer() does not promise a terminating null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json textOrNull(const QString &text)
{
    // The getters return an empty string for a value that is not shown; the dump writes that as
    // null.
    return text.isEmpty() ? Json(nullptr) : Json(utf8(text));
}

}  // namespace

ProfileState::ProfileState(QObject *parent) : QObject(parent) {}

ProfileState::~ProfileState()
{
    // Waiting coroutines are told first. The connections are then cut by hand, because QObject's
    // own destructor would cut them only after the members here are gone, and a signal in between
    // would run a lambda on destroyed models.
    m_life.end();
    QObject::disconnect(m_userWatch);
    QObject::disconnect(m_themeWatch);
    QObject::disconnect(m_unreadWatch);
}

void ProfileState::classBegin()
{
    // classBegin() runs before QML sets any property of the object, so this call comes ahead of
    // the first icon source the object hands out.
    if (QQmlEngine *engine = qmlEngine(this))
        QuickLinkSvgProvider::ensureOn(*engine);
}

void ProfileState::componentComplete()
{
    AccountScreenContext *context = AccountScreenContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有账户页面上下文"));
        // m_services stays null, and the getters then answer with empty values, "loading" for the
        // card, or zero.
        return;
    }
    start(*context);
}

void ProfileState::start(AccountScreenContext &context)
{
    // A second call is ignored; without this, each signal would be connected twice and each change
    // handled twice.
    if (m_services)
        return;
    m_services = &context.services;
    // The menu rows and quick links are stored copies, so they are rebuilt before changed() makes
    // QML read the rest.
    m_userWatch = QObject::connect(&m_services->user, &UserProvider::changed, this, [this] {
        rebuildMenu();
        rebuildQuickLinks();
        emit changed();
    });
    // The theme row carries the current mode in its subtitle and icon, so a theme change rebuilds
    // the menu but leaves the quick links alone.
    m_themeWatch = QObject::connect(&m_services->theme, &ThemeProvider::changed, this, [this] {
        rebuildMenu();
        emit changed();
    });
    // unreadCount() reads the service directly, so passing the signal on is enough.
    m_unreadWatch = QObject::connect(&m_services->customerService, &CustomerService::unreadCountChanged, this,
                                     &ProfileState::changed);
    rebuildMenu();
    rebuildQuickLinks();
    runDetached(loadAppVersion(), QStringLiteral("[ProfileScreen] Error: "));
}

void ProfileState::setMainState(MainState *state)
{
    if (m_main == state)
        return;
    m_main = state;
    emit mainStateChanged();
}

// --- pure helpers ---

QString ProfileState::displayName(const User &user)
{
    return CustomerServiceData::nickname(user);
}

QString ProfileState::formatDate(qint64 unixSeconds, const QString &localeCode)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeCode.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Without a pattern generator for the locale the date falls back to ISO form, such as
    // 2023-11-14.
    if (U_FAILURE(status) || !generator)
        return QDateTime::fromSecsSinceEpoch(unixSeconds).date().toString(Qt::ISODate);
    // "yMMMd" is a skeleton, not a pattern: it names the parts wanted, and the generator puts them
    // in the locale's order, for en_US "MMM d, y".
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    // ICU calls do nothing once status holds a failure, so this one check covers both the pattern
    // lookup and the formatter above.
    if (U_FAILURE(status))
        return QDateTime::fromSecsSinceEpoch(unixSeconds).date().toString(Qt::ISODate);
    icu::UnicodeString out;
    // ICU counts time in milliseconds as a double, so 1700000000 seconds becomes 1700000000000.0.
    // The formatter uses the default time zone, so the day can differ from the UTC day.
    format.format(UDate(double(unixSeconds) * 1000.0), out);
    return fromIcu(out);
}

// Rounds to a whole percent without clamping: 0.854 gives "85%" and 1.25 gives "125%". A ratio of
// 0.996 already gives "100%", though warning() still treats it as below the limit.
QString ProfileState::percentText(double ratio)
{
    return QString::number(qRound64(ratio * 100.0)) + u'%';
}

// --- what the cards show ---

QString ProfileState::name() const
{
    if (!m_services)
        return {};
    const UserProvider &provider = m_services->user;
    if (provider.user())
        return displayName(*provider.user());
    const std::optional<QString> &auth = m_services->tokens.authData();
    // No user is loaded, but stored sign-in data together with a network error means the load
    // failed, so the text says that and not that nobody is signed in.
    if (provider.hasNetworkError() && auth && !auth->isEmpty())
        return m_services->texts().failedToLoad();
    return m_services->texts().notLoggedIn();
}

QString ProfileState::subtitle() const
{
    if (!m_services)
        return {};
    const std::optional<User> &user = m_services->user.user();
    if (user && !user->email.isEmpty())
        return user->email;
    return m_services->texts().welcomeToApp();
}

QString ProfileState::checkin() const
{
    if (!m_services || !m_services->config.isFeatureEnabled(PanelFeature::checkin))
        return {};
    return m_services->user.hasCheckedInToday() ? QStringLiteral("done") : QStringLiteral("todo");
}

QString ProfileState::card() const
{
    if (!m_services)
        return QStringLiteral("loading");
    // A loaded user wins over a running load, so a refresh keeps the card on screen and does not
    // switch it back to "loading".
    if (m_services->user.user())
        return QStringLiteral("user");
    return m_services->user.isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
}

QString ProfileState::plan() const
{
    if (!m_services || !m_services->user.user())
        return {};
    return m_services->user.planName().value_or(m_services->texts().noPlan());
}

QString ProfileState::status() const
{
    return m_services && m_services->user.user() ? subscriptionStatusName(m_services->user.subscriptionStatus())
                                                 : QString();
}

QString ProfileState::statusLabel() const
{
    if (!m_services || !m_services->user.user())
        return {};
    const S &s = m_services->texts();
    // No default case, so a compiler can point out a status added later; the return below the
    // switch covers a value outside the enum.
    switch (m_services->user.subscriptionStatus()) {
    case SubscriptionStatus::none:
        return s.noPlan();
    case SubscriptionStatus::expired:
        return s.expiredStatus();
    case SubscriptionStatus::valid:
        return s.validStatus();
    case SubscriptionStatus::trafficExhausted:
        return s.trafficExhaustedTitle();
    }
    return {};
}

double ProfileState::ratio() const
{
    if (!m_services || !m_services->user.user())
        return 0;
    // The bar stops at full: a usage of 1.2 gives 1.0 here, while warning() and buttons() read the
    // unclamped ratio.
    return std::clamp(m_services->user.user()->usageRatio(), 0.0, 1.0);
}

QString ProfileState::used() const
{
    if (!m_services || !m_services->user.user())
        return {};
    return m_services->texts().usedAmount(formatBytes(m_services->user.user()->usedTraffic()));
}

QString ProfileState::remaining() const
{
    if (!m_services || !m_services->user.user())
        return {};
    return m_services->texts().remainingAmount(formatBytes(m_services->user.user()->remainingTraffic()));
}

bool ProfileState::hasResetPrice() const
{
    // Reads m_services without a check, so callers must have tested it. A missing subscription, a
    // missing plan, a missing price and a price of 0 all count as no reset on offer.
    const std::optional<SubscribeInfo> &info = m_services->user.subscribeInfo();
    return info && info->plan && info->plan->resetPrice.value_or(0) > 0;
}

// Below 0.8 there is no warning. From 0.8 up to but not including 1.0 it is orange with the
// percentage, so 0.85 gives "85%". From 1.0 it is red, and the text names the first way out that
// applies: buying a reset, then the shop, then support.
std::optional<ProfileState::Warning> ProfileState::warning() const
{
    if (!m_services || !m_services->user.user())
        return std::nullopt;
    const double r = m_services->user.user()->usageRatio();
    if (r < 0.8)
        return std::nullopt;
    const S &s = m_services->texts();
    if (r < 1.0)
        return Warning{QStringLiteral("orange"), QStringLiteral("percent"), percentText(r)};
    if (hasResetPrice())
        return Warning{QStringLiteral("red"), QStringLiteral("reset"), s.trafficExhaustedPurchaseReset()};
    if (m_services->config.isShopEnabled())
        return Warning{QStringLiteral("red"), QStringLiteral("shop"), s.trafficExhaustedUpgradePlan()};
    return Warning{QStringLiteral("red"), QStringLiteral("other"), s.trafficExhaustedContactSupport()};
}

QString ProfileState::warningLevel() const
{
    // warning() is worked out afresh in each of these three getters, so level, hint and text agree
    // as long as the services do not change between the reads.
    const auto w = warning();
    return w ? w->level : QString();
}

QString ProfileState::warningHint() const
{
    const auto w = warning();
    return w ? w->hint : QString();
}

QString ProfileState::warningText() const
{
    const auto w = warning();
    return w ? w->text : QString();
}

QString ProfileState::expiry() const
{
    if (!m_services || !m_services->user.user())
        return {};
    const User &user = *m_services->user.user();
    const S &s = m_services->texts();
    // A missing expiry and 0 both mean that the plan does not run out. Without the test for 0, the
    // card would show a date around the start of 1970.
    if (!user.expiredAt || *user.expiredAt == 0)
        return s.expiresAt(s.noExpiry());
    const AppLocale locale = m_services->locale();
    // Language and country are joined into an ICU locale name, so "zh" and "CN" become "zh_CN".
    return s.expiresAt(formatDate(*user.expiredAt, locale.language + u'_' + locale.country));
}

QString ProfileState::balance() const
{
    if (!m_services || !m_services->user.user())
        return {};
    return m_services->texts().balanceAmount(m_services->user.user()->balanceText());
}

// Returns the button names that tapButton() receives. With a plan, a ratio of 0.85 and a reset
// price the list is "reset", "renew"; without a plan it is just "buy". With the shop disabled it
// is empty, whatever the plan.
QStringList ProfileState::buttons() const
{
    if (!m_services || !m_services->user.user() || !m_services->config.isShopEnabled())
        return {};
    const User &user = *m_services->user.user();
    QStringList out;
    // The reset is offered from 0.8, the point where the orange warning starts, and not only once
    // the traffic is used up.
    if (user.planId && user.usageRatio() >= 0.8 && hasResetPrice())
        out << QStringLiteral("reset");
    out << (user.planId ? QStringLiteral("renew") : QStringLiteral("buy"));
    return out;
}

bool ProfileState::renewalBanner() const
{
    // Both conditions are needed: the traffic has run out, and the provider says that this user
    // can renew it.
    return m_services && m_services->user.user()
           && m_services->user.subscriptionStatus() == SubscriptionStatus::trafficExhausted
           && m_services->user.canRenewTraffic();
}

bool ProfileState::isLoading() const
{
    return m_services && m_services->user.isLoading();
}

QString ProfileState::versionLine() const
{
    return m_appVersion.isEmpty() ? QString() : QStringLiteral("Tamsel v") + m_appVersion;
}

bool ProfileState::customerServiceShown() const
{
    return m_services && m_services->config.isCustomerServiceConfigured();
}

int ProfileState::unreadCount() const
{
    return m_services ? m_services->customerService.unreadCount() : 0;
}

// Builds the whole list afresh on each call and leaves it to setRows() to drop a list equal to the
// last one, so calling it on each user or theme change does not reset the view needlessly. The
// first field of a row is the key that tapMenuRow() looks up, so the two must be changed together.
void ProfileState::rebuildMenu()
{
    if (!m_services)
        return;
    const S &s = m_services->texts();
    const AppConfigService &config = m_services->config;
    QList<ProfileMenuModel::Row> rows;
    // With no stored mode the theme counts as following the system.
    const auto mode = m_services->theme.themeMode().value_or(ThemeProvider::System);
    const QString themeSubtitle = mode == ThemeProvider::Dark    ? s.currentDarkMode()
                                  : mode == ThemeProvider::Light ? s.currentLightMode()
                                                                 : s.currentFollowSystem();
    const QString themeIcon = mode == ThemeProvider::Dark    ? QStringLiteral("themeDark")
                              : mode == ThemeProvider::Light ? QStringLiteral("themeLight")
                                                             : QStringLiteral("themeSystem");
    rows.append({QStringLiteral("theme"), s.toggleTheme(), themeSubtitle, themeIcon});
    rows.append({QStringLiteral("orders"), s.orderHistory(), s.viewPastOrders(), QStringLiteral("shopping")});
    if (config.isTrafficDetailEnabled())
        rows.append(
            {QStringLiteral("trafficLog"), s.trafficDetails(), s.viewDailyTrafficUsage(), QStringLiteral("info")});
    if (config.isFeatureEnabled(PanelFeature::invite))
        rows.append({QStringLiteral("invite"), s.inviteAndEarn(), s.inviteFriendsAndEarnCommission(),
                     QStringLiteral("person")});
    // The icon is a bell while Telegram can still be bound and a check mark otherwise.
    if (!config.isSSPanelMetron())
        rows.append({QStringLiteral("userSettings"), s.notificationsAndSettings(), userSettingsSubtitle(),
                     m_services->user.canBindTelegram() ? QStringLiteral("bell") : QStringLiteral("check")});
    rows.append({QStringLiteral("moreOptions"), s.moreOptions(), menuFeatureSubtitle(), QStringLiteral("expand")});
    m_menu.setRows(std::move(rows));
}

QString ProfileState::userSettingsSubtitle() const
{
    if (!m_services)
        return {};
    const S &s = m_services->texts();
    const std::optional<User> &user = m_services->user.user();
    // A missing id and 0 both count as not bound, and the subtitle then lists what can be set up
    // instead.
    if (user && user->telegramId.value_or(0) > 0)
        return s.telegramBound();
    QString text = s.emailNotifications();
    if (m_services->user.canBindTelegram())
        text += QStringLiteral("、Telegram");
    return text;
}

QString ProfileState::menuFeatureSubtitle() const
{
    if (!m_services)
        return {};
    const S &s = m_services->texts();
    const AppConfigService &config = m_services->config;
    // The order of these tests is the order of the names in the subtitle, and only the first three
    // can be named when there are more, so moving a test changes which names are seen.
    QStringList names;
    if (config.isFeatureEnabled(PanelFeature::giftcard))
        names << s.giftCard();
    if (config.isFeatureEnabled(PanelFeature::deposit))
        names << s.depositTitle();
    if (config.isFeatureEnabled(PanelFeature::ticket))
        names << s.myTickets();
    if (!config.communityLinks().isEmpty())
        names << s.community();
    if (config.hasMenuWebsites())
        names << s.website();
    // These two are added without a condition, so the list holds at least two names and the
    // subtitle is not empty.
    names << s.settings() << s.about();
    if (config.isFeatureEnabled(PanelFeature::deleteAccount))
        names << s.closeAccount();
    const QString separator = QStringLiteral("、");
    // Up to three names are joined in full. With five, such as gift card, tickets, website,
    // settings and about, the first three are joined and andOthers() wraps them.
    if (names.size() < 4)
        return names.join(separator);
    return s.andOthers(names.mid(0, 3).join(separator));
}

void ProfileState::rebuildQuickLinks()
{
    if (m_services)
        m_quickLinks.setLinks(m_services->config.quickLinks(), m_dark);
}

void ProfileState::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    // The quick-link model takes m_dark as an input, so it is rebuilt with the new value before
    // changed() goes out.
    m_dark = dark;
    rebuildQuickLinks();
    emit changed();
}

QString ProfileState::tourStep() const
{
    // An index of -1 means that no tour is running, and the step is then empty.
    return m_tourIndex >= 0 && m_tourIndex < m_tourSteps.size() ? m_tourSteps.at(m_tourIndex) : QString();
}

bool ProfileState::tourLastStep() const
{
    // The first test matters when there are no steps: the index is -1 and size() - 1 is -1 too, so
    // the comparison alone would call that the last step.
    return m_tourIndex >= 0 && m_tourIndex == m_tourSteps.size() - 1;
}

void ProfileState::nextTourStep()
{
    if (m_tourIndex < 0)
        return;
    // With two steps the index goes 0, 1 and then -1, which ends the tour. m_tourSteps keeps its
    // entries, so the dump can still list them.
    ++m_tourIndex;
    if (m_tourIndex >= m_tourSteps.size())
        m_tourIndex = -1;
    emit changed();
}

void ProfileState::showSnackBar(const QString &text)
{
    // m_snackBar is the text on show now and hideSnackBar() clears it; m_snackBars keeps the
    // earlier texts too, for toJson().
    m_snackBar = text;
    m_snackBars << text;
    emit snackBarShown(text);
    emit changed();
}

void ProfileState::hideSnackBar()
{
    if (m_snackBar.isEmpty())
        return;
    m_snackBar.clear();
    emit changed();
}

void ProfileState::openQuickLink(int row)
{
    if (!m_services || row < 0 || row >= m_quickLinks.count())
        return;
    // A copy, so the name and address stay valid even if the model's list is replaced while the
    // launcher is at work.
    const QuickLink link = m_quickLinks.links().at(row);
    appLog(QStringLiteral("[QuickLink] 点击: ") + link.name);
    appLog(QStringLiteral("[QuickLink] 打开网页: ") + link.url);
    const S &s = m_services->texts();
    UrlLauncher &launcher = m_services->launcher;
    bool opened = false;
    try {
        // The list comes from a remote section: an address of any other kind
        // (a file, a custom handler, one that does not parse) is not handed on.
        opened = launcher.canOpen(link.url) && launcher.open(link.url);
    } catch (...) {
        appLog(QStringLiteral("[QuickLink] 网页打开异常: ") + errorText(std::current_exception()));
        // An exception and a plain refusal end in different texts: this one for a failed launch,
        // the one below for an address that was not opened.
        showSnackBar(s.openLinkFailed());
        return;
    }
    if (!opened)
        showSnackBar(s.cannotOpenThisLink());
}

void ProfileState::openPage(const QString &route, const QString &page)
{
    if (!m_services)
        return;
    // The page name is noted for toJson(); the navigator works with the route alone.
    m_pushed << page;
    m_services->navigator.pushRoute(route);
}

void ProfileState::openCheckin()
{
    openPage(kCheckinRoute, QStringLiteral("CheckinScreen"));
}

void ProfileState::openOrders()
{
    openPage(QStringLiteral("/orders"), QStringLiteral("OrdersScreen"));
}

void ProfileState::openTrafficLog()
{
    openPage(QStringLiteral("/traffic-log"), QStringLiteral("TrafficLogScreen"));
}

void ProfileState::openInvite()
{
    openPage(QStringLiteral("/invite"), QStringLiteral("InviteScreen"));
}

void ProfileState::openUserSettings()
{
    openPage(QStringLiteral("/user-settings"), QStringLiteral("UserSettingsScreen"));
}

void ProfileState::openMoreOptions()
{
    openPage(QStringLiteral("/more-options"), QStringLiteral("MoreOptionsScreen"));
}

// --- actions ---

QCoro::Task<> ProfileState::refresh()
{
    if (!m_services)
        co_return;
    // The links come from the configuration, not from the user, so they are read again at once and
    // do not wait for the fetch.
    rebuildQuickLinks();
    co_await m_services->user.fetchUserInfo();
}

QCoro::Task<> ProfileState::logout()
{
    // The flag is set before the first wait, so a second tap during the sign-out returns here.
    if (!m_services || m_isLoggingOut)
        co_return;
    m_isLoggingOut = true;
    emit changed();
    const Lifetime::Watch alive = m_life.watch();
    // Bound before the wait: afterwards the services can be reached without going through this
    // object, which may be gone by then.
    AccountScreenContext::Services &s = *m_services;
    LoadingToast toast;
    try {
        toast = s.ui.showLoading(s.texts().loggingOut());
        co_await signOut(s.user, s.auth);
        if (alive.alive())
            goToLogin(s.navigator);
    } catch (...) {
        // A failed sign-out still leads to the sign-in page; the error goes to the log.
        log(QStringLiteral("退出登录失败: ") + errorText(std::current_exception()));
        if (alive.alive())
            goToLogin(s.navigator);
    }
    // Stands after the try block and before the check for the page, so the toast is taken down
    // after success, after a failure and when the page is gone.
    toast.dismiss();
    if (!alive.alive())
        co_return;
    m_isLoggingOut = false;
    emit changed();
}

QCoro::Task<> ProfileState::renewTraffic()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    AccountScreenContext::Services &s = *m_services;
    ConfirmRequest request;
    request.name = QStringLiteral("profile.renewalDialog");
    request.title = s.texts().trafficRenewal();
    request.message = s.texts().trafficRenewal() + QStringLiteral("\n\n") + s.texts().confirmRenewal() + u'?';
    request.confirmColor = s.theme.config().delaySlowColor().name();
    auto asked = s.ui.confirm(std::move(request));
    const std::optional<bool> answer = co_await std::move(asked);
    // Comparing the optional with true stops on both an explicit no and a dialog closed without an
    // answer.
    if (!alive.alive() || answer != true)
        co_return;
    LoadingToast toast = s.ui.showLoading(s.texts().renewingTraffic());
    const bool ok = co_await s.user.renewTrafficPeriod();
    // Dismissed before the check below, or the toast would stay up when the page goes away during
    // the renewal.
    toast.dismiss();
    if (!alive.alive())
        co_return;
    if (ok)
        s.ui.showSuccess(s.texts().trafficRenewedSuccessfully());
    else
        s.ui.showText(s.user.errorMessage().value_or(s.texts().trafficRenewalFailed()));
}

// Collects the tour steps not shown before, customer service ahead of quick links, and starts the
// tour at the first one. The body has no wait in it, so it runs to its end in one go.
QCoro::Task<> ProfileState::checkCustomerServiceGuide()
{
    if (!m_services)
        co_return;
    AccountScreenContext::Services &s = *m_services;
    const CustomerServiceConfig cs = s.config.customerServiceConfig();
    const bool any = cs.isConfigured();
    log(QStringLiteral("检查客服引导: showFirstTimeGuide=") + boolText(cs.showFirstTimeGuide)
        + QStringLiteral(", hasAnyService=") + boolText(any));
    QStringList targets;
    // Each flag is stored before its step shows, so an interrupted tour does not come back.
    const auto shownBefore = [&s](const QString &key) {
        try {
            return s.preferences.getBool(key).value_or(false);
        } catch (const PreferenceTypeError &) {
            // A stored value of another type counts as not shown; the step is then added and the
            // key is overwritten with true.
            return false;
        }
    };
    // This step needs both the guide switch and a configured service, while the quick-link step
    // below depends only on there being links.
    if (cs.showFirstTimeGuide && any) {
        const bool shown = shownBefore(kCustomerServiceGuideKey);
        log(QStringLiteral("客服引导已显示过: ") + boolText(shown));
        if (!shown) {
            targets << QStringLiteral("customerService");
            s.preferences.setValue(kCustomerServiceGuideKey, true);
        }
    }
    if (!s.config.quickLinks().isEmpty()) {
        const bool shown = shownBefore(kQuickLinksGuideKey);
        log(QStringLiteral("QuickLinks引导已显示过: ") + boolText(shown));
        if (!shown) {
            targets << QStringLiteral("quickLinks");
            s.preferences.setValue(kQuickLinksGuideKey, true);
        }
    }
    if (targets.isEmpty() || !m_isTourReady)
        co_return;
    log(QStringLiteral("启动 Showcase 引导，共 ") + QString::number(targets.size()) + QStringLiteral(" 个"));
    // Steps and index are set before the signal goes out, so a handler that asks for tourStep()
    // already gets the first step.
    m_tourSteps = targets;
    m_tourIndex = 0;
    emit tourRequested(targets);
    emit changed();
}

QCoro::Task<> ProfileState::loadAppVersion()
{
    // appVersion is a callable that may be unset; the version then stays empty and versionLine()
    // shows nothing.
    if (!m_services || !m_services->appVersion)
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    const QString version = co_await m_services->appVersion();
    if (!alive.alive())
        co_return;
    m_appVersion = version;
    emit changed();
}

QCoro::Task<> ProfileState::openCustomerService()
{
    if (!m_services)
        co_return;
    CustomerService &service = m_services->customerService;
    // Handed over at each opening, so the service works with the user as known now, or with none
    // when nobody is loaded.
    service.setUser(m_services->user.user());
    co_await service.open();
}

QString ProfileState::customerServiceIcon(const QColor &colour) const
{
    // The asset is drawn in white; its strokes and fills take the colour.
    static const QString markup = [] {
        // Read on the first call and kept for later ones. A failed read is kept as well, as an
        // empty string, so the file is not tried again.
        QFile file(QStringLiteral(":/assets/images/icon/svg/customer_service.svg"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    // Without the markup there is nothing to tint, so the image loads the asset directly, in its
    // own white.
    if (markup.isEmpty())
        return QStringLiteral("qrc:/assets/images/icon/svg/customer_service.svg");
    // Works on a copy, so the shared markup stays white and can be tinted again in another colour.
    QString tinted = markup;
    // HexRgb leaves out the alpha, so a half-transparent red becomes "#ff0000". The match ignores
    // case and so covers "#ffffff", but a short "#FFF" would not be replaced.
    tinted.replace(QStringLiteral("#FFFFFF"), colour.name(QColor::HexRgb), Qt::CaseInsensitive);
    return QuickLinkSvgProvider::sourceOf(tinted);
}

void ProfileState::tapRefresh()
{
    // Only the tap is held back while a load runs; refresh() has no such check, so a direct call
    // fetches regardless.
    if (isLoading())
        return;
    runDetached(refresh(), QStringLiteral("[ProfileScreen] Error: "));
}

void ProfileState::tapLogout()
{
    runDetached(logout(), QStringLiteral("[ProfileScreen] Error: "));
}

void ProfileState::tapRenewal()
{
    runDetached(renewTraffic(), QStringLiteral("[ProfileScreen] Error: "));
}

void ProfileState::tapCheckin()
{
    openCheckin();
}

void ProfileState::recordShopCall(const QString &op, std::optional<qint64> planId)
{
    // An entry is added before the main state is called, and a missing plan is written as null.
    Json call = Json::object();
    call["op"] = utf8(op);
    call["planId"] = planId ? Json(*planId) : Json(nullptr);
    m_shopCalls.push_back(std::move(call));
}

// Only "reset" is matched by name. For any other button the user's present plan decides, so a
// "buy" tapped just after a plan arrived opens that plan.
void ProfileState::tapButton(const QString &button)
{
    // Without a main state there is nobody to open the shop, so the tap does nothing and no call
    // is recorded.
    if (!m_services || !m_services->user.user() || !m_main)
        return;
    const User &user = *m_services->user.user();
    if (button == QLatin1String("reset")) {
        recordShopCall(QStringLiteral("resetTraffic"), user.planId);
        m_main->openResetTraffic();
        return;
    }
    if (!user.planId) {
        recordShopCall(QStringLiteral("switchTab"), std::nullopt);
        m_main->switchTab(1);
        return;
    }
    const std::optional<SubscribeInfo> &info = m_services->user.subscribeInfo();
    // A loaded plan is passed on whole; if only its id is known, the main state gets the id.
    if (info && info->plan) {
        recordShopCall(QStringLiteral("openPlan"), info->plan->id);
        // The plan's Json type and Qt's JSON classes do not convert directly, so the plan is
        // written as text and parsed again to get the QVariantMap.
        const QByteArray text = QByteArray::fromStdString(dumpCompact(info->plan->toJson()));
        m_main->openShopForPlan(QJsonDocument::fromJson(text).object().toVariantMap());
        return;
    }
    recordShopCall(QStringLiteral("openPlanById"), user.planId);
    m_main->openShopForPlanId(int(*user.planId));
}

void ProfileState::tapMenuRow(const QString &row)
{
    if (!m_services)
        return;
    // The theme row changes the mode in place and opens no page; its new subtitle and icon come
    // back through ThemeProvider::changed and rebuildMenu().
    if (row == QLatin1String("theme")) {
        m_services->theme.cycleThemeMode();
        return;
    }
    // Pairs each row key from rebuildMenu() with the method that opens its page. A key that is not
    // in the table does nothing, so a new row needs an entry here too.
    const std::pair<QLatin1String, void (ProfileState::*)()> rows[] = {
        {QLatin1String("orders"), &ProfileState::openOrders},
        {QLatin1String("trafficLog"), &ProfileState::openTrafficLog},
        {QLatin1String("invite"), &ProfileState::openInvite},
        {QLatin1String("userSettings"), &ProfileState::openUserSettings},
        {QLatin1String("moreOptions"), &ProfileState::openMoreOptions},
    };
    for (const auto &[name, open] : rows) {
        if (name == row) {
            (this->*open)();
            return;
        }
    }
}

void ProfileState::tapCustomerService()
{
    runDetached(openCustomerService(), QStringLiteral("[ProfileScreen] Error: "));
}

void ProfileState::firstFrameShown()
{
    if (!m_services)
        return;
    // Fetches only when there is neither a user nor a load under way, so opening the page does not
    // repeat a fetch that has already started.
    if (!m_services->user.user() && !m_services->user.isLoading())
        runDetached(m_services->user.fetchUserInfo(), QStringLiteral("[ProfileScreen] fetchUserInfo failed: "));
    // checkCustomerServiceGuide() starts no tour until this is true. It is set without waiting for
    // the user fetch above.
    m_isTourReady = true;
    emit changed();
}

void ProfileState::pageVisible()
{
    log(QStringLiteral("onPageVisible 被调用: _isFirstDisplay=") + boolText(m_isFirstDisplay)
        + QStringLiteral(", _hasCheckedGuide=") + boolText(m_hasCheckedGuide));
    // Both flags are updated during this call, so a later showing of the page does not queue the
    // check again.
    if (m_isFirstDisplay && !m_hasCheckedGuide) {
        m_hasCheckedGuide = true;
        // After the next frame, when the page still exists.
        QTimer::singleShot(
            0, this, [this] { runDetached(checkCustomerServiceGuide(), QStringLiteral("[ProfileScreen] Error: ")); });
    }
    m_isFirstDisplay = false;
}

Json ProfileState::toJson() const
{
    // Filled mostly from the getters that QML reads, so the dump follows what the page shows.
    // ratio is the clamped value, while the warning is derived from the unclamped one.
    Json j = Json::object();
    j["name"] = utf8(name());
    j["subtitle"] = utf8(subtitle());
    j["checkin"] = textOrNull(checkin());
    j["card"] = utf8(card());
    j["plan"] = textOrNull(plan());
    j["status"] = textOrNull(status());
    j["statusLabel"] = textOrNull(statusLabel());
    j["ratio"] = ratio();
    j["used"] = textOrNull(used());
    j["remaining"] = textOrNull(remaining());
    if (const auto w = warning()) {
        Json warn = Json::object();
        warn["level"] = utf8(w->level);
        warn["hint"] = utf8(w->hint);
        warn["text"] = utf8(w->text);
        j["warning"] = std::move(warn);
    } else {
        j["warning"] = nullptr;
    }
    j["expiry"] = textOrNull(expiry());
    j["balance"] = textOrNull(balance());
    Json buttonList = Json::array();
    for (const QString &b : buttons())
        buttonList.push_back(utf8(b));
    j["buttons"] = std::move(buttonList);
    Json menuList = Json::array();
    for (const ProfileMenuModel::Row &r : m_menu.rows())
        menuList.push_back(
            Json::object({{"row", utf8(r.row)}, {"title", utf8(r.title)}, {"subtitle", utf8(r.subtitle)}}));
    j["menu"] = std::move(menuList);
    j["renewalBanner"] = renewalBanner();
    j["isLoggingOut"] = m_isLoggingOut;
    j["versionLine"] = textOrNull(versionLine());
    const auto list = [](const QStringList &texts) {
        Json out = Json::array();
        for (const QString &text : texts)
            out.push_back(utf8(text));
        return out;
    };
    // The steps outlast the tour, so "active" tells a running tour from a finished one, and "step"
    // is null once it has ended.
    j["tour"] = Json::object({{"ready", m_isTourReady},
                              {"active", m_tourIndex >= 0},
                              {"steps", list(m_tourSteps)},
                              {"step", textOrNull(tourStep())}});
    j["customerServiceShown"] = customerServiceShown();
    // Only whether there is something unread is written, not how much.
    j["unreadDot"] = unreadCount() > 0;
    Json links = Json::array();
    for (int i = 0; i < m_quickLinks.count(); ++i) {
        const QuickLink &link = m_quickLinks.links().at(i);
        // The icon is written as its kind alone, without the image data.
        links.push_back(Json::object(
            {{"name", utf8(link.name)}, {"url", utf8(link.url)}, {"icon", utf8(m_quickLinks.iconOf(i).kind)}}));
    }
    j["quickLinks"] = std::move(links);
    j["snackBars"] = list(m_snackBars);
    j["pushed"] = list(m_pushed);
    return j;
}

}  // namespace tamsel
