#pragma once

#include "net/v2board/User.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// What the connect permission needs of the signed-in account.
class ConnectAccount {
public:
    virtual ~ConnectAccount() = default;

    // Whether credentials exist.
    virtual QCoro::Task<bool> isLoggedIn() = 0;
    // The user from the panel (forced: a fresh request); none when the panel gives
    // no user. Throws when the panel cannot be asked.
    virtual QCoro::Task<std::optional<User>> getUser(bool force) = 0;
};

}  // namespace tamsel
