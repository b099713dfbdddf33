#pragma once

namespace tamsel {

// The two process-wide switches of the connection. The composition root owns the
// one instance; the proxy service fills it from the stored settings and the
// settings screen, subscription fetch and home screen share it by reference.
struct ConnectionFlags {
    // The subscription is fetched through the user's own proxy.
    bool fetchSubscriptionViaProxy = false;
    // The node chosen last is restored when a subscription loads. Used until a
    // stored value says otherwise, so a fresh installation keeps the user's choice.
    bool rememberLastNode = true;
};

}  // namespace tamsel
