/*
 * Turns a JSON integer, real or numeric text into a whole percent from 0 to 100. Each kind is
 * brought into range before it is narrowed to int.
 */
#include "config/DelayReductionPercent.h"

#include "config/ConfigFieldReaders.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

namespace {

int clampTruncated(double value)
{
    double whole = std::trunc(value);
    // The limits are applied before the cast, which is undefined for a double outside the int
    // range: 99.9 gives 99, -0.5 gives 0 and 1e300 gives 100.
    if (whole <= 0)
        return 0;
    if (whole >= 100)
        return 100;
    return int(whole);
}

}  // namespace

std::optional<int> clampedPercent(const Json &value)
{
    if (isInteger(value)) {
        // Saturation keeps huge unsigned values positive, so they clamp to 100, not 0.
        qint64 n = configjson::truncateNumber(value);
        return int(std::clamp<qint64>(n, 0, 100));
    }
    if (isReal(value))
        return clampTruncated(value.get<double>());
    if (value.is_string()) {
        auto number = configjson::parseDecimal(*asText(value));
        if (!number)
            return std::nullopt;
        if (!std::isfinite(*number))
            throw ConfigReadError("delayReductionPercent text has no integer value: " + value.get<std::string>());
        return clampTruncated(*number);
    }
    return std::nullopt;
}

int readDelayReductionPercent(const Json *value)
{
    if (!value)
        return 0;
    return clampedPercent(*value).value_or(0);
}

}  // namespace tamsel
