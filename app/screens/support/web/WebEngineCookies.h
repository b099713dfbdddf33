#pragma once

#include "platform/WebCookies.h"

namespace tamsel {

// The cookies of the browser engine's default profile, which the customer
// service and community web pages use. The engine's plug-in loads on the first
// call.
class WebEngineCookies final : public WebCookies {
public:
    QCoro::Task<> clearAll() override;
};

}  // namespace tamsel
