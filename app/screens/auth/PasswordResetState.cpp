/*
 * Validates and sends a password reset, and requests the mailed code it needs. runSubmit() emits
 * the first failed check as a message; otherwise it holds the loading flag while the auth service
 * works, then reports the result and, on success, asks for the sign-in route. requestCode()
 * reduces the guest API's answer to the CodeAnswer the base class expects.
 */
#include "screens/auth/PasswordResetState.h"

#include "l10n/S.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/GuestApi.h"
#include "screens/auth/AuthMessages.h"

#include <optional>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ForgotPasswordScreen] ");

}  // namespace

PasswordResetState::PasswordResetState(QObject *parent) : EmailCodeFormState(kTag, parent) {}

QCoro::Task<EmailCodeFormState::CodeAnswer> PasswordResetState::requestCode(const QString &address)
{
    const ApiResult<bool> r = co_await m_services->guestApi.sendEmailVerify(address);
    co_return CodeAnswer{r.success, r.message};
}

QCoro::Task<> PasswordResetState::runSubmit()
{
    if (!m_services || m_isLoading)
        co_return;
    const Lifetime::Watch life = m_life.watch();
    try {
        const S &texts = m_services->texts();
        // The e-mail and the code are trimmed; the new password counts as typed.
        const QString email = m_email.trimmed();
        const QString code = m_emailCode.trimmed();
        // The first failing check wins, so the user sees one message at a time: "abc" with an
        // empty password is refused for the missing @. A password of five characters is refused,
        // one of six passes.
        std::optional<QString> refusal;
        if (email.isEmpty())
            refusal = texts.pleaseEnterEmailAddress();
        else if (!email.contains(u'@'))
            refusal = texts.enterValidEmailAddress();
        else if (m_password.isEmpty())
            refusal = texts.pleaseEnterNewPassword();
        else if (m_password.length() < 6)
            refusal = texts.passwordMinLength6();
        else if (code.isEmpty())
            refusal = texts.pleaseEnterVerificationCode();
        if (refusal) {
            emit message(*refusal);
            co_return;
        }
        // Set only after the checks, so a refusal returns without leaving the form busy.
        setFlag(m_isLoading, true);
        const AuthResult r = co_await m_services->auth.resetPassword(email, code, m_password);
        if (!life.alive())
            co_return;
        if (r.success) {
            emit message(m_services->texts().passwordResetSuccessfully());
            // A receiver of the message may have closed the page, so the Watch is asked again
            // before the next signal.
            if (life.alive())
                emit replaceRoute(QStringLiteral("/login"));
        } else {
            emit message(panelMessage(r.message, m_services->texts().failedToResetPassword(), m_services->texts()));
        }
    } catch (...) {
        if (life.alive())
            emit message(m_services->texts().resetPasswordFailedTryLater());
    }
    if (life.alive())
        setFlag(m_isLoading, false);
}

}  // namespace tamsel
