#pragma once

#include "platform/PreferenceStore.h"
#include "storage/PanelKindSource.h"
#include "storage/SecureStorage.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The credentials of the signed-in user for both panel families.
class TokenService {
public:
    static inline const QString kSecureAuthData = QStringLiteral("secure_auth_data");
    static inline const QString kSecureCookie = QStringLiteral("secure_sspanel_session_cookie");
    static inline const QString kLegacyAuthData = QStringLiteral("auth_data");
    static inline const QString kLegacyCookie = QStringLiteral("sspanel_session_cookie");
    static inline const QString kLegacyUserId = QStringLiteral("user_id");

    TokenService(SecureStorage &storage, PreferenceStore &preferences, const PanelKindSource &panelKind);

    QCoro::Task<> init();
    QCoro::Task<std::optional<QString>> getAuthData();
    QCoro::Task<std::optional<QString>> getSspanelCookie();
    QCoro::Task<> setAuthData(QString value);
    QCoro::Task<> setSspanelCookie(QString value);
    QCoro::Task<bool> isLoggedIn();
    QCoro::Task<> clearCredentials();

    // The in-memory values that the panel clients put into their headers.
    const std::optional<QString> &authData() const { return m_authData; }
    const std::optional<QString> &sspanelCookie() const { return m_sspanelCookie; }
    const std::optional<qint64> &userId() const { return m_userId; }

private:
    struct LegacyEntry {
        QString plainKey;
        QString secureKey;
        QString found;
        QString migrated;
        QString writeFailed;
        QString removed;
    };
    // False when the migration has to stop here.
    QCoro::Task<bool> migrateEntry(LegacyEntry entry);
    QCoro::Task<> migrateLegacyCredentials();

    SecureStorage &m_storage;
    PreferenceStore &m_preferences;
    const PanelKindSource &m_panelKind;
    std::optional<QString> m_authData;
    std::optional<qint64> m_userId;
    std::optional<QString> m_sspanelCookie;
};

}  // namespace tamsel
