#pragma once

#include "connection/UserRegion.h"

#include <QString>

#include <optional>

namespace tamsel {

// The outcome of probing one endpoint, or one side's endpoints.
struct RegionProbeResult {
    // The latency of a probe that failed or timed out.
    static constexpr int kFailedLatencyMs = 9999;

    bool success = false;
    int latencyMs = kFailedLatencyMs;

    static RegionProbeResult failed() { return {}; }
    // "_TestResult(success: true, latencyMs: 80ms)"
    QString text() const;
    bool operator==(const RegionProbeResult &other) const = default;
};

// How one detection ended: the region, and what the two sides answered when
// it probed them.
struct RegionDetection {
    UserRegion region = UserRegion::unknown;
    // Answered from a cached region that is still fresh; nothing was probed.
    bool fromCache = false;
    std::optional<RegionProbeResult> china;
    std::optional<RegionProbeResult> overseas;
};

}  // namespace tamsel
