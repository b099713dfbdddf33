#pragma once

namespace tamsel {

class ShopState;

// What the shop asks of the main screen that holds it, and the key through
// which that screen reaches its shop tab.
class MainTabs {
public:
    virtual ~MainTabs() = default;
    virtual void switchTab(int index) = 0;
    // The shop tab's state, given by the shop as it starts.
    virtual void attachShop(ShopState *shop) { (void)shop; }
};

}  // namespace tamsel
