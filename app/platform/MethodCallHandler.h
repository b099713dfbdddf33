#pragma once

#include "platform/MethodChannel.h"
#include "util/Json.h"

#include <QString>

#include <memory>

namespace tamsel {

// The answer handle of one call on a method channel. Any thread may answer it;
// the caller sees the first answer only.
class MethodReply {
public:
    virtual ~MethodReply() = default;
    virtual void answer(MethodCallAnswer answer) = 0;
};

// The native side of a method channel, as the hosting executable registers it.
class MethodCallHandler {
public:
    virtual ~MethodCallHandler() = default;
    // Runs on the caller's thread and must not block: answers at once or keeps
    // the reply to answer later, from any thread.
    virtual void handleMethodCall(const QString &method, const Json &arguments, std::shared_ptr<MethodReply> reply) = 0;
};

}  // namespace tamsel
