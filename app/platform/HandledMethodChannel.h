#pragma once

#include "platform/MethodCallHandler.h"
#include "platform/MethodChannel.h"

#include <memory>

namespace tamsel {

// A channel whose calls go to a native handler. The answer may come from any
// thread; the caller resumes on its own.
class HandledMethodChannel final : public MethodChannel {
public:
    HandledMethodChannel(QString name, MethodCallHandler &handler) : m_name(std::move(name)), m_handler(handler) {}

    QString name() const override { return m_name; }
    // A reply released without an answer ends the call as an empty answer.
    QCoro::Task<MethodCallAnswer> invokeMethod(QString method, Json arguments) override;

private:
    QString m_name;
    MethodCallHandler &m_handler;
};

// The channel of that name: over the handler when there is one, else a channel
// that reports every call unhandled.
std::unique_ptr<MethodChannel> makeMethodChannel(QString name, MethodCallHandler *handler);

}  // namespace tamsel
