#pragma once

namespace tamsel {

// Where a configuration record came from.
enum class ConfigOrigin { none, location, asset, builtInDefault };

}  // namespace tamsel
