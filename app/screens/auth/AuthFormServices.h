#pragma once

#include "net/v2board/BaseApi.h"

#include <QString>

#include <functional>
#include <optional>

namespace tamsel {

class AppConfigService;
class AuthService;
class Clock;
class GuestApi;
class S;

// What the registration and password-reset pages work through; all outlive them.
struct AuthFormServices {
    Clock &clock;
    const AppConfigService &config;
    AuthService &auth;
    GuestApi &guest;
    // For the SSPanel-Metron code request.
    PanelServices panel;
    // The texts of the current locale.
    std::function<const S &()> texts;
};

// A panel's message for the user in the current language, or `fallback` when it has none.
QString panelMessage(const std::optional<QString> &message, const QString &fallback, const S &texts);

}  // namespace tamsel
