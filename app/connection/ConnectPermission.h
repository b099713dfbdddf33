#pragma once

#include <QString>

#include <optional>

namespace tamsel {

// Whether the signed-in user may use the proxy; the reason only when not.
struct ConnectPermission {
    bool allowed = true;
    std::optional<QString> reason;

    static ConnectPermission allow() { return {}; }
    static ConnectPermission refuse(QString reason) { return {false, std::move(reason)}; }
};

}  // namespace tamsel
