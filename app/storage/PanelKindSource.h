#pragma once

namespace tamsel {

// Which panel family the current configuration names; the configuration
// service answers it.
class PanelKindSource {
public:
    virtual ~PanelKindSource() = default;
    virtual bool isSSPanelMetron() const = 0;
};

}  // namespace tamsel
