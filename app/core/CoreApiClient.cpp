/*
 * Fetches the version and the proxies through m_requests and turns an unsuccessful outcome into
 * one CoreError with a common prefix. Each method collects the reason in a string and throws after
 * its try block, so its own handler cannot catch that error and prefix it a second time.
 */
#include "core/CoreApiClient.h"

#include "core/CoreError.h"
#include "net/HttpResponse.h"
#include "util/Log.h"

namespace tamsel {

namespace {

const QString kUnreachable = QStringLiteral("无法连接到Clash核心: ");

}  // namespace

CoreApiClient::CoreApiClient(Clock &clock, CorePorts ports, const ControllerSecret &secret)
    : m_requests(clock, ports, secret)
{}

void CoreApiClient::close()
{
    m_requests.close();
}

QCoro::Task<QString> CoreApiClient::getVersion(Millis limit)
{
    QString error;
    try {
        const HttpResponse response = co_await m_requests.send("GET", QStringLiteral("/version"), std::nullopt, limit);
        // The body is handed on as text and not checked to be JSON.
        if (response.statusCode == 200)
            co_return decodeControllerBody(response);
        appLog(QStringLiteral("获取版本信息失败: ") + QString::number(response.statusCode) + QStringLiteral(", ")
               + decodeControllerBody(response));
        error = QStringLiteral("获取版本信息失败: ") + QString::number(response.statusCode);
    } catch (const std::exception &e) {
        error = controllerErrorText(e);
    }
    appLog(kUnreachable + error);
    throw CoreError(kUnreachable + error);
}

QCoro::Task<Json> CoreApiClient::getProxies(Millis limit)
{
    QString error;
    try {
        const HttpResponse response = co_await m_requests.send("GET", QStringLiteral("/proxies"), std::nullopt, limit);
        if (response.statusCode == 200) {
            Json json = parseJson(response.body);
            // A 200 answer alone is not enough: a body such as [] parses but is reported as an
            // error.
            if (json.is_object())
                co_return json;
            error = QStringLiteral("the proxies answer is not a JSON object");
        } else {
            error = QStringLiteral("获取代理状态失败: ") + QString::number(response.statusCode);
        }
    } catch (const std::exception &e) {
        error = controllerErrorText(e);
    }
    // Unlike getVersion, this writes no log line, so the reason reaches the caller only in the
    // exception.
    throw CoreError(kUnreachable + error);
}

}  // namespace tamsel
