/*
 * Keeps the three password fields and takes a change from the form to the sign-in page. Each
 * setter or toggle emits the one changed() signal, on which QML reads validity, mismatch and
 * submit state again. tapSubmit() starts submit(), which sends the change and, on success, waits
 * in showSuccessDialog() for the dialog to close; then the stored password is removed, the user is
 * signed out and the pages are replaced. start() must have set m_services first, or submit()
 * returns at once.
 */
#include "screens/account/profile/ChangePasswordState.h"

#include "l10n/S.h"
#include "net/NetworkPeers.h"
#include "net/v2board/UserApi.h"
#include "screens/account/profile/GoToLogin.h"
#include "screens/auth/LoginState.h"
#include "shell/UiHost.h"
#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[ChangePasswordScreen] ") + text);
}

}  // namespace

ChangePasswordState::ChangePasswordState(QObject *parent) : QObject(parent) {}

ChangePasswordState::~ChangePasswordState()
{
    // A coroutine still waiting sees alive() as false when it resumes, and returns without
    // touching this object.
    m_life.end();
}

void ChangePasswordState::componentComplete()
{
    AccountScreenContext *context = AccountScreenContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有账户页面上下文"));
        return;
    }
    start(*context);
}

void ChangePasswordState::start(AccountScreenContext &context)
{
    // A pointer, not a copy: the services must outlive this object and any coroutine still using
    // them.
    m_services = &context.services;
}

void ChangePasswordState::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void ChangePasswordState::setCurrentPassword(const QString &text)
{
    setField(m_current, text);
}

void ChangePasswordState::setNewPassword(const QString &text)
{
    setField(m_new, text);
}

void ChangePasswordState::setConfirmPassword(const QString &text)
{
    setField(m_confirm, text);
}

// With kMinLength 8, seven characters fail even when the repeat matches. size() counts UTF-16
// units, so an emoji outside the basic plane counts as two.
bool ChangePasswordState::isFormValid() const
{
    // As typed: a blank is part of a password.
    return !m_current.isEmpty() && m_new.size() >= kMinLength && m_confirm == m_new;
}

QString ChangePasswordState::confirmMismatchText() const
{
    if (!m_services || m_confirm.isEmpty() || m_confirm == m_new)
        return {};
    return m_services->texts().passwordsDoNotMatch();
}

void ChangePasswordState::toggleNewPassword()
{
    m_obscureNew = !m_obscureNew;
    emit changed();
}

void ChangePasswordState::toggleConfirm()
{
    m_obscureConfirm = !m_obscureConfirm;
    emit changed();
}

void ChangePasswordState::tapSubmit()
{
    if (!canSubmit())
        return;
    runDetached(submit(), QStringLiteral("[ChangePasswordScreen] Error: "));
}

QCoro::Task<> ChangePasswordState::submit()
{
    // submit() is public, so it checks again for callers that skip tapSubmit(). m_isSubmitting is
    // set before the first wait, so a second call stops here.
    if (!m_services || !isFormValid() || m_isSubmitting)
        co_return;
    m_isSubmitting = true;
    emit changed();
    const Lifetime::Watch alive = m_life.watch();
    AccountScreenContext::Services &s = *m_services;
    try {
        const ApiResult<bool> result = co_await s.userApi.changePassword(m_new, m_current);
        if (!alive.alive())
            co_return;
        if (result.success) {
            co_await showSuccessDialog();
        } else {
            const QString message = result.message.value_or(QString());
            s.ui.showText(message.isEmpty() ? s.texts().failedToChangePassword() : message);
        }
    } catch (...) {
        log(QStringLiteral("修改密码失败: ") + errorText(std::current_exception()));
        if (alive.alive())
            s.ui.showText(s.texts().networkErrorPleaseTryAgainLater());
    }
    if (!alive.alive())
        co_return;
    // Reached after success, refusal and exception alike. On success the wait includes the dialog
    // and the sign-out, so the button stays disabled until those are over.
    m_isSubmitting = false;
    emit changed();
}

QCoro::Task<> ChangePasswordState::showSuccessDialog()
{
    AccountScreenContext::Services &s = *m_services;
    const Lifetime::Watch alive = m_life.watch();
    DialogRequest request;
    request.file = kSuccessDialog;
    request.name = kSuccessDialogName;
    // Only its button closes it: the old password no longer works.
    request.dismissible = false;
    co_await s.ui.showDialog(std::move(request));
    if (!alive.alive())
        co_return;
    m_leaving = true;
    // The remembered password is the old one; the e-mail and the switch stay.
    co_await s.storage.remove(LoginState::kSecurePasswordKey);
    // A failed sign-out is logged and goes no further, so the user still gets to the sign-in page.
    try {
        co_await signOut(s.user, s.auth);
    } catch (...) {
        log(QStringLiteral("退出登录失败: ") + errorText(std::current_exception()));
    }
    if (alive.alive())
        goToLogin(s.navigator);
}

Json ChangePasswordState::toJson() const
{
    const QString mismatch = confirmMismatchText();
    // The fields go out as lengths, so the passwords themselves stay out of the printed state.
    return Json::object(
        {{"valid", isFormValid()},
         {"submitEnabled", canSubmit()},
         {"mismatch", mismatch.isEmpty() ? Json(nullptr) : Json(mismatch.toStdString())},
         {"isSubmitting", m_isSubmitting},
         {"obscureNew", m_obscureNew},
         {"obscureConfirm", m_obscureConfirm},
         {"lengths",
          Json::object({{"current", m_current.size()}, {"new", m_new.size()}, {"confirm", m_confirm.size()}})}});
}

}  // namespace tamsel
