/*
 * Declares two value types for panel settings, each filled by its fromJson and compared member by
 * member. The initialisers double as the values that remain when the panel leaves a field out.
 */
#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// The guest configuration of the panel: what registration asks for.
struct PanelConfig {
    bool isEmailVerify = false;
    bool isInviteForce = false;
    std::optional<QString> tosUrl;
    std::optional<QString> appName;
    std::optional<QString> appDescription;
    std::optional<QString> appUrl;
    // Open unless the panel says otherwise, unlike the other flags, which start as false.
    bool isRegister = true;
    QStringList emailWhitelist;  // lower case
    std::optional<QString> telegramBotName;

    static PanelConfig fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;

    bool operator==(const PanelConfig &) const = default;
};

// The signed-in user's configuration: Telegram, withdrawals, currency, commission.
struct UserCommConfig {
    // 100 currency units in cents.
    static constexpr qint64 kDefaultWithdrawLimit = 10000;

    bool isTelegram = false;
    std::optional<QString> telegramDiscussLink;
    std::optional<QString> stripePk;
    QStringList withdrawMethods;
    bool withdrawClose = false;
    qint64 withdrawLimit = kDefaultWithdrawLimit;  // cents
    QString currency = QStringLiteral("CNY");
    QString currencySymbol = QStringLiteral("¥");
    bool commissionDistributionEnable = false;
    // Empty means that the panel sent no readable number, which differs from a rate of 0.
    std::optional<double> commissionDistributionL1;
    std::optional<double> commissionDistributionL2;
    std::optional<double> commissionDistributionL3;

    static UserCommConfig fromJson(const Json &json);
    // The withdrawal limit is not written.
    Json toJson() const;
    QString toString() const;

    // Compares withdrawLimit as well, so a configuration with a limit other than the default does
    // not equal its copy made through toJson and fromJson.
    bool operator==(const UserCommConfig &) const = default;
};

}  // namespace tamsel
