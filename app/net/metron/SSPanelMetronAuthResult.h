#pragma once

#include <QString>

#include <optional>

namespace tamsel {

// The outcome of an SSPanel-Metron sign-in or registration; the cookie only on success.
struct SSPanelMetronAuthResult {
    bool success = false;
    std::optional<QString> sessionCookie;
    std::optional<QString> message;

    static SSPanelMetronAuthResult ok(std::optional<QString> text, QString cookie)
    {
        return {true, std::move(cookie), std::move(text)};
    }
    static SSPanelMetronAuthResult failure(QString text) { return {false, std::nullopt, std::move(text)}; }
};

}  // namespace tamsel
