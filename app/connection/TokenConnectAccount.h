#pragma once

#include "connection/ConnectAccount.h"

namespace tamsel {

class TokenService;

// The account as far as the stored credentials tell: signed in or not, and no
// user record (so a signed-in user is allowed to connect).
class TokenConnectAccount final : public ConnectAccount {
public:
    explicit TokenConnectAccount(TokenService &tokens);

    QCoro::Task<bool> isLoggedIn() override;
    QCoro::Task<std::optional<User>> getUser(bool force) override;

private:
    TokenService &m_tokens;
};

}  // namespace tamsel
