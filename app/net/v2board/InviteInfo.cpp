/*
 * Reads the panel's invite data: the codes, the overall figures and a "stat" block that comes
 * either as an array by position or as an object by name. InviteInfo::fromJson parses the stat
 * before the figures are settled, because it fills the gaps in them. The toJson methods write the
 * settled values under camelCase keys.
 */
#include "net/v2board/InviteInfo.h"

#include "net/v2board/PanelJson.h"

namespace tamsel {

namespace {

// Null stands for an unknown figure and is allowed; any other value that is not an integer throws.
std::optional<qint64> strictInt(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (!isInteger(v))
        throw PanelFormatError(QStringLiteral("a stat figure should be an integer, got ") + jsonTypeName(v));
    return asInteger(v);
}

}  // namespace

std::optional<InviteStat> InviteStat::fromJson(const Json &value)
{
    using P = PanelJson;
    InviteStat s;
    if (value.is_array()) {
        // The order of these pointers is the order of the array, so it must not change. [5, 1200,
        // 300, 10, 900] gives registeredCount 5, commissionRate 10 and availableCommission 900. A
        // shorter array leaves the rest absent, and further entries are ignored.
        std::optional<qint64> *members[] = {&s.registeredCount, &s.totalCommission, &s.pendingCommission,
                                            &s.commissionRate, &s.availableCommission};
        for (size_t i = 0; i < 5 && i < value.size(); ++i)
            *members[i] = strictInt(value[i]);
        return s;
    }
    // This form leaves availableCommission absent, so it cannot fill that gap in InviteInfo.
    if (value.is_object()) {
        s.registeredCount = P::intOrNone(value, "registered_count");
        s.totalCommission = P::intOrNone(value, "total_commission");
        s.pendingCommission = P::intOrNone(value, "pending_commission");
        s.commissionRate = P::intOrNone(value, "commission_rate");
        P::expectInt(value, "valid_count");
        return s;
    }
    // Any other shape, null included, means no stat and is not an error.
    return std::nullopt;
}

Json InviteStat::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["registeredCount"] = P::orNull(registeredCount);
    j["totalCommission"] = P::orNull(totalCommission);
    j["pendingCommission"] = P::orNull(pendingCommission);
    j["commissionRate"] = P::orNull(commissionRate);
    j["availableCommission"] = P::orNull(availableCommission);
    return j;
}

InviteCode InviteCode::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "invite code");
    InviteCode c;
    c.code = P::textOrNone(json, "code").value_or(QString());
    c.usedCount = P::intOrNone(json, "used_count");
    // The test is for absence, not for zero: a "used_count" of 0 stands and "pv" is not consulted.
    if (!c.usedCount)
        c.usedCount = P::intOrNone(json, "pv");
    // These members are not kept in the record.
    for (const char *key : {"id", "limit", "created_at", "expired_at"})
        P::expectInt(json, key);
    return c;
}

Json InviteCode::toJson() const
{
    Json j = Json::object();
    j["code"] = code.toStdString();
    j["usedCount"] = PanelJson::orNull(usedCount);
    return j;
}

InviteInfo InviteInfo::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "invite info");
    InviteInfo info;
    // A missing "codes", or one that is not an array, leaves the list empty.
    if (const Json *codes = member(json, "codes"); codes && codes->is_array()) {
        for (const Json &c : *codes)
            info.codes.append(InviteCode::fromJson(c));
    }
    if (const Json *stat = member(json, "stat"))
        info.stat = InviteStat::fromJson(*stat);
    const std::optional<qint64> rate = P::intOrNone(json, "commission_rate");
    // Zero counts as missing for the rate: 0 at the top level with 10 in the stat gives 10. If
    // neither has one, the result is 0.
    info.commissionRate = rate && *rate != 0 ? *rate : (info.stat ? info.stat->commissionRate.value_or(0) : 0);
    info.invitedCount = P::intOrNone(json, "invited_count");
    info.totalCommission = P::intOrNone(json, "total_commission");
    info.availableCommission = P::intOrNone(json, "available_commission");
    if (info.stat) {
        // Unlike the rate, a figure of 0 is kept here; only an absent one is taken from the stat.
        if (!info.invitedCount)
            info.invitedCount = info.stat->registeredCount;
        if (!info.totalCommission)
            info.totalCommission = info.stat->totalCommission;
        if (!info.availableCommission)
            info.availableCommission = info.stat->availableCommission;
    }
    return info;
}

Json InviteInfo::toJson() const
{
    using P = PanelJson;
    Json codeList = Json::array();
    for (const InviteCode &c : codes)
        codeList.push_back(c.toJson());
    Json j = Json::object();
    j["codes"] = std::move(codeList);
    j["commissionRate"] = commissionRate;
    j["invitedCount"] = P::orNull(invitedCount);
    j["totalCommission"] = P::orNull(totalCommission);
    j["availableCommission"] = P::orNull(availableCommission);
    // An absent stat is written as null, so the key is there either way.
    j["stat"] = stat ? stat->toJson() : Json();
    return j;
}

QString inviteCodeFromReply(const Json &data)
{
    // A "code" member wins; if it is missing or null, the whole data is taken as the code, which
    // covers a reply that is just a string.
    if (const Json *code = member(data, "code"); code && !code->is_null())
        return textForm(*code);
    return textForm(data);
}

}  // namespace tamsel
