/*
 * Collects a registration form and decides which of its fields the panel requires. started()
 * launches loadPanelConfig(), which adopts either the guest configuration or a permissive
 * fallback; the getters then combine that record with the live application configuration on
 * SSPanel-Metron. The chosen suffix feeds fullEmail(), which both the code request and runSubmit()
 * use, so the code goes to the address that is registered. Changes of the loaded settings or the
 * suffix go out through the shared changed signal, which makes QML read the derived properties
 * again.
 */
#include "screens/auth/RegisterState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronAuthApi.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/GuestApi.h"
#include "screens/auth/AuthMessages.h"
#include "util/Async.h"
#include "util/Log.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[RegisterScreen] ");

// Lets the optional fields reach the auth service as absent rather than as empty text.
std::optional<QString> presentOrNone(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

RegisterState::RegisterState(QObject *parent) : EmailCodeFormState(kTag, parent) {}

// Out of line: the timer's type is complete here.
RegisterState::~RegisterState() = default;

void RegisterState::started()
{
    runDetached(loadPanelConfig(), kTag + QStringLiteral("loadPanelConfig failed: "));
}

// Also adopted on SSPanel-Metron, where its false flags leave the decision to the configured
// section.
PanelConfig RegisterState::fallbackConfig()
{
    PanelConfig config;
    config.isEmailVerify = false;
    config.isInviteForce = false;
    config.isRegister = true;
    return config;
}

bool RegisterState::showsNameField() const
{
    return m_services && m_services->config.isSSPanelMetron();
}

// A domain list from the panel takes precedence over the configured one. An empty result means the
// user types the whole address.
QStringList RegisterState::emailSuffixes() const
{
    if (!m_services)
        return {};
    if (m_panelConfig && !m_panelConfig->emailWhitelist.isEmpty())
        return m_panelConfig->emailWhitelist;
    if (m_services->config.isSSPanelMetron() && m_services->config.hasRegisterEmailSuffixes())
        return m_services->config.registerEmailSuffixes();
    return {};
}

// Either source can demand the code; a false in the panel's record does not override the
// configured requirement.
bool RegisterState::requiresEmailCode() const
{
    if (m_panelConfig && m_panelConfig->isEmailVerify)
        return true;
    return m_services && m_services->config.isSSPanelMetron() && m_services->config.isEmailVerifyRequired();
}

bool RegisterState::requiresInviteCode() const
{
    if (m_panelConfig && m_panelConfig->isInviteForce)
        return true;
    return m_services && m_services->config.isSSPanelMetron() && m_services->config.isInviteCodeRequired();
}

QString RegisterState::fullEmail() const
{
    const QString typed = m_email.trimmed();
    if (!emailSuffixes().isEmpty() && m_selectedSuffix && !typed.contains(u'@'))
        return typed + u'@' + *m_selectedSuffix;
    return typed;
}

void RegisterState::selectSuffix(const QString &suffix)
{
    if (m_selectedSuffix == suffix)
        return;
    m_selectedSuffix = suffix;
    emit changed();
}

// Picks the first domain only while none is chosen, so a later refresh keeps the user's choice. It
// emits nothing; the callers emit changed afterwards.
void RegisterState::ensureSelectedSuffix()
{
    const QStringList suffixes = emailSuffixes();
    if (!suffixes.isEmpty() && !m_selectedSuffix)
        m_selectedSuffix = suffixes.first();
}

void RegisterState::setName(const QString &text)
{
    setField(m_name, text);
}

void RegisterState::setConfirmation(const QString &text)
{
    setField(m_confirmation, text);
}

void RegisterState::setInviteCode(const QString &text)
{
    setField(m_inviteCode, text);
}

void RegisterState::setObscureConfirm(bool obscure)
{
    setFlag(m_obscureConfirm, obscure);
}

void RegisterState::adoptConfig(PanelConfig config)
{
    // Stored before ensureSelectedSuffix(), which reads the list through this record. The single
    // signal comes last, so QML sees settings, suffix and loading flag in agreement.
    m_panelConfig = std::move(config);
    ensureSelectedSuffix();
    m_isLoadingConfig = false;
    emit changed();
}

QCoro::Task<> RegisterState::loadPanelConfig()
{
    if (m_services->config.isSSPanelMetron()) {
        appLog(kTag + QStringLiteral("SSPanel-Metron 面板，使用 OSS 配置"));
        adoptConfig(fallbackConfig());
        // The section may arrive from its remote source after the page opened.
        m_recheck = m_services->clock.createTimer();
        // The callback captures this; the timer belongs to this object and goes away with it.
        m_recheck->start(kRecheckDelay, false, [this] { recheckConfiguredSuffixes(); });
        co_return;
    }
    const Lifetime::Watch life = m_life.watch();
    try {
        const ApiResult<PanelConfig> r = co_await m_services->guestApi.getGuestConfig();
        if (!life.alive())
            co_return;
        // An unsuccessful answer, or one without data, counts like a thrown error: the form opens
        // with the fallback instead of staying in its loading state.
        adoptConfig(r.success && r.data ? *r.data : fallbackConfig());
    } catch (...) {
        if (life.alive())
            adoptConfig(fallbackConfig());
    }
}

// One look after 1500 ms. The signal is needed even if the suffix was already set, since
// emailSuffixes() reads the configuration live and QML would not notice a new list by itself.
void RegisterState::recheckConfiguredSuffixes()
{
    const QStringList suffixes = m_services->config.registerEmailSuffixes();
    appLog(kTag + QStringLiteral("延迟刷新检查: hasEmailSuffix=")
           + (m_services->config.hasRegisterEmailSuffixes() ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", emailSuffix=[") + suffixes.join(QStringLiteral(", ")) + u']');
    if (suffixes.isEmpty())
        return;
    appLog(kTag + QStringLiteral("✓ 检测到 OSS 远程配置已加载，刷新 UI"));
    ensureSelectedSuffix();
    emit changed();
}

QCoro::Task<EmailCodeFormState::CodeAnswer> RegisterState::requestCode(const QString &address)
{
    if (m_services->config.isSSPanelMetron()) {
        // A local of the coroutine frame, so it lives across the co_await that uses it.
        SSPanelMetronAuthApi api(m_services->panel);
        const SSPanelMetronResult<bool> r = co_await api.sendEmailCode(address);
        co_return CodeAnswer{r.success, r.message};
    }
    const ApiResult<bool> r = co_await m_services->guestApi.sendEmailVerify(address);
    co_return CodeAnswer{r.success, r.message};
}

QCoro::Task<> RegisterState::runSubmit()
{
    if (!m_services || m_isLoading)
        co_return;
    const Lifetime::Watch life = m_life.watch();
    try {
        const S &texts = m_services->texts();
        // Name, e-mail and codes are trimmed; the passwords count as typed.
        const QString email = fullEmail();
        const QString inviteCode = m_inviteCode.trimmed();
        const QString emailCode = m_emailCode.trimmed();
        std::optional<QString> refusal;
        // Tests the typed part, not the full address: with a suffix chosen, an empty field gives
        // "@c.d", which would pass the check for @ below.
        if (m_email.trimmed().isEmpty() || m_password.isEmpty() || m_confirmation.isEmpty())
            refusal = texts.pleaseFillInAllRequiredFields();
        else if (!email.contains(u'@'))
            refusal = texts.enterValidEmailAddress();
        else if (m_password != m_confirmation)
            refusal = texts.passwordsDoNotMatch();
        else if (m_password.length() < 6)
            refusal = texts.passwordMinLength6();
        else if (requiresInviteCode() && inviteCode.isEmpty())
            refusal = texts.pleaseEnterInviteCode();
        else if (requiresEmailCode() && emailCode.isEmpty())
            refusal = texts.pleaseEnterVerificationCode();
        if (refusal) {
            emit message(*refusal);
            co_return;
        }
        // From here until the answer, the check at the top turns a second submit away.
        setFlag(m_isLoading, true);
        const AuthResult r = co_await m_services->auth.registerAccount(
            email, presentOrNone(emailCode), presentOrNone(inviteCode), presentOrNone(m_name.trimmed()), m_password);
        // Nothing of this object may be read once it has gone, not even the services pointer
        // needed for the texts.
        if (!life.alive())
            co_return;
        if (r.success)
            emit replaceRoute(QStringLiteral("/main"));
        else
            emit message(panelMessage(r.message, m_services->texts().registrationFailed(), m_services->texts()));
    } catch (...) {
        if (life.alive())
            emit message(m_services->texts().registrationFailedPleaseTryAgainLater());
    }
    if (life.alive())
        setFlag(m_isLoading, false);
}

}  // namespace tamsel
