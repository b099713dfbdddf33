#pragma once

#include "net/v2board/User.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class AppConfigService;

// Opens the Crisp chat page for the configured website, with the user's
// e-mail and nickname when one is set.
class CrispService {
public:
    // Pushes the web page with its title and address; completes when it closes.
    using OpenPage = std::function<QCoro::Task<>(QString title, QString url)>;

    CrispService(const AppConfigService &config, QString embedUrl, OpenPage openPage);

    void setUser(std::optional<User> user) { m_user = std::move(user); }
    const std::optional<User> &user() const { return m_user; }
    bool isEnabled() const;

    QCoro::Task<> open();
    QCoro::Task<> openChat(QString websiteId);

private:
    const AppConfigService &m_config;
    QString m_embedUrl;
    OpenPage m_openPage;
    std::optional<User> m_user;
};

}  // namespace tamsel
