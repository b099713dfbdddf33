#pragma once

namespace tamsel {

// What the shop asks of the main screen that holds it.
class MainTabs {
public:
    virtual ~MainTabs() = default;
    virtual void switchTab(int index) = 0;
};

}  // namespace tamsel
