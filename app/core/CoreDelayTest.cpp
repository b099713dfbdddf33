/*
 * Asks the core's HTTP controller to measure one proxy's delay and turns the outcome into a
 * number. Both entry points run the same coroutine, which builds the request, sends it and logs
 * the result; they differ in where the client comes from, a fresh one closed after the call or a
 * lease from the kept pool. A failed exchange, a status other than 200 or an unusable body ends as
 * -1.
 */
#include "core/CoreDelayTest.h"

#include "core/CoreRequests.h"
#include "net/HttpClient.h"
#include "net/TransportError.h"
#include "util/Json.h"
#include "util/Log.h"

#include <limits>
#include <memory>

namespace tamsel {

namespace {

bool isTimeout(TransportErrorKind kind)
{
    return kind == TransportErrorKind::connectTimeout || kind == TransportErrorKind::sendTimeout
           || kind == TransportErrorKind::receiveTimeout;
}

// A body that is not an object throws, while a missing, non-integer or out-of-range delay gives -1
// directly. {"delay": 120} gives 120.
int delayOf(const QByteArray &body)
{
    const Json json = parseJson(body);
    if (!json.is_object())
        throw JsonError("the delay answer is not a JSON object");
    const Json *delay = member(json, "delay");
    const std::optional<qint64> value = delay ? asInteger(*delay) : std::nullopt;
    // Checked before the narrowing cast: 3000000000 is above the int maximum of 2147483647 and
    // gives -1 instead of a wrapped number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return -1;
    return int(*value);
}

// The client and the secret are references used inside a coroutine, so both must live until it
// completes.
QCoro::Task<int> delayOver(HttpClient &client, CorePorts ports, const ControllerSecret &secret, QString proxyName,
                           QString testUrl)
{
    const QString prefix = QStringLiteral("[CoreController] testDelay(") + proxyName + u')';

    HttpRequest request;
    // Encoding keeps a slash in a proxy name or an ampersand in the test URL from being read as
    // part of this request's own path or query. The core's probe ends after 5000 ms and the
    // client's limit is 6000, which leaves a second for the core to report a failed probe.
    request.url = urlFromText(ports.baseUrl() + QStringLiteral("/proxies/") + percentEncodeComponent(proxyName)
                              + QStringLiteral("/delay?url=") + percentEncodeComponent(testUrl)
                              + QStringLiteral("&timeout=") + QString::number(kCoreDelayProbeTimeoutMs));
    // Only the secret, and only once there is one.
    if (!secret.isEmpty())
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + secret.value());

    int result = -1;
    try {
        const HttpResponse response = co_await client.send(std::move(request));
        switch (response.statusCode) {
        case 200:
            result = delayOf(response.body);
            appLog(prefix + QStringLiteral(" via API = ") + QString::number(result) + QStringLiteral("ms"));
            break;
        case 404:
            appLog(prefix + QStringLiteral(" API 返回 404（节点未找到，provider 可能未就绪）"));
            break;
        case 503:
            appLog(prefix + QStringLiteral(" API 返回 503（节点不可达）"));
            break;
        default:
            appLog(prefix + QStringLiteral(" API 返回 ") + QString::number(response.statusCode));
            break;
        }
    } catch (const TransportError &e) {
        // The three timeout kinds share one log text; other transport errors keep their own
        // message.
        const QString error = isTimeout(e.kind()) ? QStringLiteral("API timeout") : e.message();
        appLog(prefix + QStringLiteral(" API 失败: ") + error);
        result = -1;
    } catch (const std::exception &e) {
        appLog(prefix + QStringLiteral(" API 失败: ") + controllerErrorText(e));
        result = -1;
    }
    co_return result;
}

}  // namespace

QCoro::Task<int> testCoreDelay(Clock &clock, CorePorts ports, const ControllerSecret &secret, QString proxyName,
                               QString testUrl)
{
    const std::shared_ptr<HttpClient> client =
        HttpClient::create(clock, HttpRoute::direct(), CoreDelayClients::settings(), {});
    const int result = co_await delayOver(*client, std::move(ports), secret, std::move(proxyName), std::move(testUrl));
    client->close();
    co_return result;
}

QCoro::Task<int> testCoreDelay(CoreDelayClients &clients, CorePorts ports, const ControllerSecret &secret,
                               QString proxyName, QString testUrl)
{
    // Held until the answer is in, so that no other test shares the connection meanwhile.
    const CoreDelayClients::Lease lease = clients.acquire();
    co_return co_await delayOver(lease.client(), std::move(ports), secret, std::move(proxyName), std::move(testUrl));
}

}  // namespace tamsel
