/*
 * Hands each template request to the application's HTTP client, result unchanged.
 */
#include "core/AppTemplateFetcher.h"

#include "net/AppHttpClient.h"

namespace tamsel {

QCoro::Task<HttpResponse> AppTemplateFetcher::get(QUrl url, Millis limit)
{
    co_return co_await m_http.get(std::move(url), limit);
}

}  // namespace tamsel
