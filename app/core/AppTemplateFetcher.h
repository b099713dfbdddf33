#pragma once

#include "core/TemplateFetcher.h"

namespace tamsel {

class AppHttpClient;

// Templates through the application's download client, which follows the
// pre-proxy and the user's connection.
class AppTemplateFetcher final : public TemplateFetcher {
public:
    explicit AppTemplateFetcher(AppHttpClient &http) : m_http(http) {}
    QCoro::Task<HttpResponse> get(QUrl url, Millis limit) override;

private:
    AppHttpClient &m_http;
};

}  // namespace tamsel
