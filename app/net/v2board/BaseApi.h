#pragma once

#include "net/HeaderMap.h"
#include "net/HttpResponse.h"
#include "net/v2board/ApiResult.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class ApiEndpointManager;
class AppEventBus;
class NetworkConfigSource;
class NetworkService;
class TokenService;
class UserAgentService;

// What every v2board-family client is built on.
struct PanelServices {
    NetworkService &network;
    TokenService &tokens;
    ApiEndpointManager &endpoints;
    const NetworkConfigSource &config;
    UserAgentService &userAgent;
    AppEventBus &events;
};

// The request pipeline of the v2board-family clients: path encryption,
// headers, the selected base URL and the switch to the next one when an
// endpoint is broken.
class BaseApi {
public:
    static inline const QString kCheckoutPath = QStringLiteral("api/v1/user/order/checkout");

    explicit BaseApi(PanelServices services);
    virtual ~BaseApi() = default;

    QCoro::Task<QString> userAgent();
    QCoro::Task<HeaderMap> buildHeaders(std::optional<QString> iv);
    QCoro::Task<HeaderMap> buildAuthHeaders(std::optional<HeaderMap> extra, std::optional<QString> iv);

    QCoro::Task<HttpResponse> get(QString path, bool withAuth = true);
    QCoro::Task<HttpResponse> post(QString path, Json data, bool withAuth = true);
    // The checkout form post; the caller gives "Referer" and "Origin".
    QCoro::Task<HttpResponse> postForm(Json data, HeaderMap extra);

    QString joinUrl(const QString &path) const;
    bool checkEndpointFailure(const HttpResponse &response);

    const PanelServices &services() const { return m_services; }

protected:
    enum class Send { get, post, postForm };

    // The fixed texts of one client operation.
    struct CallText {
        std::optional<QString> action;  // before the status texts
        QString errorLog;               // logged with the error; empty: no line
        QString failure;                // the message after an exception
        QString responseLog;            // logged with the reply body; empty: no line
    };

    // One operation: GET or JSON POST, then `read`; any exception becomes the failure text.
    template<typename T>
    QCoro::Task<ApiResult<T>> callWith(Send kind, QString path, Json body, bool withAuth,
                                       std::function<ApiResult<T>(const HttpResponse &)> read, CallText text)
    {
        try {
            HttpResponse response;
            if (kind == Send::get)
                response = co_await get(path, withAuth);
            else
                response = co_await post(path, std::move(body), withAuth);
            if (!text.responseLog.isEmpty())
                appLog(text.responseLog + response.text());
            co_return read(response);
        } catch (const std::exception &e) {
            if (!text.errorLog.isEmpty())
                appLog(text.errorLog + errorText(e));
        }
        co_return ApiResult<T>::failure(text.failure);
    }

    // parseResponse with a record reader.
    template<typename T>
    QCoro::Task<ApiResult<T>> call(Send kind, QString path, Json body, bool withAuth,
                                   std::function<T(const Json &)> reader, CallText text)
    {
        std::optional<QString> action = text.action;
        return callWith<T>(
            kind, std::move(path), std::move(body), withAuth,
            [reader, action](const HttpResponse &r) { return ApiReply::parseResponse<T>(r, reader, action); },
            std::move(text));
    }

    // parseActionResult.
    QCoro::Task<ApiResult<bool>> callAction(Send kind, QString path, Json body, bool withAuth, CallText text);

    // `originalPath` is the path before encryption: NetworkService needs it
    // to spare the sign-in from the 401 sign-out.
    QCoro::Task<HttpResponse> sendWithEndpointRetry(Send kind, HeaderMap headers, QString label, QString path,
                                                    QString originalPath, std::optional<Json> data);

private:
    void addCustomHeaders(HeaderMap &headers) const;

    PanelServices m_services;
};

}  // namespace tamsel
