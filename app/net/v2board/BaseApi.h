#pragma once

#include "net/HeaderMap.h"
#include "net/HttpResponse.h"
#include "util/Json.h"

#include <QString>

#include <QCoro/QCoroTask>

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

    // `originalPath` is the path before encryption: NetworkService needs it
    // to spare the sign-in from the 401 sign-out.
    QCoro::Task<HttpResponse> sendWithEndpointRetry(Send kind, HeaderMap headers, QString label, QString path,
                                                    QString originalPath, std::optional<Json> data);

private:
    void addCustomHeaders(HeaderMap &headers) const;

    PanelServices m_services;
};

}  // namespace tamsel
