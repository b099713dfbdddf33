#include "screens/auth/PasswordResetState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/GuestApi.h"
#include "screens/auth/AuthMessages.h"
#include "util/Async.h"

#include <optional>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ForgotPasswordScreen] ");

}  // namespace

PasswordResetState::PasswordResetState(QObject *parent) : QObject(parent) {}

void PasswordResetState::componentComplete()
{
    if (AuthScreenContext *context = AuthScreenContext::of(qmlEngine(this)))
        start(*context);
}

void PasswordResetState::start(AuthScreenContext &context)
{
    if (m_services)
        return;
    m_services = &context.services;
    m_countdown = std::make_unique<CodeCountdown>(m_services->clock);
    connect(m_countdown.get(), &CodeCountdown::remainingChanged, this, &PasswordResetState::changed);
}

PasswordResetState::~PasswordResetState()
{
    m_life.end();
}

void PasswordResetState::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void PasswordResetState::setEmail(const QString &text)
{
    setField(m_email, text);
}

void PasswordResetState::setPassword(const QString &text)
{
    setField(m_password, text);
}

void PasswordResetState::setEmailCode(const QString &text)
{
    setField(m_emailCode, text);
}

void PasswordResetState::setObscurePassword(bool obscure)
{
    if (m_obscurePassword == obscure)
        return;
    m_obscurePassword = obscure;
    emit changed();
}

bool PasswordResetState::languageButton() const
{
    return m_services && m_services->config.isI18nEnabled();
}

void PasswordResetState::sendCode()
{
    runDetached(runSendCode(), kTag + QStringLiteral("sendCode failed: "));
}

void PasswordResetState::submit()
{
    runDetached(runSubmit(), kTag + QStringLiteral("submit failed: "));
}

QCoro::Task<> PasswordResetState::runSendCode()
{
    if (!m_services || m_isSendingCode || countdown() > 0)
        co_return;
    const Lifetime::Watch life = m_life.watch();
    try {
        const QString email = m_email.trimmed();
        if (email.isEmpty()) {
            emit message(m_services->texts().pleaseEnterYourEmailFirst());
            co_return;
        }
        if (!email.contains(u'@')) {
            emit message(m_services->texts().enterValidEmailAddress());
            co_return;
        }
        m_isSendingCode = true;
        emit changed();
        const ApiResult<bool> r = co_await m_services->guestApi.sendEmailVerify(email);
        if (!life.alive())
            co_return;
        const S &texts = m_services->texts();
        if (r.success) {
            emit message(texts.verificationCodeSent());
            if (!life.alive())
                co_return;
            m_countdown->start();
        } else {
            emit message(panelMessage(r.message, texts.failedToSendVerificationCode(), texts));
        }
    } catch (...) {
        if (life.alive())
            emit message(m_services->texts().failedToSendVerificationCode());
    }
    if (life.alive() && m_isSendingCode) {
        m_isSendingCode = false;
        emit changed();
    }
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
        m_isLoading = true;
        emit changed();
        const AuthResult r = co_await m_services->auth.resetPassword(email, code, m_password);
        if (!life.alive())
            co_return;
        if (r.success) {
            emit message(m_services->texts().passwordResetSuccessfully());
            if (life.alive())
                emit replaceRoute(QStringLiteral("/login"));
        } else {
            emit message(panelMessage(r.message, m_services->texts().failedToResetPassword(), m_services->texts()));
        }
    } catch (...) {
        if (life.alive())
            emit message(m_services->texts().resetPasswordFailedTryLater());
    }
    if (life.alive() && m_isLoading) {
        m_isLoading = false;
        emit changed();
    }
}

}  // namespace tamsel
