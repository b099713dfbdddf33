#pragma once

#include "platform/MethodChannel.h"

namespace tamsel {

// A channel on which nothing has registered a handler: every call reports the
// handler missing.
class UnhandledMethodChannel final : public MethodChannel {
public:
    explicit UnhandledMethodChannel(QString name) : m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    QCoro::Task<MethodCallAnswer> invokeMethod(QString, Json) override
    {
        co_return MethodCallAnswer::ofNotImplemented();
    }

private:
    QString m_name;
};

}  // namespace tamsel
