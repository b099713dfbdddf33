#pragma once

#include "util/Json.h"

#include <QString>

#include <functional>

namespace tamsel {

// The method channel on which native code reports the core's state. The
// application only listens on it.
class CoreChannel {
public:
    // Answers one call: returning is an empty success answer, throwing is an
    // error answer with the exception's text.
    using CallHandler = std::function<void(const QString &method, const Json &arguments)>;

    virtual ~CoreChannel() = default;
    // An empty handler removes it; calls then report a missing handler.
    virtual void setCallHandler(CallHandler handler) = 0;
};

}  // namespace tamsel
