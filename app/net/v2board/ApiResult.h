#pragma once

#include "net/HttpResponse.h"
#include "util/Json.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tamsel {

// The result of every v2board-family call: the record of a success, or one
// user-facing message and a status code.
template<typename T>
struct ApiResult {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> message;
    std::optional<int> statusCode;

    static ApiResult ok(T value) { return ApiResult{true, std::move(value), std::nullopt, std::nullopt}; }
    static ApiResult failure(QString text, std::optional<int> code = std::nullopt)
    {
        return ApiResult{false, std::nullopt, std::move(text), code};
    }
    // The same failure for another data type.
    template<typename U>
    static ApiResult from(const ApiResult<U> &failed)
    {
        return failure(failed.message.value_or(QString()), failed.statusCode);
    }
};

// Reading panel answers into results. Nothing here throws.
class ApiReply {
public:
    // Not an HTTP status: a Cloudflare challenge.
    static constexpr int kCloudflareCode = 1006;
    static inline const QString kInvalidFormat = QStringLiteral("服务器返回了无效的数据格式");

    struct Failure {
        QString message;
        int statusCode;
    };
    using Accept = std::function<void(const Json &)>;

    template<typename T>
    static ApiResult<T> parseResponse(const HttpResponse &response, std::function<T(const Json &)> fromJson,
                                      const std::optional<QString> &action = std::nullopt)
    {
        std::optional<T> value;
        const std::optional<Failure> failed = parse(
            response, [&](const Json &data) { value = fromJson(data); }, action);
        if (failed)
            return ApiResult<T>::failure(failed->message, failed->statusCode);
        return ApiResult<T>::ok(std::move(*value));
    }
    static ApiResult<bool> parseActionResult(const HttpResponse &response,
                                             const std::optional<QString> &action = std::nullopt);

    // Calls `accept` with the reply's data on a success; any error it throws
    // becomes the invalid-format failure.
    static std::optional<Failure> parse(const HttpResponse &response, const Accept &accept,
                                        const std::optional<QString> &action);

    // Throws JsonError "Invalid JSON response" after logging the reason.
    static Json decodeJson(const HttpResponse &response);
    static QString statusMessage(int status, const std::optional<QString> &action, bool nginxBlocked = false);
    static bool isJson(const HttpResponse &response);
    static bool isCloudflareChallenge(const HttpResponse &response);
    static bool isCdnErrorPage(const HttpResponse &response);
    // A 401 or 403 page (not JSON) from nginx.
    static bool isNginxBlock(const HttpResponse &response);
    static QString cloudflareMessage();
};

}  // namespace tamsel
