/*
 * Runs the part of the e-mail forms that asks a panel to mail a code. `start` binds the services
 * and creates the countdown, then calls the `started` hook. `sendCode` launches `runSendCode`,
 * which checks the address, awaits the subclass's `requestCode` and starts the countdown on
 * success. Results reach the page through `message`, and state changes through `changed`.
 */
#include "screens/auth/EmailCodeFormState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "screens/auth/AuthMessages.h"
#include "util/Async.h"

namespace tamsel {

EmailCodeFormState::EmailCodeFormState(QString tag, QObject *parent) : QObject(parent), m_tag(std::move(tag)) {}

EmailCodeFormState::~EmailCodeFormState()
{
    m_life.end();
}

void EmailCodeFormState::componentComplete()
{
    if (AuthScreenContext *context = AuthScreenContext::of(qmlEngine(this)))
        start(*context);
}

void EmailCodeFormState::start(AuthScreenContext &context)
{
    if (m_services)
        return;
    m_services = &context.services;
    m_countdown = std::make_unique<CodeCountdown>(m_services->clock);
    // `countdown` is exposed under `changed`, so each tick has to be relayed for QML to read it
    // again.
    connect(m_countdown.get(), &CodeCountdown::remainingChanged, this, &EmailCodeFormState::changed);
    started();
}

void EmailCodeFormState::setField(QString &field, const QString &text)
{
    // An unchanged value emits nothing, which stops a two-way binding from echoing.
    if (field == text)
        return;
    field = text;
    emit changed();
}

void EmailCodeFormState::setFlag(bool &flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    emit changed();
}

void EmailCodeFormState::setEmail(const QString &text)
{
    setField(m_email, text);
}

void EmailCodeFormState::setPassword(const QString &text)
{
    setField(m_password, text);
}

void EmailCodeFormState::setEmailCode(const QString &text)
{
    setField(m_emailCode, text);
}

void EmailCodeFormState::setObscurePassword(bool obscure)
{
    setFlag(m_obscurePassword, obscure);
}

bool EmailCodeFormState::languageButton() const
{
    return m_services && m_services->config.isI18nEnabled();
}

void EmailCodeFormState::sendCode()
{
    runDetached(runSendCode(), m_tag + QStringLiteral("sendCode failed: "));
}

void EmailCodeFormState::submit()
{
    runDetached(runSubmit(), m_tag + QStringLiteral("submit failed: "));
}

QCoro::Task<> EmailCodeFormState::runSendCode()
{
    // Refuses a second request while one is running or the wait has seconds left.
    if (!m_services || m_isSendingCode || countdown() > 0)
        co_return;
    const Lifetime::Watch life = m_life.watch();
    try {
        if (m_email.trimmed().isEmpty()) {
            emit message(m_services->texts().pleaseEnterYourEmailFirst());
            co_return;
        }
        // A subclass may build the address differently from the typed field, so the "@" is checked
        // on the final address.
        const QString address = codeAddress();
        if (!address.contains(u'@')) {
            emit message(m_services->texts().enterValidEmailAddress());
            co_return;
        }
        setFlag(m_isSendingCode, true);
        const CodeAnswer answer = co_await requestCode(address);
        if (!life.alive())
            co_return;
        const S &texts = m_services->texts();
        if (answer.sent) {
            emit message(texts.verificationCodeSent());
            // A slot connected to `message` may destroy the page, so the watch is asked again
            // before the countdown is used.
            if (!life.alive())
                co_return;
            m_countdown->start();
        } else {
            emit message(panelMessage(answer.message, texts.failedToSendVerificationCode(), texts));
        }
    } catch (...) {
        if (life.alive())
            emit message(m_services->texts().failedToSendVerificationCode());
    }
    // The early returns above skip this safely for the flag's state: the failed checks leave
    // before it is set.
    if (life.alive())
        setFlag(m_isSendingCode, false);
}

}  // namespace tamsel
