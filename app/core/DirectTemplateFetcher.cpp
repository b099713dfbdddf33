/*
 * Sends a template request that returns non-200 answers as responses, and keeps the client alive
 * until the reply arrives.
 */
#include "core/DirectTemplateFetcher.h"

namespace tamsel {

QCoro::Task<HttpResponse> DirectTemplateFetcher::get(QUrl url, Millis limit)
{
    HttpRequest request;
    request.url = std::move(url);
    request.maxAcceptedStatus = 999;
    request.totalTimeout = limit;
    const std::shared_ptr<HttpClient> http = m_http;
    co_return co_await http->send(std::move(request));
}

}  // namespace tamsel
