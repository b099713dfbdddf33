/*
 * Drives a sign-in form from loading the remembered values to leaving for the main screen.
 * Completion by QML leads to start(), which sets the context that handleLogin() and
 * openCustomerService() test, reads two configuration switches and begins loadSavedCredentials().
 * handleLogin() runs login() as a detached coroutine: it asks the auth service, has
 * saveCredentials() store or clear the values, and replaces the route. Both long-running
 * coroutines can outlive the object, so they take a Watch on m_life and, once it has ended, keep
 * to their locals and the services.
 */
#include "screens/auth/LoginState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronAuthApi.h"
#include "net/v2board/AuthService.h"
#include "platform/PreferenceStore.h"
#include "shell/Navigator.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "support/CustomerService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[LoginScreen] ") + text);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

LoginState::LoginState(QObject *parent) : QObject(parent) {}

// login() or loadSavedCredentials() may still be suspended here and resume later. Ending m_life
// makes their Watch report false, which is what keeps them from touching members of a destroyed
// object.
LoginState::~LoginState()
{
    m_life.end();
}

void LoginState::componentComplete()
{
    // The context hangs on the QML engine, so the lookup waits until QML has completed the object.
    AuthScreenContext *context = AuthScreenContext::of(qmlEngine(this));
    if (!context) {
        // A view without the application's services (a bare root view) shows an inert form.
        appLog(QStringLiteral("[LoginScreen] 没有登录服务，页面不可用"));
        return;
    }
    start(*context);
}

void LoginState::start(AuthScreenContext &context)
{
    // The guard keeps a second call from connecting configChanged twice and loading the
    // credentials again over what the user has typed since.
    if (m_context)
        return;
    m_context = &context;
    // A reload at run time shows on the open page.
    connect(&context.services.config, &AppConfigService::configChanged, this, &LoginState::readConfig);
    readConfig();
    runDetached(loadSavedCredentials(), QStringLiteral("[LoginScreen] ❌ 加载凭据异常: "));
}

void LoginState::readConfig()
{
    const AppConfigService &config = m_context->services.config;
    const bool language = config.isI18nEnabled();
    const bool customerService = config.showCustomerServiceOnLogin();
    // Both switches share one signal, so it goes out once when either differs. The members begin
    // as false, so a first reading of false and false emits nothing.
    if (language == m_languageButton && customerService == m_customerServiceButton)
        return;
    m_languageButton = language;
    m_customerServiceButton = customerService;
    emit configChanged();
}

QString LoginState::maskEmail(const QString &email)
{
    // Four characters "abcd" become "abc***", so the result does not show how long the address
    // was.
    return email.size() > 3 ? email.left(3) + QStringLiteral("***") : email;
}

void LoginState::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
}

void LoginState::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
}

void LoginState::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void LoginState::toggleObscure()
{
    m_obscurePassword = !m_obscurePassword;
    emit obscurePasswordChanged();
}

void LoginState::toggleRemember()
{
    m_rememberPassword = !m_rememberPassword;
    emit rememberPasswordChanged();
}

void LoginState::handleLogin()
{
    // A QCoro task runs at once up to its first suspension, so login() has set m_isLoading before
    // this method returns, and a second tap stops here.
    if (m_isLoading || !m_context)
        return;
    runDetached(login(), QStringLiteral("[LoginScreen] 登录异常: "));
}

void LoginState::submitFromKeyboard()
{
    // The e-mail is tested untrimmed: a field of blanks passes here and is refused in login() with
    // a message, while a truly empty field is passed over silently.
    if (m_email.isEmpty() || m_password.isEmpty())
        return;
    handleLogin();
}

void LoginState::openCustomerService()
{
    if (!m_context)
        return;
    runDetached(m_context->services.customerService.open(), QStringLiteral("[LoginScreen] 打开客服失败: "));
}

QCoro::Task<> LoginState::login()
{
    // Taken before the first co_await, while the object certainly exists. The services are bound
    // to a local for the same reason: after a suspension m_context may be gone together with this
    // object.
    const Lifetime::Watch watch = m_life.watch();
    AuthScreenContext::Services &s = m_context->services;
    log(QStringLiteral("========== 开始登录 =========="));
    // Copies, so that typing during the request changes neither what is sent nor what is saved
    // afterwards. Only the e-mail is trimmed; blanks in a password count.
    const QString email = m_email.trimmed();
    const QString password = m_password;
    // The switch as it is when the answer comes; a page that went keeps the one it showed last.
    bool remember = m_rememberPassword;
    // Logs are exported for support: the address is masked as everywhere else.
    log(QStringLiteral("email: ") + maskEmail(email));
    // Leaves before setLoading(true), so this exit has no loading flag to reset.
    if (email.isEmpty() || password.isEmpty()) {
        log(QStringLiteral("邮箱或密码为空，取消登录"));
        emit message(s.texts().pleaseEnterEmailAndPassword());
        co_return;
    }
    setLoading(true);
    log(QStringLiteral("调用 AuthService().login()..."));
    try {
        const AuthResult result = co_await s.auth.login(email, password);
        log(QStringLiteral("登录结果: isSuccess=") + yesNo(result.success) + QStringLiteral(", message=")
            + result.message.value_or(QStringLiteral("null")));
        if (result.success) {
            log(QStringLiteral("登录成功，保存凭据..."));
            // The user may have flipped the switch while the request ran. Without a living page
            // the value copied at the start stands.
            if (watch.alive())
                remember = m_rememberPassword;
            // Awaited before the route is replaced. It swallows its own failures, so a broken
            // store does not end in the catch below and report a good sign-in as failed.
            co_await saveCredentials(s, remember, email, password);
            log(QStringLiteral("凭据已保存"));
            // The answer goes to the log only; whether the page is left depends on the Watch
            // alone.
            const bool loggedIn = co_await s.tokens.isLoggedIn();
            log(QStringLiteral("验证登录状态: isLoggedIn=") + yesNo(loggedIn));
            if (!watch.alive()) {
                log(QStringLiteral("⚠️ Widget 已 unmounted，无法跳转"));
            } else {
                log(QStringLiteral("跳转到 /main..."));
                s.navigator.replace(QStringLiteral("/main"));
                log(QStringLiteral("跳转命令已执行"));
            }
        } else {
            log(QStringLiteral("登录失败: ") + result.message.value_or(QStringLiteral("null")));
            if (watch.alive()) {
                const S &texts = s.texts();
                // A server message that has a localized form is shown in that form; otherwise the
                // general failure text stands in.
                emit message(
                    SSPanelMetronAuthApi::localizeServerMessage(result.message, texts).value_or(texts.loginFailed()));
            }
        }
    } catch (...) {
        log(QStringLiteral("登录异常: ") + errorText(std::current_exception()));
        if (watch.alive())
            emit message(s.texts().loginFailedPleaseTryAgainLater());
    }
    // Reached after success, refusal and exception alike, so the button is released in each case.
    // replace() may have ended this object, hence the fresh check.
    if (watch.alive())
        setLoading(false);
    log(QStringLiteral("========== 登录流程结束 =========="));
}

// Static, with the strings by value: the coroutine frame owns its copies and needs nothing from
// the page, so saving finishes even if the page closes meanwhile. The services are a reference and
// must last until it ends.
QCoro::Task<> LoginState::saveCredentials(AuthScreenContext::Services &s, bool remember, QString email,
                                          QString password)
{
    log(QStringLiteral("💾 保存凭据, rememberPassword=") + yesNo(remember));
    try {
        if (!remember) {
            // The flag goes first: if a removal from the store throws, the next
            // loadSavedCredentials() already stops at the missing flag and does not fill the form.
            s.preferences.remove(kRememberKey);
            co_await s.storage.remove(kSecureEmailKey);
            co_await s.storage.remove(kSecurePasswordKey);
            log(QStringLiteral("🗑️ 已清除保存的凭据"));
            co_return;
        }
        s.preferences.setValue(kRememberKey, true);
        co_await s.storage.write(kSecureEmailKey, email);
        co_await s.storage.write(kSecurePasswordKey, password);
        log(QStringLiteral("✅ 凭据已保存到 SecureStorage (email=") + maskEmail(email) + u')');
        // Read back for the log only. OK means that some value came back; it is not compared with
        // what was written.
        const std::optional<QString> emailBack = co_await s.storage.read(kSecureEmailKey);
        const std::optional<QString> passwordBack = co_await s.storage.read(kSecurePasswordKey);
        const auto okOrFail = [](const std::optional<QString> &v) {
            return v ? QStringLiteral("OK") : QStringLiteral("FAIL");
        };
        log(QStringLiteral("🔍 写入验证: email=") + okOrFail(emailBack) + QStringLiteral(", pwd=")
            + okOrFail(passwordBack));
    } catch (...) {
        log(QStringLiteral("❌ 保存凭据失败: ") + errorText(std::current_exception()));
    }
}

// E-mail and password move independently, so one can succeed while the other stays for a later
// attempt. An exception from the store is not caught here: it ends the caller's load with the
// plain value still in place. Once both keys are gone, a run changes nothing.
QCoro::Task<> LoginState::migrateLegacyCredentials(AuthScreenContext::Services &s)
{
    const std::optional<QString> email = s.preferences.getString(kLegacyEmailKey);
    if (email && !email->isEmpty()) {
        log(QStringLiteral("发现旧版明文凭据，迁移到安全存储..."));
        // Removed only once the store holds it on disk: a failed write keeps it for the next opening.
        if (co_await s.storage.write(kSecureEmailKey, *email))
            s.preferences.remove(kLegacyEmailKey);
        else
            log(QStringLiteral("⚠️ 旧版邮箱未能写入安全存储，保留到下次迁移"));
    }
    const std::optional<QString> password = s.preferences.getString(kLegacyPasswordKey);
    if (password && !password->isEmpty()) {
        if (co_await s.storage.write(kSecurePasswordKey, *password)) {
            s.preferences.remove(kLegacyPasswordKey);
            log(QStringLiteral("✅ 凭据已迁移到安全存储，旧数据已删除"));
        } else {
            log(QStringLiteral("⚠️ 旧版密码未能写入安全存储，保留到下次迁移"));
        }
    }
}

QCoro::Task<> LoginState::loadSavedCredentials()
{
    const Lifetime::Watch watch = m_life.watch();
    AuthScreenContext::Services &s = m_context->services;
    log(QStringLiteral("🔍 开始加载已保存的凭据..."));
    try {
        // Must come before the reads below, so that values moved just now are found in the secure
        // store. It runs whatever the remember flag says.
        co_await migrateLegacyCredentials(s);
        const bool remember = s.preferences.getBool(kRememberKey).value_or(false);
        log(QStringLiteral("📋 remember_password flag = ") + yesNo(remember));
        if (!remember) {
            log(QStringLiteral("ℹ️ 记住密码未启用，跳过加载"));
        } else {
            // Each read has its own try block: if the e-mail cannot be read, it stays empty and
            // the password is still loaded, and the other way round.
            QString email;
            try {
                email = (co_await s.storage.read(kSecureEmailKey)).value_or(QString());
                log(QStringLiteral("📧 SecureStorage email: ")
                    + (email.isEmpty() ? QStringLiteral("(空)") : email.left(3) + QStringLiteral("***")));
            } catch (...) {
                log(QStringLiteral("❌ SecureStorage 读取 email 失败: ") + errorText(std::current_exception()));
            }
            QString password;
            try {
                password = (co_await s.storage.read(kSecurePasswordKey)).value_or(QString());
                log(QStringLiteral("🔑 SecureStorage password: ")
                    + (password.isEmpty() ? QStringLiteral("(空)") : QStringLiteral("******")));
            } catch (...) {
                log(QStringLiteral("❌ SecureStorage 读取 password 失败: ") + errorText(std::current_exception()));
            }
            if (email.isEmpty() && password.isEmpty())
                log(QStringLiteral(
                    "⚠️ remember=true 但 SecureStorage 中无凭据数据！可能存储已损坏"));
            if (watch.alive()) {
                // The switch is set before the two setters emit, so a handler of emailChanged or
                // passwordChanged already sees it on.
                m_rememberPassword = true;
                setEmail(email);
                setPassword(password);
                emit rememberPasswordChanged();
                log(QStringLiteral("✅ 凭据加载完成"));
            }
        }
    } catch (...) {
        log(QStringLiteral("❌ 加载凭据异常: ") + errorText(std::current_exception()));
    }
    // Set after a skipped or failed load too: it tells that loading has ended, not that values
    // were found.
    if (watch.alive())
        m_credentialsLoaded = true;
}

}  // namespace tamsel
