#pragma once

#include "net/v2board/User.h"
#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// The records of an SSPanel-Metron user: strict kinds where the panel is
// strict, loose numbers where panels differ. Readers throw PanelFormatError.

struct SSPanelMetronSubInfo {
    QString link;
    std::optional<QString> clash;

    static SSPanelMetronSubInfo fromJson(const Json &object);
    // From "subInfo", else built from "ssrSubToken" and "subUrl" or "baseUrl"; none without a token or base.
    static std::optional<SSPanelMetronSubInfo> resolve(const Json &info);
    Json toJson() const;
};

struct SSPanelMetronUserInfo {
    qint64 id = 0;
    QString email;
    std::optional<QString> userName;
    qint64 userClass = 0;
    std::optional<QString> classExpire;
    double money = 0;
    qint64 transferEnable = 0;
    qint64 u = 0;
    qint64 d = 0;
    std::optional<QString> uuid;
    std::optional<qint64> telegramId;
    bool isAbleToCheckin = false;
    std::optional<QString> gravatar;
    std::optional<SSPanelMetronSubInfo> subInfo;
    std::optional<QString> ssrSubToken;

    // From the "info" object.
    static SSPanelMetronUserInfo fromJson(const Json &info);
    Json toJson() const;
    User toUserInfo() const;
};

struct SSPanelMetronInviteInfo {
    std::optional<QString> code;
    qint64 inviteNum = 0;
    qint64 inviteGift = 0;
    qint64 inviteGetMoney = 0;
    qint64 codePayback = 0;
    double paybacksSum = 0;

    static SSPanelMetronInviteInfo fromJson(const Json &object);
    Json toJson() const;
};

struct SSPanelMetronTrafficLogRecord {
    QString nodeName;
    QString traffic;
    qint64 logTime = 0;

    static SSPanelMetronTrafficLogRecord fromJson(const Json &row);
    Json toJson() const;
};

}  // namespace tamsel
