#pragma once

#include "util/Json.h"

#include <QString>

#include <functional>

namespace tamsel {

class CoreChannel;

// Holds the native core-state channel: it receives "onVpnStateChanged" and
// passes the state on to whoever set the callback. Installs its call handler
// when it is made and removes it when it goes.
class CoreService {
public:
    static inline const QString kChannelName = QStringLiteral("qorv.tesmer.app/core");
    using StateCallback = std::function<void(bool running)>;

    explicit CoreService(CoreChannel &channel);
    ~CoreService();
    CoreService(const CoreService &) = delete;
    CoreService &operator=(const CoreService &) = delete;

    // True; the channel is set up by the constructor.
    bool init() { return true; }
    void setStateCallback(StateCallback callback) { m_callback = std::move(callback); }

    // The channel's call handler. Throws CoreError when "onVpnStateChanged"
    // does not carry a boolean.
    void handleNativeCall(const QString &method, const Json &arguments);

private:
    CoreChannel &m_channel;
    StateCallback m_callback;
};

}  // namespace tamsel
