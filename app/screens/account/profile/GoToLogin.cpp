/*
 * Replaces all pages with the sign-in route, and signs out in order: a throw from user.logout()
 * skips auth.logout().
 */
#include "screens/account/profile/GoToLogin.h"

#include "net/NetworkPeers.h"
#include "screens/UserProvider.h"
#include "shell/Navigator.h"

namespace tamsel {

void goToLogin(Navigator &navigator)
{
    navigator.replaceAll(QStringLiteral("/login"));
}

QCoro::Task<> signOut(UserProvider &user, SignOutService &auth)
{
    co_await user.logout();
    co_await auth.logout();
}

}  // namespace tamsel
