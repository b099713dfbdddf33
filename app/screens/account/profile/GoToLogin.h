#pragma once

#include <QCoro/QCoroTask>

namespace tamsel {

class Navigator;
class SignOutService;
class UserProvider;

// The sign-in page as the only page left: after a sign-out or a password change.
void goToLogin(Navigator &navigator);

// Forgets the signed-in user, then the panel's session.
QCoro::Task<> signOut(UserProvider &user, SignOutService &auth);

}  // namespace tamsel
