/*
 * Signs in to and registers with an SSPanel-Metron panel and requests its mailed code. login and
 * registerAccount only fill a form; attempts posts it through sendForm, sorts the answer or the
 * exception into a Step, and then either returns or moves to the next configured URL. Success
 * needs both ret 1 in the reply and a session cookie in the headers. sendEmailCode runs on its own
 * with a single try, and the failures it meets become results with a message.
 */
#include "net/metron/SSPanelMetronAuthApi.h"

#include "l10n/S.h"
#include "net/ApiEndpointManager.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkService.h"
#include "net/TransportError.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/PanelJson.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronAuthApi] ");

// What one attempt ended in.
struct Step {
    std::optional<SSPanelMetronAuthResult> result;  // none: switch to the next URL
    QString switchLog;                              // the log text before the new URL
    QString failure;                                // when no switch is possible
};

Step done(SSPanelMetronAuthResult r)
{
    return Step{std::move(r), {}, {}};
}

Step switchOr(QString log, QString failure)
{
    // The caller appends the new URL to log, so log has to end where that URL belongs.
    return Step{std::nullopt, std::move(log), std::move(failure)};
}

// The value of set-cookie holds the session, so only its name is written. The test is against the
// lower-case name and relies on HttpResponse holding its header names that way.
QString headersForLog(const HttpResponse &response)
{
    QStringList parts;
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it)
        parts.append(it.key() + QStringLiteral(": ")
                     + (it.key() == u"set-cookie" ? QStringLiteral("[REDACTED]") : it.value()));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

// "TransportErrorKind.badCertificate" gives "badCertificate". Without a dot indexOf returns -1,
// and mid(0) keeps the whole text.
QString kindName(TransportErrorKind kind)
{
    const QString full = enumText(kind);
    return full.mid(full.indexOf(u'.') + 1);
}

}  // namespace

QCoro::Task<HttpResponse> SSPanelMetronAuthApi::sendForm(QString path, Json form)
{
    // The URL is fixed before the first suspension, so an endpoint switch while the headers are
    // being built does not redirect this request. Exceptions from the post pass through to
    // attempts, which sorts them.
    const QUrl url = urlFor(path);
    const HeaderMap headers = co_await buildHeaders(std::nullopt, false);
    const std::optional<Json> data = std::move(form);
    HttpResponse response = co_await services().network.postFormData(url, data, headers, path);
    appLog(kTag + QStringLiteral("Response: ") + QString::number(response.statusCode));
    appLog(kTag + QStringLiteral("Headers: ") + headersForLog(response));
    appLog(kTag + QStringLiteral("Body: ") + response.text());
    co_return response;
}

QCoro::Task<SSPanelMetronAuthResult> SSPanelMetronAuthApi::login(QString email, QString password)
{
    Json form = Json::object();
    form["email"] = email.toStdString();
    form["passwd"] = password.toStdString();
    form["remember_me"] = "on";
    co_return co_await attempts(Kind::login, std::move(form));
}

QCoro::Task<SSPanelMetronAuthResult> SSPanelMetronAuthApi::registerAccount(QString email,
                                                                           std::optional<QString> emailCode,
                                                                           std::optional<QString> inviteCode,
                                                                           QString name, QString password)
{
    Json form = Json::object();
    form["name"] = name.toStdString();
    form["email"] = email.toStdString();
    form["passwd"] = password.toStdString();
    // The panel's form has a field for the repeated password; both get the same value here, so a
    // comparison with the user's second entry has to happen before this call.
    form["repasswd"] = password.toStdString();
    // An absent code and an empty one are treated alike: the field is left out of the form and not
    // sent blank.
    if (inviteCode && !inviteCode->isEmpty())
        form["code"] = inviteCode->toStdString();
    if (emailCode && !emailCode->isEmpty())
        form["emailcode"] = emailCode->toStdString();
    co_return co_await attempts(Kind::registration, std::move(form));
}

// Each round yields a Step: with a result it ends the loop, without one the next URL is tried.
// Three URLs allow at most three posts and two switches; when the last round fails as well, its
// own failure text is returned.
QCoro::Task<SSPanelMetronAuthResult> SSPanelMetronAuthApi::attempts(Kind kind, Json form)
{
    const bool login = kind == Kind::login;
    const QString path = login ? QStringLiteral("/auth/login") : QStringLiteral("/auth/register");
    const QString what = login ? QStringLiteral("Login") : QStringLiteral("Register");
    const QStringList urls = services().config.apiUrls();
    // With no configured URL there is still one attempt, against the current base URL.
    const int count = std::max<int>(1, int(urls.size()));
    for (int attempt = 1; attempt <= count; ++attempt) {
        // Read anew in each round because the endpoint manager may have moved on. The value is
        // also what switchEndpoint is told to leave.
        const QString current = services().endpoints.currentApiBaseUrl();
        appLog(kTag + what + QStringLiteral(": ") + current + path + QStringLiteral(" (attempt ")
               + QString::number(attempt) + u')');
        Step step;
        try {
            // The form is copied and not moved, since a later round posts it again.
            const HttpResponse response = co_await sendForm(path, form);
            // Tested before the status, so a challenge sent with a status such as 403 gets its own
            // message and not the one for being signed out. Neither a challenge nor a status other
            // than 200 leads to a switch; a 502 ends the attempts at once.
            if (ApiReply::isCloudflareChallenge(response)) {
                step = done(SSPanelMetronAuthResult::failure(ApiReply::cloudflareMessage()));
            } else if (response.statusCode != 200) {
                step = done(SSPanelMetronAuthResult::failure(statusMessage(response.statusCode)));
            } else if (isHtmlPage(response.text())) {
                step = switchOr(login ? kTag + QStringLiteral("⚠️ 收到 HTML 错误页，切换到: ")
                                      : kTag + QStringLiteral("⚠️ 注册收到 HTML 错误页，切换到: "),
                                kHtml);
            } else {
                // Throws when the body is not a JSON object or when ret or msg has the wrong type.
                // The handlers below turn that into a final failure for a sign-in and into a
                // switch for a registration.
                const Reply reply = readReply(response);
                if (reply.ret == 1) {
                    const std::optional<QString> cookie = extractSessionCookie(response);
                    // ret 1 without a usable cookie is reported as a failure for both kinds, as
                    // there is no session to go on with. For a registration the text says that the
                    // account was made and asks the user to sign in.
                    if (cookie && !cookie->isEmpty())
                        step = done(SSPanelMetronAuthResult::ok(reply.msg, *cookie));
                    else
                        step = done(SSPanelMetronAuthResult::failure(login ? QStringLiteral("未获取到 Session Cookie")
                                                                           : QStringLiteral("注册成功，请登录")));
                } else {
                    // A missing ret lands here like any value other than 1. The default text
                    // replaces only a missing or null msg; an empty msg is passed on as it is.
                    step = done(SSPanelMetronAuthResult::failure(
                        reply.msg.value_or(login ? QStringLiteral("登录失败") : QStringLiteral("注册失败"))));
                }
            }
        } catch (...) {
            // The exception is kept so that its text is read once for all types. It is then thrown
            // again into an inner try, whose handlers choose the log prefix, the failure text and
            // whether to switch.
            const std::exception_ptr error = std::current_exception();
            const QString text = errorText(error);
            const QString switchText =
                kTag + QStringLiteral("⚠️ 连接失败 (") + text + QStringLiteral("，自动切换到: ");
            QString prefix;
            // These defaults hold for a registration after every exception: it switches, and ends
            // with kNetworkError when no URL is left. Only a sign-in overrides them below.
            bool switches = true;
            QString failure = kNetworkError;
            try {
                std::rethrow_exception(error);
            } catch (const HttpException &) {
                prefix = QStringLiteral(" connection error: ");
            } catch (const NetworkFailure &) {
                prefix = QStringLiteral(" network unavailable: ");
            } catch (const TransportError &e) {
                // A lost or refused connection switches for both kinds. Any other kind, a
                // connectTimeout for example, ends a sign-in with "未知错误: connectTimeout" but lets
                // a registration go on.
                if (e.kind() == TransportErrorKind::connectionError) {
                    prefix = QStringLiteral(" socket error: ");
                } else if (login) {
                    prefix = QStringLiteral(" unexpected error: ");
                    switches = false;
                    failure = QStringLiteral("未知错误: ") + kindName(e.kind());
                } else {
                    prefix = QStringLiteral(" error: ");
                }
            } catch (const JsonError &) {
                prefix = login ? QStringLiteral(" parse error: ") : QStringLiteral(" error: ");
                switches = !login;
                if (login)
                    failure = QStringLiteral("数据解析错误，请稍后重试");
            } catch (const PanelFormatError &) {
                prefix = login ? QStringLiteral(" type error: ") : QStringLiteral(" error: ");
                switches = !login;
                if (login)
                    failure = QStringLiteral("数据解析错误，请稍后重试");
            } catch (...) {
                prefix = login ? QStringLiteral(" unexpected error: ") : QStringLiteral(" error: ");
                switches = !login;
                if (login)
                    failure = QStringLiteral("未知错误: Exception");
            }
            appLog(kTag + what + prefix + text);
            step = switches ? switchOr(switchText, failure) : done(SSPanelMetronAuthResult::failure(failure));
        }
        if (step.result)
            co_return *step.result;
        if (attempt == count || urls.size() < 2)
            co_return SSPanelMetronAuthResult::failure(step.failure);
        // No next URL ends the loop early with the failure of this round.
        const std::optional<QString> next = services().endpoints.switchEndpoint(urls, current);
        if (!next)
            co_return SSPanelMetronAuthResult::failure(step.failure);
        appLog(step.switchLog + *next);
    }
    co_return SSPanelMetronAuthResult::failure(kNetworkError);
}

// Makes one request to the current endpoint and never switches. The answer is checked in the same
// order as in attempts: challenge, status, HTML page, then ret.
QCoro::Task<SSPanelMetronResult<bool>> SSPanelMetronAuthApi::sendEmailCode(QString email)
{
    try {
        appLog(kTag + QStringLiteral("Send email verify code: ") + services().endpoints.currentApiBaseUrl()
               + QStringLiteral("/auth/send"));
        const QUrl url = urlFor(QStringLiteral("/auth/send"));
        const HeaderMap headers = co_await buildHeaders(std::nullopt, false);
        Json form = Json::object();
        form["email"] = email.toStdString();
        const std::optional<Json> data = std::move(form);
        const HttpResponse response =
            co_await services().network.postFormData(url, data, headers, QStringLiteral("/auth/send"));
        appLog(kTag + QStringLiteral("Response: ") + QString::number(response.statusCode));
        appLog(kTag + QStringLiteral("Body: ") + response.text());
        if (ApiReply::isCloudflareChallenge(response))
            co_return SSPanelMetronResult<bool>::failure(ApiReply::cloudflareMessage());
        if (response.statusCode != 200)
            co_return SSPanelMetronResult<bool>::failure(statusMessage(response.statusCode));
        if (isHtmlPage(response.text()))
            co_return SSPanelMetronResult<bool>::failure(kHtml);
        const Reply reply = readReply(response);
        if (reply.ret == 1)
            co_return SSPanelMetronResult<bool>::ok(true, reply.msg);
        co_return SSPanelMetronResult<bool>::failure(reply.msg.value_or(QStringLiteral("发送验证码失败")));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Send email verify code error: ") + errorText(e));
    }
    // Reached only after an exception, since every path through the try block returns. The cause
    // goes to the log, the user gets the general network message.
    co_return SSPanelMetronResult<bool>::failure(kNetworkError);
}

std::optional<QString> SSPanelMetronAuthApi::localizeServerMessage(const std::optional<QString> &message,
                                                                   const S &texts)
{
    if (!message || message->isEmpty())
        return std::nullopt;
    // Case, outer spaces and all dots are dropped for the comparison, so "Too many requests."
    // matches "too many requests".
    const QString key = message->toLower().trimmed().remove(u'.');
    if (key == u"the given data was invalid")
        return texts.givenDataInvalid();
    if (key == u"incorrect password")
        return texts.incorrectPassword();
    if (key == u"user not found")
        return texts.userNotFound();
    if (key == u"email not found")
        return texts.emailNotFound();
    if (key == u"account has been banned")
        return texts.accountHasBeenBanned();
    if (key == u"account has been suspended")
        return texts.accountHasBeenSuspended();
    if (key == u"too many requests")
        return texts.tooManyRequests();
    if (key == u"unauthorized")
        return texts.unauthorized();
    // Hands back the text as received, not the lowered key.
    return message;
}

}  // namespace tamsel
