#pragma once

#include "net/NetworkPeers.h"
#include "net/v2board/AuthPeers.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/User.h"
#include "util/Async.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class PanelSettingsSource;
class SecureStorage;
class UserApi;

// The outcome of a sign-in, registration or reset: a failure always has a message.
struct AuthResult {
    bool success = false;
    std::optional<QString> message;

    static AuthResult ok() { return {true, std::nullopt}; }
    static AuthResult failure(QString text) { return {false, std::move(text)}; }
};

// Signs in, registers, resets the password, fetches the user and signs out,
// for either panel family; stores the credential through TokenService. It is
// the sign-out the network service runs on a 401. Nothing here throws.
class AuthService final : public SignOutService {
public:
    static inline const QString kCachedUserKey = QStringLiteral("cached_user");

    AuthService(PanelServices services, const PanelSettingsSource &settings, UserApi &userApi, SecureStorage &storage,
                ProxyCleanup &proxy, SubscriptionCache &subscription);

    QCoro::Task<AuthResult> login(QString email, QString password);
    QCoro::Task<AuthResult> loginSSPanelMetron(QString email, QString password);
    QCoro::Task<AuthResult> registerAccount(QString email, std::optional<QString> emailCode,
                                            std::optional<QString> inviteCode, std::optional<QString> name,
                                            QString password);
    QCoro::Task<AuthResult> registerSSPanelMetron(QString email, std::optional<QString> emailCode,
                                                  std::optional<QString> inviteCode, QString name, QString password);
    QCoro::Task<AuthResult> resetPassword(QString email, QString emailCode, QString newPassword);
    // Concurrent callers share one fetch; a forced call joins one that runs.
    QCoro::Task<std::optional<User>> getUser(bool force = false);
    QCoro::Task<std::optional<User>> fetchUser();
    QCoro::Task<> logout() override;

    const std::optional<User> &cachedUser() const { return m_cachedUser; }
    bool isMetron() const;

private:
    PanelServices m_services;
    const PanelSettingsSource &m_settings;
    UserApi &m_userApi;
    SecureStorage &m_storage;
    ProxyCleanup &m_proxy;
    SubscriptionCache &m_subscription;
    std::optional<User> m_cachedUser;
    std::shared_ptr<SingleFlight<std::optional<User>>> m_pending =
        std::make_shared<SingleFlight<std::optional<User>>>();
    // Counts sign-outs: a fetch that began before one does not refill the cache.
    quint64 m_epoch = 0;
};

}  // namespace tamsel
