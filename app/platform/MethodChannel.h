#pragma once

#include "util/Json.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// What one call on a method channel came back with. A missing handler is told
// apart from a handler that answered with an error.
struct MethodCallAnswer {
    enum class Kind { value, empty, error, notImplemented };

    Kind kind = Kind::notImplemented;
    Json value;  // with Kind::value
    QString errorCode;
    QString errorMessage;

    static MethodCallAnswer ofValue(Json value) { return {Kind::value, std::move(value), {}, {}}; }
    static MethodCallAnswer ofEmpty() { return {Kind::empty, nullptr, {}, {}}; }
    static MethodCallAnswer ofError(QString code, QString message)
    {
        return {Kind::error, nullptr, std::move(code), std::move(message)};
    }
    static MethodCallAnswer ofNotImplemented() { return {}; }
};

// A named channel to the runner's native code, as the application calls it.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    virtual QString name() const = 0;
    // Waits for the handler's answer, with no time limit of its own. May throw
    // when the call cannot be made at all.
    virtual QCoro::Task<MethodCallAnswer> invokeMethod(QString method, Json arguments) = 0;
};

}  // namespace tamsel
