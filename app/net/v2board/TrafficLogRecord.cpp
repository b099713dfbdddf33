/*
 * Reads traffic entries and folds them into one record per calendar day in the machine's time
 * zone. readTrafficLog first collects the usable entries, then sums them through a map from date
 * to position in the result list, which keeps the order of first appearance.
 */
#include "net/v2board/TrafficLogRecord.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"

#include <QDateTime>

#include <map>

namespace tamsel {

TrafficLogRecord TrafficLogRecord::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "traffic record");
    TrafficLogRecord r;
    r.recordAt = P::intOrNone(json, "record_at").value_or(0);
    r.u = P::intOrNone(json, "u").value_or(0);
    r.d = P::intOrNone(json, "d").value_or(0);
    r.userId = P::intOrNone(json, "user_id");
    const Json *rate = member(json, "server_rate");
    r.serverRate = P::lenientReal(rate);
    P::expectInt(json, "record_id");
    return r;
}

Json TrafficLogRecord::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["recordAt"] = recordAt;
    j["u"] = u;
    j["d"] = d;
    j["userId"] = P::orNull(userId);
    j["serverRate"] = P::orNull(serverRate);
    return j;
}

QList<TrafficLogRecord> readTrafficLog(const Json &data)
{
    appLog(QStringLiteral("[StatApi] Response data type: ") + jsonTypeName(data));
    appLog(QStringLiteral("[StatApi] Response data: ") + dumpCompactText(data));
    // list stays null for any other shape, and the answer is then an empty list, not an error.
    const Json *list = data.is_array() ? &data : nullptr;
    if (!list && data.is_object()) {
        if (const Json *stat = member(data, "stat"); stat && stat->is_array())
            list = stat;
    }
    QList<TrafficLogRecord> records;
    if (list) {
        for (const Json &e : *list) {
            // Elements that are not objects are dropped before fromJson sees them.
            if (e.is_object())
                records.append(TrafficLogRecord::fromJson(e));
        }
    }
    QList<TrafficLogRecord> days;
    std::map<QDate, qsizetype> dayIndex;
    for (const TrafficLogRecord &r : records) {
        // A missing record_at was read as 0, so such entries all fall on the local day of the
        // epoch.
        const QDate day = QDateTime::fromSecsSinceEpoch(r.recordAt).toLocalTime().date();
        const auto it = dayIndex.find(day);
        if (it == dayIndex.end()) {
            // The size is taken before the append, so it is the index the new record gets.
            dayIndex.emplace(day, days.size());
            days.append(r);
        } else {
            // Only u and d are summed; recordAt, userId and serverRate stay those of the day's
            // first entry. Two entries with u 10 and 5 on one day give 15.
            days[it->second].u += r.u;
            days[it->second].d += r.d;
        }
    }
    appLog(QStringLiteral("[StatApi] Raw records: %1, merged daily: %2").arg(records.size()).arg(days.size()));
    return days;
}

}  // namespace tamsel
