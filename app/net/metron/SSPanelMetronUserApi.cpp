/*
 * Sends the signed-in user's requests to the panel and turns each reply into a result the caller
 * can show. The two information calls and the traffic log hand the response to shared parsers
 * together with a record reader, while the password change checks the reply step by step itself.
 * Each request runs inside a try block: an exception is logged and control falls through to the
 * fixed failure text after the block.
 */
#include "net/metron/SSPanelMetronUserApi.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QRegularExpression>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronUserApi] ");

HeaderMap ajaxHeader()
{
    return HeaderMap{{QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}};
}

}  // namespace

QString SSPanelMetronUserApi::logExcerpt(const QString &body, qsizetype limit)
{
    // Redacted before cutting, so that no half value at the edge escapes the pattern.
    static const QRegularExpression credential(QStringLiteral(
        R"RX("(passwd|uuid|ssrSubToken|subUrl|link|clash|surge|token|sub_token)"\s*:\s*"(?:[^"\\]|\\.)*")RX"));
    QString redacted = body;
    // The pattern steps over escaped quotes, so a value ends only at its real closing quote, and
    // \1 puts the key back: "uuid" : "ab\"c" becomes "uuid":"[REDACTED]".
    redacted.replace(credential, QStringLiteral(R"("\1":"[REDACTED]")"));
    // The dots are added even when nothing was cut: a 7-character body with limit 200 comes out
    // with 10 characters.
    return redacted.left(limit) + QStringLiteral("...");
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronUserInfo>> SSPanelMetronUserApi::getUserInfo()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("/getuserinfo"));
        appLog(kTag + QStringLiteral("Response body: ") + logExcerpt(response.text(), 200));
        co_return parseResponse<SSPanelMetronUserInfo>(
            response,
            [](const Json *info) {
                // A null pointer has to become an error here, since the reader below dereferences
                // it.
                if (!info)
                    throw PanelFormatError(QStringLiteral("Missing user field in response"));
                return SSPanelMetronUserInfo::fromJson(*info);
            },
            std::string("info"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get user info error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<SSPanelMetronUserInfo>::failure(QStringLiteral("获取用户信息失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronInviteInfo>> SSPanelMetronUserApi::getInviteInfo()
{
    try {
        const HttpResponse response = co_await post(QStringLiteral("/getuserinviteinfo"));
        appLog(kTag + QStringLiteral("Invite info response: ") + response.text().left(300) + QStringLiteral("..."));
        co_return parseResponse<SSPanelMetronInviteInfo>(
            response,
            [](const Json *info) {
                if (!info)
                    throw PanelFormatError(QStringLiteral("Missing inviteInfo field in response"));
                return SSPanelMetronInviteInfo::fromJson(*info);
            },
            std::string("inviteInfo"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get invite info error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<SSPanelMetronInviteInfo>::failure(QStringLiteral("获取邀请信息失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronTrafficLogRecord>>> SSPanelMetronUserApi::getTrafficLogs()
{
    try {
        // Held as a local so that it stays in the coroutine frame while the request is suspended.
        const std::optional<HeaderMap> extra = ajaxHeader();
        // The path asks for one page of 100 rows, highest id first, so older records are not
        // requested.
        const HttpResponse response = co_await get(kTrafficLogPath, extra);
        co_return parseTableResponse<SSPanelMetronTrafficLogRecord>(response, &SSPanelMetronTrafficLogRecord::fromJson,
                                                                    TableVariant::trafficLog);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get traffic logs error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<QList<SSPanelMetronTrafficLogRecord>>::failure(
        QStringLiteral("获取流量日志失败，请稍后重试"));
}

// The new password comes first; both are QString, so swapped arguments would compile and send the
// wrong form.
QCoro::Task<SSPanelMetronResult<bool>> SSPanelMetronUserApi::changePassword(QString newPassword, QString oldPassword)
{
    try {
        Json form = Json::object();
        form["oldpwd"] = oldPassword.toStdString();
        form["pwd"] = newPassword.toStdString();
        // repwd repeats the same value, so a mismatch between two typed entries has to be caught
        // before this call.
        form["repwd"] = newPassword.toStdString();
        const std::optional<Json> data = std::move(form);
        const HttpResponse response = co_await post(QStringLiteral("/user/password"), data);
        const QString body = response.text();
        appLog(kTag + QStringLiteral("Change password response: ") + body);
        if (response.statusCode != 200)
            co_return SSPanelMetronResult<bool>::failure(statusMessage(response.statusCode));
        if (body.isEmpty())
            co_return SSPanelMetronResult<bool>::failure(kEmpty);
        // A page in place of a JSON reply is reported as a lost sign-in; the test comes before
        // readReply so that the page is not read as a reply.
        if (isHtmlPage(body))
            co_return SSPanelMetronResult<bool>::failure(kSignedOut);
        const Reply reply = readReply(response);
        // A reply without ret counts as 0, that is, as a refusal.
        if (reply.ret.value_or(0) == 1)
            co_return SSPanelMetronResult<bool>::ok(true, reply.msg.value_or(QStringLiteral("修改密码失败")));
        co_return SSPanelMetronResult<bool>::failure(reply.msg.value_or(QStringLiteral("修改密码失败")));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Change password error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<bool>::failure(QStringLiteral("修改密码失败，请稍后重试"));
}

}  // namespace tamsel
