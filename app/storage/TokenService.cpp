/*
 * Keeps the login token, the cookie and the user id in memory, backed by the secure store and the
 * plain preferences. init first moves plain-text credentials into the secure store and then reads
 * from there, so moved values are found at once. Getters load a missing credential on demand;
 * setters change memory first and then the store. The panel kind decides which credential counts
 * as a login.
 */
#include "storage/TokenService.h"

#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

TokenService::TokenService(SecureStorage &storage, PreferenceStore &preferences, const PanelKindSource &panelKind)
    : m_storage(storage), m_preferences(preferences), m_panelKind(panelKind)
{}

QCoro::Task<> TokenService::init()
{
    co_await migrateLegacyCredentials();
    m_authData = co_await m_storage.read(kSecureAuthData);
    m_sspanelCookie = co_await m_storage.read(kSecureCookie);
    // A stored "user_id" of another type fails here, after both credentials are loaded.
    m_userId = m_preferences.getInt(kLegacyUserId);
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    appLog(QStringLiteral("[TokenService] init: hasToken=") + flag(m_authData.has_value())
           + QStringLiteral(", hasUserId=") + flag(m_userId.has_value()));
}

// Answers false only when the secure write failed; having nothing to move counts as success.
QCoro::Task<bool> TokenService::migrateEntry(LegacyEntry entry)
{
    std::optional<QString> old;
    try {
        old = m_preferences.getString(entry.plainKey);
    } catch (const std::exception &) {
        // An entry that cannot be read is treated as absent and stays in the preferences.
        old.reset();
    }
    if (!old || old->isEmpty())
        co_return true;
    appLog(entry.found);
    const auto current = co_await m_storage.read(entry.secureKey);
    // A non-empty secure value wins: with "B" stored there and "A" in the preferences, "A" is just
    // removed.
    if (!current || current->isEmpty()) {
        // The plain copy goes only once the secure copy is on disk.
        const bool saved = co_await m_storage.write(entry.secureKey, *old);
        if (!saved) {
            appLog(entry.writeFailed + QStringLiteral("secure store file not written"));
            co_return false;
        }
        appLog(entry.migrated);
    }
    m_preferences.remove(entry.plainKey);
    appLog(entry.removed);
    co_return true;
}

QCoro::Task<> TokenService::migrateLegacyCredentials()
{
    const bool goOn = co_await migrateEntry({
        kLegacyAuthData,
        kSecureAuthData,
        QStringLiteral("[TokenService] 发现旧版 token，正在迁移到安全存储..."),
        QStringLiteral("[TokenService] ✅ Token 已迁移到安全存储"),
        QStringLiteral("[TokenService] ❌ Token 迁移写入失败，保留旧数据: "),
        QStringLiteral("[TokenService] 🗑️ 已删除旧的明文 token"),
    });
    // The plain token is still in place, so the next init tries again; the cookie waits until then
    // too.
    if (!goOn)
        co_return;
    co_await migrateEntry({
        kLegacyCookie,
        kSecureCookie,
        QStringLiteral("[TokenService] 发现旧版 SSPanel cookie，正在迁移到安全存储..."),
        QStringLiteral("[TokenService] ✅ SSPanel cookie 已迁移到安全存储"),
        QStringLiteral("[TokenService] ❌ SSPanel cookie 迁移写入失败，保留旧数据: "),
        QStringLiteral("[TokenService] 🗑️ 已删除旧的明文 SSPanel cookie"),
    });
}

QCoro::Task<std::optional<QString>> TokenService::getAuthData()
{
    // A missing value is not remembered as missing, so the store is asked again next time. An
    // empty text does count as loaded.
    if (m_authData)
        co_return copyOf(m_authData);
    m_authData = co_await m_storage.read(kSecureAuthData);
    co_return copyOf(m_authData);
}

QCoro::Task<std::optional<QString>> TokenService::getSspanelCookie()
{
    if (m_sspanelCookie)
        co_return copyOf(m_sspanelCookie);
    m_sspanelCookie = co_await m_storage.read(kSecureCookie);
    co_return copyOf(m_sspanelCookie);
}

QCoro::Task<> TokenService::setAuthData(QString value)
{
    m_authData = value;
    // Only the id in memory goes; unlike clearCredentials, this leaves the preference entry.
    m_userId.reset();
    co_await m_storage.write(kSecureAuthData, value);
}

QCoro::Task<> TokenService::setSspanelCookie(QString value)
{
    m_sspanelCookie = value;
    co_await m_storage.write(kSecureCookie, value);
}

QCoro::Task<bool> TokenService::isLoggedIn()
{
    if (m_panelKind.isSSPanelMetron()) {
        const auto cookie = co_await getSspanelCookie();
        co_return cookie && !cookie->isEmpty();
    }
    const auto auth = co_await getAuthData();
    // An empty text means logged out, just like no text.
    co_return auth && !auth->isEmpty();
}

QCoro::Task<> TokenService::clearCredentials()
{
    m_authData.reset();
    m_userId.reset();
    m_sspanelCookie.reset();
    co_await m_storage.remove(kSecureAuthData);
    co_await m_storage.remove(kSecureCookie);
    // The plain copies must go as well, or the next init would migrate an old credential back into
    // the secure store.
    m_preferences.remove(kLegacyUserId);
    m_preferences.remove(kLegacyAuthData);
    m_preferences.remove(kLegacyCookie);
}

}  // namespace tamsel
