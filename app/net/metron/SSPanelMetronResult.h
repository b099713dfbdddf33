#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tamsel {

// The result of an SSPanel-Metron call: the converted data of an accepted
// request (with the panel's message, if any), or a failure text without data.
template<typename T>
struct SSPanelMetronResult {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> message;

    static SSPanelMetronResult ok(T value, std::optional<QString> text = std::nullopt)
    {
        return SSPanelMetronResult{true, std::move(value), std::move(text)};
    }
    static SSPanelMetronResult failure(QString text)
    {
        return SSPanelMetronResult{false, std::nullopt, std::move(text)};
    }
};

}  // namespace tamsel
