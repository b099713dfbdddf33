#pragma once

namespace tamsel {

// Where the user sits, as far as the geodata mirrors care: the composition root
// answers it from the region detection, tools and tests from their own input.
class GeodataRegionSource {
public:
    virtual ~GeodataRegionSource() = default;
    virtual bool inChina() const = 0;
};

}  // namespace tamsel
