#pragma once

#include "core/TemplateFetcher.h"
#include "net/HttpClient.h"

#include <memory>

namespace tamsel {

// Templates straight from their host, through one platform client.
class DirectTemplateFetcher final : public TemplateFetcher {
public:
    explicit DirectTemplateFetcher(std::shared_ptr<HttpClient> http) : m_http(std::move(http)) {}
    QCoro::Task<HttpResponse> get(QUrl url, Millis limit) override;

private:
    std::shared_ptr<HttpClient> m_http;
};

}  // namespace tamsel
