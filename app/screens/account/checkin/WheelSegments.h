#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

class WheelRandom;

// The six segments of a lucky check-in's wheel: five decoys of the stake's size
// around the real result, which sits at `wonIndex`.
struct WheelSegments {
    static constexpr int kCount = 6;

    QList<double> values;  // in GB
    QStringList labels;    // "+1.50GB", "-256.00MB"
    int wonIndex = 0;

    // `stake` in `unit` ("GB" or "MB"); `wonBytes` negative for a loss.
    static WheelSegments build(qint64 wonBytes, double stake, const QString &unit, WheelRandom &random);

    Json toJson() const;
};

// A stake as typed: a plain decimal above 0 (digits with at most one point,
// blanks around allowed); none for anything else, "inf", "nan" and "1e3" included.
std::optional<double> parseStakeAmount(const QString &text);

}  // namespace tamsel
