// How the current record is first obtained, replaced later, and which of the
// sections loaded from elsewhere survive a replacement.

#include "config/AppConfigService.h"
#include "config/ConfigFieldReaders.h"
#include "config/RemoteConfigLoader.h"
#include "crypto/CryptoPrimitives.h"
#include "net/ApiEndpointManager.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QUrl>

namespace tamsel {
namespace {

using Origin = RemoteConfigLoader::Origin;

// Made from the compact JSON text, so it depends on the member order in AppConfig::toJson. It is
// the readable form that silentRefresh writes to the log; the digest below makes the decision
// there.
QString fingerprintOf(const AppConfig &config)
{
    return RemoteConfigLoader::configFingerprint(dumpCompactText(config.toJson()));
}

// SHA-256 over the UTF-8 bytes of the same compact text. Two records with equal text count as the
// same configuration, even if they differ in a part that toJson leaves out.
QByteArray digestOf(const AppConfig &config)
{
    return crypto::sha256(dumpCompactText(config.toJson()).toUtf8());
}

// A location beats the shipped asset, which beats the built-in default.
int originRank(Origin origin)
{
    // Only the order of the numbers matters, since keepsCurrentOver compares two of them. Without
    // an origin the rank is 0, below the built-in default, so a record of no known origin can be
    // replaced by one of any rank.
    switch (origin) {
    case Origin::location:
        return 3;
    case Origin::asset:
        return 2;
    case Origin::builtInDefault:
        return 1;
    case Origin::none:
        break;
    }
    return 0;
}

// The built-in default's placeholder in any of its forms (with or without a
// path or trailing "/", or the bare origin used when no URL is configured).
bool isPlaceholder(const QString &url)
{
    // Compares hosts only, so port, path and scheme play no part. An address without a scheme has
    // an empty host in QUrl and is therefore not recognised as the placeholder.
    return QUrl(url).host() == QUrl(AppConfig::placeholderApiUrl()).host();
}

// Only for the log line of loadRemoteUpdateInfo, which names the platforms and leaves out their
// download addresses.
QStringList platformsOf(const UpdateInfo &info)
{
    QStringList platforms;
    for (const auto &[platform, url] : info.downloads)
        platforms << platform;
    return platforms;
}

}  // namespace

// Copies what the loader remembers about its latest load. It has to run after loadConfig returns
// and before another load starts, or the values would belong to a different reading. Callers run
// it even if they then keep the current record, so m_raw may be newer than m_config; the quick
// links are read from m_raw.
void AppConfigService::syncFromLoader()
{
    const RemoteConfigLoader &loader = m_peers->loader;
    m_raw = loader.rawMap();
    m_failedFields = loader.failedSectionKeys();
    m_failedCount = loader.failedCount();
}

// Strictly lower rank is needed to keep the current record. With a record from a location (3), an
// asset (2) is turned away; a second load from a location (3) replaces it. With no record at all
// the answer is false, so the first load is taken whatever its origin.
bool AppConfigService::keepsCurrentOver(Origin newOrigin) const
{
    // A reload that could not reach any location must not throw away a record
    // that came from one: the asset or the default only stands in for it.
    const bool keep = m_config && originRank(newOrigin) < originRank(m_origin);
    if (keep)
        appLog(QStringLiteral("[AppConfigService] ↪️ Remote config unreachable, keeping the current one"));
    return keep;
}

// Hashes the record exactly as it is adopted. Both values are set before adopt, because adopt
// takes over the pointer and then emits configChanged, and a listener should find hashes that fit
// the new record.
void AppConfigService::adoptLoaded(AppConfig config, Origin origin)
{
    auto record = std::make_shared<const AppConfig>(std::move(config));
    m_fingerprint = fingerprintOf(*record);
    m_contentDigest = digestOf(*record);
    adopt(std::move(record), origin);
}

bool AppConfigService::isStandInRecord() const
{
    if (m_origin == Origin::builtInDefault)
        return true;
    return m_origin == Origin::asset && !m_peers->loader.settings().locations.isEmpty();
}

// Swaps the pointer and leaves the old record to whoever still holds it. A reference or pointer
// taken from m_config before this call may dangle afterwards, which is why the loaders copy
// addresses and sections before they wait. Directly connected slots run inside the emit, so both
// members are set first.
void AppConfigService::adopt(std::shared_ptr<const AppConfig> config, Origin origin)
{
    m_config = std::move(config);
    m_origin = origin;
    emit configChanged();
}

// Gets a first record, settles on an API address, then starts the background work. Whether the
// load succeeds or the default steps in, the function ends with m_initialized set and the refresh
// and section loads started. Without peers there is nothing to load from, so it takes the default
// and starts none of that work.
QCoro::Task<> AppConfigService::init()
{
    if (m_initialized) {
        appLog(QStringLiteral("[AppConfigService] Already initialized, skipping..."));
        co_return;
    }
    if (!m_peers) {
        appLog(QStringLiteral("[AppConfigService] Failed to load config: nothing to load it with"));
        appLog(QStringLiteral("[AppConfigService] Using default config..."));
        m_config = AppConfig::builtInDefault();
        m_initialized = true;
        emit configChanged();
        co_return;
    }
    // The service may be destroyed while this coroutine is suspended. After a wait, alive is asked
    // before any member is used; a new co_await in this file needs the same check if members are
    // used after it.
    const auto alive = m_life.watch();
    try {
        appLog(QStringLiteral("[AppConfigService] 🔐 Loading config from encrypted local file..."));
        AppConfig loaded = co_await m_peers->loader.loadConfig();
        if (!alive.alive())
            co_return;
        // Before adoptLoaded, so that listeners to configChanged find the raw JSON and the failed
        // keys of the same load.
        syncFromLoader();
        adoptLoaded(std::move(loaded), m_peers->loader.lastOrigin());
        appLog(QStringLiteral("[AppConfigService] ✅ Config loaded from local encrypted file"));

        // Comes before an address is chosen, so login data of a former panel is gone before the
        // endpoints of the new one are probed.
        co_await checkPanelUrlChange();
        if (!alive.alive())
            co_return;

        const std::optional<QString> cached = co_await m_peers->endpoints.loadCachedApi(m_config->apiSettings().urls);
        if (!alive.alive())
            co_return;
        // A cached address is selected without probing, which keeps the start short. Only when
        // there is none are the endpoints tested, and that test may reload the configuration
        // through failoverRefresh.
        if (cached) {
            m_peers->endpoints.selectUrl(*cached);
            appLog(QStringLiteral("[AppConfigService] ✅ Using cached API: ") + *cached);
        } else {
            co_await testApiEndpoints(true);
            if (!alive.alive())
                co_return;
        }
    } catch (const std::exception &e) {
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[AppConfigService] Failed to load config: ") + errorText(e));
        appLog(QStringLiteral("[AppConfigService] Using default config..."));
        adopt(AppConfig::builtInDefault(), Origin::builtInDefault);
    }
    m_initialized = true;

    // The refresh waits for a later turn of the event loop before it loads, so the section loads
    // below are started on the record adopted above, and init has returned by then.
    startSilentRefresh();
    startSectionLoads();
}

// Shared by init and refresh. Most loads only schedule their work for a later turn; inline quick
// links and campus mappings are handled at once.
void AppConfigService::startSectionLoads()
{
    loadRemoteSSPanelConfig();
    loadRemoteThemeConfig();
    // A fresh gate for this round, set before loadRemoteUpdateInfo is called, because a QCoro task
    // starts running at the call and takes its copy of the pointer right away. An earlier load
    // still under way holds the earlier gate and opens that one.
    m_updateInfoReady = std::make_shared<OneShotGate>(m_peers->clock);
    runDetached(loadRemoteUpdateInfo(), QStringLiteral("[UpdateInfo] ❌ 远程配置加载失败: "));
    loadCampusNetwork();
    loadQuickLinks();
}

// Logs the user out when the first configured API address differs from the one stored at the last
// check. On a first run nothing is stored, so the address is only written down. The comparison is
// of the whole text: a changed path or scheme on the same host also counts as another panel.
QCoro::Task<> AppConfigService::checkPanelUrlChange()
{
    if (!m_config || !m_peers)
        co_return;
    // A copy, since the record may be replaced while storage is being read.
    const QString url = ApiEndpointManager::firstConfiguredApiUrl(m_config->apiSettings());
    // The built-in default's placeholder, or the asset standing in for an
    // unreachable remote, says nothing about which panel the user chose.
    if (isStandInRecord() || url.isEmpty() || isPlaceholder(url))
        co_return;
    const auto alive = m_life.watch();
    SecureStorage &storage = m_peers->storage;
    const std::optional<QString> stored = co_await storage.read(kLastPanelUrlKey);
    if (!alive.alive())
        co_return;
    if (stored && *stored != url) {
        appLog(QStringLiteral("[AppConfigService] ⚠️ Panel URL changed: ") + *stored + QStringLiteral(" → ") + url);
        appLog(QStringLiteral("[AppConfigService] 🔄 Clearing login credentials..."));
        if (m_peers->clearCredentials)
            co_await m_peers->clearCredentials();
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[AppConfigService] ✅ Login credentials cleared"));
    }
    // Written only after the credentials were cleared. If clearing throws, the former address
    // stays in storage and the next check finds the same difference and clears again.
    co_await storage.write(kLastPanelUrlKey, url);
}

// Probes the addresses of the current record. With allowFailover the endpoint manager also gets a
// callback that reloads the configuration; without it the callback is empty. failoverRefresh
// passes false, which stops the two functions from calling each other without end.
QCoro::Task<> AppConfigService::testApiEndpoints(bool allowFailover)
{
    if (!m_peers)
        co_return;
    ApiEndpointManager::Failover failover;
    if (allowFailover)
        failover = [this]() -> QCoro::Task<> { return failoverRefresh(); };
    // Copied, because the failover may adopt another record while selectBestEndpoint is still at
    // work.
    const QStringList urls = configOrDefault()->apiSettings().urls;
    co_await m_peers->endpoints.selectBestEndpoint(urls, std::move(failover));
}

// Reloads the configuration, perhaps with other addresses, and probes once more without a further
// failover. If the reload gives only a lower-ranked record, the current one stays and its
// addresses are probed again. An exception from either step leads to the first configured address
// being used untested.
QCoro::Task<> AppConfigService::failoverRefresh()
{
    if (!m_peers)
        co_return;
    const auto alive = m_life.watch();
    try {
        AppConfig loaded = co_await m_peers->loader.loadConfig();
        if (!alive.alive())
            co_return;
        syncFromLoader();
        const Origin origin = m_peers->loader.lastOrigin();
        if (!keepsCurrentOver(origin)) {
            adoptLoaded(std::move(loaded), origin);
            appLog(QStringLiteral("[AppConfigService] ✅ Failover: OSS config refreshed (in-memory)"));
        }
        co_await testApiEndpoints(false);
        // Leaves here on success, so the part after the handler runs only after an exception.
        co_return;
    } catch (const std::exception &e) {
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[AppConfigService] ❌ Failover refresh failed: ") + errorText(e));
    }
    // Stands after the handler because C++ does not allow co_await inside a catch block, and
    // saving the address needs one.
    const QStringList urls = configOrDefault()->apiSettings().urls;
    if (!urls.isEmpty()) {
        // Selected before it is saved, so the address is in use even if saving throws.
        m_peers->endpoints.selectUrl(urls.first());
        co_await m_peers->endpoints.saveSelectedApi(urls.first());
        appLog(QStringLiteral("[AppConfigService] Using first URL as last resort: ") + urls.first());
    }
}

// silentRefresh has no handler of its own; what it throws ends with runDetached, which gets the
// text for the log.
void AppConfigService::startSilentRefresh()
{
    appLog(QStringLiteral("[AppConfigService] 🔍 Starting silent refresh from OSS..."));
    runDetached(silentRefresh(), QStringLiteral("[AppConfigService] ❌ Silent refresh failed: "));
}

// Loads the configuration again behind the running application and replaces the record only if the
// content changed and its origin is not worse. Unlike refresh it does not start the section loads
// again, so sections already fetched must be carried over into the new record here.
QCoro::Task<> AppConfigService::silentRefresh()
{
    // A later turn of the loop: init finishes its own part first.
    const auto alive = m_life.watch();
    co_await nextTick();
    if (!alive.alive())
        co_return;
    appLog(QStringLiteral("[AppConfigService] 🌐 Fetching config from OSS..."));
    AppConfig loaded = co_await m_peers->loader.loadConfig();
    if (!alive.alive())
        co_return;
    syncFromLoader();
    const Origin origin = m_peers->loader.lastOrigin();
    // Taken from the record as loaded, before any kept section is merged into it.
    const QString newHash = fingerprintOf(loaded);
    const QByteArray newDigest = digestOf(loaded);
    appLog(QStringLiteral("[AppConfigService] 🌐 OSS config: panelType=") + enumText(loaded.panelType())
           + QStringLiteral(", apiUrls=") + configjson::listText(loaded.apiSettings().urls));
    appLog(QStringLiteral("[AppConfigService] 🌐 New hash: ") + newHash);
    appLog(QStringLiteral("[AppConfigService] 📦 Current hash: ") + m_fingerprint);
    // Asked before the origins are compared, so an unchanged text ends the refresh without the
    // message about an unreachable remote. The raw JSON and failed keys have been updated all the
    // same.
    if (newDigest == m_contentDigest) {
        appLog(QStringLiteral("[AppConfigService] ℹ️ Config unchanged (hash match), skip update"));
        co_return;
    }
    if (keepsCurrentOver(origin))
        co_return;
    appLog(QStringLiteral("[AppConfigService] 🔄 Hash changed! Updating config (in-memory)..."));

    AppConfig::Changes keep;
    if (m_config) {
        const AppConfig &current = *m_config;
        // A filled SSPanel section is kept even if the loaded record has one too. The update info
        // below is treated likewise, with a latestVersion as the sign that it is filled. The theme
        // and the i18n section are kept only when the loaded record lacks base colours or has i18n
        // switched off.
        if (!current.sspanelMetronConfig().isEmpty()) {
            keep.sspanelMetronConfig = current.sspanelMetronConfig();
            appLog(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 SSPanelConfig"));
        }
        if (current.theme().hasBaseColors() && !loaded.theme().hasBaseColors()) {
            keep.theme = current.theme();
            appLog(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 ThemeConfig"));
        }
        if (!current.updateInfo().latestVersion.isEmpty()) {
            keep.updateInfo = current.updateInfo();
            appLog(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 UpdateInfo (")
                   + current.updateInfo().latestVersion + QStringLiteral(")"));
        }
        if (current.i18n().enabled && !loaded.i18n().enabled) {
            keep.i18n = current.i18n();
            appLog(QStringLiteral("[AppConfigService] ↪️ 保留本地 i18n 配置 (enabled=true)"));
        }
    }
    // Calls adopt directly, since adoptLoaded would hash the merged record. Suppose the remote has
    // no theme and the current inline one is kept: the merged text differs from the remote text,
    // and the next refresh would see a change where there is none.
    adopt(std::make_shared<const AppConfig>(loaded.copyWith(keep)), origin);
    // Of the record as loaded, so the same remote text next time counts as unchanged.
    m_fingerprint = newHash;
    m_contentDigest = newDigest;
    appLog(QStringLiteral("[AppConfigService] ✅ Config updated from OSS (in-memory)!"));

    // The new record may name another panel, so the credentials are checked before its endpoints
    // are probed, as in init.
    co_await checkPanelUrlChange();
    if (!alive.alive())
        co_return;
    co_await testApiEndpoints(true);
}

// The reload on request: it takes the loaded record without comparing digests, then probes the
// endpoints and starts the section loads again. If loadConfig throws, the current record stays in
// place and the error is only logged.
QCoro::Task<> AppConfigService::refresh()
{
    if (!m_peers)
        co_return;
    const auto alive = m_life.watch();
    try {
        AppConfig loaded = co_await m_peers->loader.loadConfig();
        if (!alive.alive())
            co_return;
        syncFromLoader();
        const Origin origin = m_peers->loader.lastOrigin();
        if (!keepsCurrentOver(origin)) {
            AppConfig::Changes keep;
            if (m_config) {
                const AppConfig &current = *m_config;
                // Here a section in the loaded record wins, and the current one fills in only
                // where the loaded one is empty. The application thus does not lose a fetched
                // section while startSectionLoads below fetches it anew.
                if (loaded.sspanelMetronConfig().isEmpty() && !current.sspanelMetronConfig().isEmpty()) {
                    keep.sspanelMetronConfig = current.sspanelMetronConfig();
                    appLog(QStringLiteral("[AppConfigService] ↪️ 保留远程加载的 SSPanelConfig"));
                }
                if (current.theme().hasBaseColors() && !loaded.theme().hasBaseColors()) {
                    keep.theme = current.theme();
                    appLog(
                        QStringLiteral("[AppConfigService] ↪️ 保留已加载的 ThemeConfig (allowCustomization=")
                        + (current.theme().allowCustomization ? QStringLiteral("true") : QStringLiteral("false"))
                        + QStringLiteral(")"));
                }
                if (loaded.updateInfo().latestVersion.isEmpty() && !current.updateInfo().latestVersion.isEmpty()) {
                    keep.updateInfo = current.updateInfo();
                    appLog(QStringLiteral("[AppConfigService] ↪️ 保留远程加载的 UpdateInfo (latestVersion=")
                           + current.updateInfo().latestVersion + QStringLiteral(")"));
                }
            }
            adoptLoaded(loaded.copyWith(keep), origin);
            appLog(QStringLiteral("[AppConfigService] Config refreshed (in-memory)"));
        }
        // Outside the branch, so listeners are told even when the current record was kept.
        notifyThemeChanged();
        co_await testApiEndpoints(true);
        if (!alive.alive())
            co_return;
        // Runs on whichever record is now in place. Even if the main configuration could not be
        // reached, its remote sections get another try.
        startSectionLoads();
        appLog(QStringLiteral("[AppConfigService] 远程子配置已触发重新加载"));
    } catch (const std::exception &e) {
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[AppConfigService] Failed to refresh config: ") + errorText(e));
    }
}

// The hashes go first and without need of peers. An empty digest cannot equal a SHA-256 value of
// 32 bytes, so the next silentRefresh treats what it loads as changed. The record in use stays. No
// member is used after the wait, so there is no alive check.
QCoro::Task<> AppConfigService::clearAllCache()
{
    m_fingerprint.clear();
    m_contentDigest.clear();
    if (!m_peers)
        co_return;
    try {
        co_await m_peers->endpoints.clearCachedApi();
        appLog(QStringLiteral("[AppConfigService] 🗑️ All cache cleared"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AppConfigService] Error clearing all cache: ") + errorText(e));
    }
}

// --- Sections loaded from elsewhere ---

void AppConfigService::loadQuickLinks()
{
    // Quick links are no section of AppConfig, so they are taken from the raw JSON that
    // syncFromLoader stored. Without raw JSON the reader gets a null pointer, as it does for a
    // missing key.
    const Json *value = m_raw ? member(*m_raw, "quickLinks") : nullptr;
    QuickLinksConfig links;
    try {
        links = QuickLinksConfig::fromJson(value);
    } catch (const std::exception &e) {
        // An unreadable table counts as none.
        appLog(QStringLiteral("[QuickLinks] ⚠️ ") + errorText(e));
    }
    // Inline links win over a remote source: with a non-empty list the source is not asked, even
    // if the section names one.
    if (links.items && !links.items->isEmpty()) {
        m_quickLinks = *links.items;
        appLog(QStringLiteral("[QuickLinks] 使用内联配置，") + QString::number(links.items->size())
               + QStringLiteral(" 个链接"));
        return;
    }
    if (links.isRemote() && m_peers) {
        appLog(QStringLiteral("[QuickLinks] 检测到远程配置源，开始异步加载..."));
        runDetached(loadRemoteQuickLinks(links), QStringLiteral("[QuickLinks] ❌ "));
        return;
    }
    appLog(QStringLiteral("[QuickLinks] 未配置"));
}

// Tries several times, since there is no later fallback for the links. An exception and an empty
// or missing list both count as a failed try, though only the exception is logged by itself. The
// source is taken by value so that it outlives the caller's local variable.
QCoro::Task<> AppConfigService::loadRemoteQuickLinks(SourceAddress source)
{
    const auto alive = m_life.watch();
    co_await nextTick();
    for (int attempt = 1; attempt <= kQuickLinkTries; ++attempt) {
        // Covers the wait above the loop as well as the sleep at the end of the previous round.
        if (!alive.alive())
            co_return;
        try {
            const std::optional<QList<QuickLink>> links = co_await m_peers->loader.loadQuickLinks(source);
            if (!alive.alive())
                co_return;
            if (links && !links->isEmpty()) {
                m_quickLinks = *links;
                appLog(QStringLiteral("[QuickLinks] ✅ 远程配置加载成功: ") + QString::number(links->size())
                       + QStringLiteral(" 个链接"));
                co_return;
            }
        } catch (const std::exception &e) {
            if (!alive.alive())
                co_return;
            appLog(QStringLiteral("[QuickLinks] ⚠️ 第 ") + QString::number(attempt)
                   + QStringLiteral(" 次加载失败: ") + errorText(e));
        }
        // Waits 2 seconds after the first failure and 4 seconds after a later one, and not at all
        // after the last, when no try follows. The sleep is outside the handler, where co_await is
        // allowed.
        if (attempt < kQuickLinkTries) {
            Clock &clock = m_peers->clock;
            co_await clock.sleep(attempt == 1 ? Millis(2000) : Millis(4000));
        }
    }
    if (alive.alive())
        appLog(QStringLiteral("[QuickLinks] ❌ 3 次重试均失败，跳过快捷链接显示"));
}

// Without peers it reports "nothing loaded", so callers need no check of their own. Exceptions of
// the loader pass through to them.
QCoro::Task<std::optional<CampusNetworkConfig>> AppConfigService::fetchRemoteCampusNetwork(SourceAddress source)
{
    if (!m_peers)
        co_return std::nullopt;
    co_return co_await m_peers->loader.loadCampusNetwork(std::move(source));
}

// For a caller that needs the mappings as its result. Mappings already in the record are returned
// at once; otherwise the remote source is tried and the result is both adopted and returned. If
// there is no remote source, or it fails or has no usable mappings, the caller gets the section as
// it was at the start.
QCoro::Task<CampusNetworkConfig> AppConfigService::loadCampusNetworkNow()
{
    if (!m_config)
        co_return CampusNetworkConfig{};
    // A copy, so it can still be returned after the record, or the service itself, has gone during
    // the wait.
    const CampusNetworkConfig current = m_config->campusNetwork();
    if (current.hasUsableMappings()) {
        appLog(QStringLiteral("[CampusNetwork] 使用已加载的配置: ") + QString::number(current.mappings.size())
               + QStringLiteral(" 条映射"));
        co_return current;
    }
    const CampusNetworkSource *source = m_config->campusNetworkSource();
    if (!source || !source->isRemote()) {
        appLog(QStringLiteral("[CampusNetwork] 无远程配置源"));
        co_return current;
    }
    appLog(QStringLiteral("[CampusNetwork] 同步加载远程配置..."));
    const auto alive = m_life.watch();
    try {
        const std::optional<CampusNetworkConfig> loaded = co_await fetchRemoteCampusNetwork(SourceAddress(*source));
        if (!alive.alive())
            co_return current;
        if (loaded && loaded->hasUsableMappings()) {
            // Built on the record in place now, not on the one read before the wait, so sections
            // adopted meanwhile are preserved. The origin is passed on unchanged: one fetched
            // section does not alter where the record came from.
            adopt(std::make_shared<const AppConfig>(configOrDefault()->copyWith({.campusNetwork = *loaded})), m_origin);
            appLog(QStringLiteral("[CampusNetwork] ✅ 同步加载成功: ") + QString::number(loaded->mappings.size())
                   + QStringLiteral(" 条映射"));
            loaded->logMappings();
            co_return *loaded;
        }
    } catch (const std::exception &e) {
        if (alive.alive())
            appLog(QStringLiteral("[CampusNetwork] ❌ 同步加载失败: ") + errorText(e));
    }
    co_return current;
}

// Takes the callable by value and moves it on into the coroutine, so a caller may pass a temporary
// lambda.
void AppConfigService::loadLater(const QString &tag, std::function<QCoro::Task<>()> load)
{
    runDetached(runLater(tag, std::move(load)), tag + QStringLiteral(" ❌ 远程配置加载失败: "));
}

// The parameters live in the coroutine's own frame, which keeps the callable alive until its task
// is done. Errors of the load are caught here, so the apply functions started this way need no
// handler.
QCoro::Task<> AppConfigService::runLater(QString tag, std::function<QCoro::Task<>()> load)
{
    // A later turn of the loop: the caller finishes its own part first.
    const auto alive = m_life.watch();
    co_await nextTick();
    if (!alive.alive())
        co_return;
    try {
        co_await load();
    } catch (const std::exception &e) {
        if (alive.alive())
            appLog(tag + QStringLiteral(" ❌ 远程配置加载失败: ") + errorText(e));
    }
}

void AppConfigService::loadCampusNetwork()
{
    if (!m_config)
        return;
    const CampusNetworkSource *source = m_config->campusNetworkSource();
    // A remote source goes first here, even if the record already has mappings;
    // loadCampusNetworkNow has it the other way round. Started from refresh, this fetches the
    // mappings again.
    if (source && source->isRemote() && m_peers) {
        appLog(QStringLiteral("[CampusNetwork] 检测到远程配置源，开始异步加载..."));
        // The address is copied into the lambda. The source pointer belongs to the current record,
        // which may be replaced before the lambda runs.
        loadLater(QStringLiteral("[CampusNetwork]"),
                  [this, address = SourceAddress(*source)] { return applyRemoteCampusNetwork(address); });
        return;
    }
    const CampusNetworkConfig &inlineConfig = m_config->campusNetwork();
    if (inlineConfig.hasUsableMappings()) {
        appLog(QStringLiteral("[CampusNetwork] 使用内联配置，") + QString::number(inlineConfig.mappings.size())
               + QStringLiteral(" 条映射"));
        inlineConfig.logMappings();
        return;
    }
    appLog(QStringLiteral("[CampusNetwork] 未配置或无远程配置源"));
}

// Replaces the section only by one with usable mappings; otherwise the mappings in the record stay
// as they are.
QCoro::Task<> AppConfigService::applyRemoteCampusNetwork(SourceAddress source)
{
    const auto alive = m_life.watch();
    const std::optional<CampusNetworkConfig> loaded = co_await fetchRemoteCampusNetwork(std::move(source));
    if (!alive.alive() || !loaded || !loaded->hasUsableMappings())
        co_return;
    adopt(std::make_shared<const AppConfig>(configOrDefault()->copyWith({.campusNetwork = *loaded})), m_origin);
    appLog(QStringLiteral("[CampusNetwork] ✅ 远程配置加载成功: ") + QString::number(loaded->mappings.size())
           + QStringLiteral(" 条映射"));
    loaded->logMappings();
}

// Common start for the theme and SSPanel loads. The pointer may be null, as it is for a section
// without a source. The address is copied for the same reason as in loadCampusNetwork, and apply
// is called only in a later turn, through loadLater.
void AppConfigService::loadFromSource(const QString &tag, const SourceAddress *source,
                                      QCoro::Task<> (AppConfigService::*apply)(SourceAddress))
{
    if (!source || !source->isRemote() || !m_peers) {
        appLog(tag + QStringLiteral(" 无远程配置源，跳过加载"));
        return;
    }
    appLog(tag + QStringLiteral(" 检测到远程配置源，开始异步加载..."));
    loadLater(tag, [this, apply, address = *source] { return (this->*apply)(address); });
}

void AppConfigService::loadRemoteThemeConfig()
{
    if (m_config)
        loadFromSource(QStringLiteral("[ThemeConfig]"), m_config->themeSource(), &AppConfigService::applyRemoteTheme);
}

// Puts a fetched theme into the record. An exception from the loader goes up to runLater, which
// logs it under the same tag.
QCoro::Task<> AppConfigService::applyRemoteTheme(SourceAddress source)
{
    const auto alive = m_life.watch();
    const std::optional<ThemeConfig> theme = co_await m_peers->loader.loadThemeConfig(std::move(source));
    // A theme without base colours is dropped silently.
    if (!alive.alive() || !theme || !theme->hasBaseColors())
        co_return;
    adopt(std::make_shared<const AppConfig>(configOrDefault()->copyWith({.theme = *theme})), m_origin);
    appLog(QStringLiteral("[ThemeConfig] ✅ 远程配置加载成功: primary=") + theme->primary.value_or(QString())
           + QStringLiteral(", mode=") + theme->mode + QStringLiteral(", presets=")
           + QString::number(theme->presets.size()) + QStringLiteral(" 个, allowCustomization=")
           + (theme->allowCustomization ? QStringLiteral("true") : QStringLiteral("false")));
    // After adopt, so that listeners who ask for the theme get the new one. This comes on top of
    // the configChanged that adopt emits.
    notifyThemeChanged();
}

void AppConfigService::loadRemoteSSPanelConfig()
{
    if (m_config)
        loadFromSource(QStringLiteral("[SSPanelConfig]"), m_config->sspanelMetronConfigSource(),
                       &AppConfigService::applyRemoteSSPanel);
}

// An empty section is ignored, so a fetch without content does not wipe out one loaded earlier.
QCoro::Task<> AppConfigService::applyRemoteSSPanel(SourceAddress source)
{
    const auto alive = m_life.watch();
    const std::optional<SSPanelConfig> section = co_await m_peers->loader.loadSSPanelConfig(std::move(source));
    if (!alive.alive() || !section || section->isEmpty())
        co_return;
    adopt(std::make_shared<const AppConfig>(configOrDefault()->copyWith({.sspanelMetronConfig = *section})), m_origin);
    appLog(QStringLiteral("[SSPanelConfig] ✅ 远程配置加载成功: ") + QString::number(section->paymentMethods.size())
           + QStringLiteral(" 支付方式, ") + QString::number(section->shop.size())
           + QStringLiteral(" 套餐, emailVerify=")
           + (section->registration.emailVerify ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", inviteForce=")
           + (section->registration.inviteForce ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", emailSuffix=") + configjson::listText(section->registration.emailSuffix));
}

// Opens its gate on every way out that is written here: no configuration, no remote source,
// success, failure, or a service gone during the wait. A waiter therefore learns that the load is
// over, not that it succeeded. It is started directly, not through loadLater, so it runs up to its
// first wait within startSectionLoads.
QCoro::Task<> AppConfigService::loadRemoteUpdateInfo()
{
    // The signal of this load: a refresh may put a new one in place meanwhile.
    const std::shared_ptr<OneShotGate> ready = m_updateInfoReady;
    // Holds the gate itself and not this object, so it can still be opened after the service is
    // gone.
    const auto complete = [ready] {
        if (ready)
            ready->open();
    };
    const auto alive = m_life.watch();
    if (!m_config || !m_peers) {
        complete();
        co_return;
    }
    const UpdateInfoSource *source = m_config->updateInfoSource();
    if (!source || !source->isRemote()) {
        appLog(QStringLiteral("[UpdateInfo] 无远程配置源，跳过加载"));
        complete();
        co_return;
    }
    appLog(QStringLiteral("[UpdateInfo] 检测到远程配置源，开始异步加载..."));
    try {
        // Copied before the wait, because source points into a record that may be replaced during
        // it.
        const SourceAddress address = *source;
        const std::optional<UpdateInfo> info = co_await m_peers->loader.loadUpdateInfo(address);
        // Info without a latestVersion is dropped, and what the record holds stays. The alive
        // check is part of the condition instead of an early return, so that control still reaches
        // the end.
        if (alive.alive() && info && !info->latestVersion.isEmpty()) {
            adopt(std::make_shared<const AppConfig>(configOrDefault()->copyWith({.updateInfo = *info})), m_origin);
            appLog(QStringLiteral("[UpdateInfo] ✅ 远程配置加载成功: latestVersion=") + info->latestVersion
                   + QStringLiteral(", isMandatory=")
                   + (info->isMandatory ? QStringLiteral("true") : QStringLiteral("false"))
                   + QStringLiteral(", downloads=") + configjson::listText(platformsOf(*info)));
        }
    } catch (const std::exception &e) {
        if (alive.alive())
            appLog(QStringLiteral("[UpdateInfo] ❌ 远程配置加载失败: ") + errorText(e));
    }
    // After adopt, so whoever waited for the gate finds the fetched update info in the record. The
    // handler above lets no std::exception past, so a failed load arrives here too.
    complete();
}

}  // namespace tamsel
