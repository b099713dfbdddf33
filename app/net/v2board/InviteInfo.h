#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// The commission figures, from a positional list or an object; money in cents.
struct InviteStat {
    std::optional<qint64> registeredCount;
    std::optional<qint64> totalCommission;
    std::optional<qint64> pendingCommission;
    std::optional<qint64> commissionRate;
    std::optional<qint64> availableCommission;

    // None when the value is neither a list nor an object.
    static std::optional<InviteStat> fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const InviteStat &) const = default;
};

struct InviteCode {
    QString code;
    std::optional<qint64> usedCount;

    static InviteCode fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const InviteCode &) const = default;
};

// The user's invite codes and commission; missing top-level figures come from the stat.
struct InviteInfo {
    QList<InviteCode> codes;
    qint64 commissionRate = 0;  // percent
    std::optional<qint64> invitedCount;
    std::optional<qint64> totalCommission;
    std::optional<qint64> availableCommission;
    std::optional<InviteStat> stat;

    static InviteInfo fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const InviteInfo &) const = default;
};

// The new invite code of an invite/save reply: the data's "code", else the data's text form.
QString inviteCodeFromReply(const Json &data);

}  // namespace tamsel
