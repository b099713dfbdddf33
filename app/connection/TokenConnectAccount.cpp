/*
 * Answers the sign-in question from the token service and reports no user record, whatever the
 * force argument asks for.
 */
#include "connection/TokenConnectAccount.h"

#include "storage/TokenService.h"

namespace tamsel {

TokenConnectAccount::TokenConnectAccount(TokenService &tokens) : m_tokens(tokens) {}

QCoro::Task<bool> TokenConnectAccount::isLoggedIn()
{
    return m_tokens.isLoggedIn();
}

QCoro::Task<std::optional<User>> TokenConnectAccount::getUser(bool)
{
    co_return std::nullopt;
}

}  // namespace tamsel
