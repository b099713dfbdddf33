#pragma once

#include "net/HttpResponse.h"
#include "util/Clock.h"

#include <QUrl>

#include <QCoro/QCoroTask>

namespace tamsel {

// How a remote rule template is downloaded.
class TemplateFetcher {
public:
    virtual ~TemplateFetcher() = default;
    // Any status is an answer. Throws when no answer came, or when the whole
    // answer took longer than the limit.
    virtual QCoro::Task<HttpResponse> get(QUrl url, Millis limit) = 0;
};

}  // namespace tamsel
