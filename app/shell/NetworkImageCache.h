#pragma once

namespace tamsel {

// The views' cache of images loaded from the network; a reload empties it.
class NetworkImageCache {
public:
    virtual ~NetworkImageCache() = default;
    virtual void clear() = 0;
};

// No view keeps network images yet: there is nothing to empty.
class NoNetworkImageCache final : public NetworkImageCache {
public:
    void clear() override {}
};

}  // namespace tamsel
