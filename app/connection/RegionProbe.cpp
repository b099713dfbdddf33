/*
 * Formats a probe result as one line of text for the detector's log.
 */
#include "connection/RegionProbe.h"

namespace tamsel {

QString RegionProbeResult::text() const
{
    return QStringLiteral("_TestResult(success: %1, latencyMs: %2ms)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(latencyMs);
}

}  // namespace tamsel
