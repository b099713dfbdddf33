/*
 * Builds the wheel's contents from one real result and random decoys, and reads the stake a user
 * types. Values are held in GB whatever unit the stake came in, and values and labels share one
 * index.
 */
#include "screens/account/checkin/WheelSegments.h"

#include "net/v2board/PanelJson.h"
#include "screens/account/checkin/WheelRandom.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tamsel {

WheelSegments WheelSegments::build(qint64 wonBytes, double stake, const QString &unit, WheelRandom &random)
{
    const double x = unit == QLatin1String("MB") ? stake / 1024 : stake;
    WheelSegments s;
    // Each decoy takes two draws, first for the range and then for the value; a seeded replay
    // depends on this order.
    for (int i = 0; i < kCount - 1; ++i) {
        // Four decoys in five spread over the stake either way, the rest within one GB.
        const double range = random.uniform() >= 0.2 ? x : std::min(x, 1.0);
        s.values << (2 * random.uniform() - 1) * range;
    }
    s.wonIndex = random.between(0, kCount - 1);
    // With five decoys in the list, index 5 appends and a lower one shifts the rest up. Labels are
    // made afterwards so that they line up with the values.
    s.values.insert(s.wonIndex, double(wonBytes) / 1073741824.0);
    for (double v : s.values)
        s.labels << formatSignedTraffic(v);
    return s;
}

Json WheelSegments::toJson() const
{
    Json j = Json::object();
    Json labelList = Json::array();
    for (const QString &l : labels)
        labelList.push_back(l.toStdString());
    j["segments"] = labelList;
    Json valueList = Json::array();
    for (double v : values)
        valueList.push_back(v);
    j["values"] = valueList;
    j["wonIndex"] = wonIndex;
    return j;
}

std::optional<double> parseStakeAmount(const QString &text)
{
    static const QRegularExpression plainDecimal(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!plainDecimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // A digit string too long for a double reads as infinity.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace tamsel
