#pragma once

#include "config/ApiSettings.h"
#include "util/Async.h"

#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The panel's answer to "where is my subscription".
struct SubscriptionUrlAnswer {
    std::optional<QString> url;  // absent: the panel gave none
    QString failureMessage;      // why there is none
    bool customSourceMode = false;
};

// The panel client that knows the subscription URL.
class SubscriptionUrlSource {
public:
    virtual ~SubscriptionUrlSource() = default;
    // Never throws; a failure comes back as an answer without URL.
    virtual QCoro::Task<SubscriptionUrlAnswer> subscriptionUrl() = 0;
};

// A panel answer fixed in advance (the command line, tests).
class FixedSubscriptionUrlSource final : public SubscriptionUrlSource {
public:
    explicit FixedSubscriptionUrlSource(SubscriptionUrlAnswer answer) : m_answer(std::move(answer)) {}
    QCoro::Task<SubscriptionUrlAnswer> subscriptionUrl() override { co_return copyOf(m_answer); }

private:
    SubscriptionUrlAnswer m_answer;
};

// What the fetch reads of the configuration and the running application.
class SubscriptionContext {
public:
    virtual ~SubscriptionContext() = default;
    virtual ApiSettings apiSettings() const = 0;
    virtual QStringList subscriptionParams() const = 0;
    virtual QMap<QString, QString> subscriptionCustomHeaders() const = 0;
    virtual bool isPreProxyActive() const = 0;
    // The user's local mixed port; the pre-proxy listens one above it.
    virtual int mixedPort() const = 0;
    virtual QString userAgent() const = 0;
    // The region detection currently holds, for the log.
    virtual QString regionName() const = 0;
};

// The pre-proxy as the fetch uses it.
class SubscriptionPreProxy {
public:
    virtual ~SubscriptionPreProxy() = default;
    virtual bool isRunning() const = 0;
    virtual QCoro::Task<bool> ensureStarted() = 0;
    // Counted towards a node switch; started, not waited for.
    virtual void recordFailure() = 0;
    virtual void resetFailureCount() = 0;
};

// Starts the core for one fetch through the user's proxy when it is not up.
class SubscriptionCoreStarter {
public:
    virtual ~SubscriptionCoreStarter() = default;
    // True when the core serves a local port afterwards.
    virtual QCoro::Task<bool> startCoreForSubscriptionFetch() = 0;
};

// Random choices, injected so that the host order can be tested.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, bound).
    virtual quint32 bounded(quint32 bound) = 0;
};

class SystemRandomSource final : public RandomSource {
public:
    quint32 bounded(quint32 bound) override { return QRandomGenerator::global()->bounded(bound); }
};

}  // namespace tamsel
