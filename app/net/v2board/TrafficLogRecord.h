#pragma once

#include "util/Json.h"

#include <QList>

#include <optional>

namespace tamsel {

// One traffic entry; after the merge, one local day.
struct TrafficLogRecord {
    qint64 recordAt = 0;  // Unix seconds
    qint64 u = 0;
    qint64 d = 0;
    std::optional<qint64> userId;
    std::optional<double> serverRate;

    static TrafficLogRecord fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const TrafficLogRecord &) const = default;
};

// The getTrafficLog data (a list, or an object with a "stat" list) merged per
// local day, the days in the order they first appear.
QList<TrafficLogRecord> readTrafficLog(const Json &data);

}  // namespace tamsel
