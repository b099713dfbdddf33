#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// What an SSPanel-Metron panel does not answer itself: payment methods, shop
// classes, registration requirements and subscription mirrors.

struct SSPanelPaymentMethod {
    QString type = {};
    QString name = {};
    std::optional<QString> icon = std::nullopt;

    // Default for now; the next change reads the payment-method list.
    static QList<SSPanelPaymentMethod> listFromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelShopPeriod {
    QString cycle = {};
    double price = 0;  // currency units
    qint64 shopId = 0;
    qint64 bandwidth = 0;
    bool trafficPackageEnabled = false;
    std::optional<double> trafficPackagePrice = std::nullopt;

    Json toJson() const;
};

struct SSPanelShop {
    qint64 classId = 0;
    QString name = {};
    QList<SSPanelShopPeriod> periods = {};

    // Default for now; the next change reads the shop list.
    static QList<SSPanelShop> listFromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelRegisterConfig {
    bool emailVerify = false;
    bool inviteForce = false;
    QStringList emailSuffix = {};

    Json toJson() const;
};

struct SSPanelSubscriptionSource {
    QString domain = {};
    std::optional<QString> path = std::nullopt;
    std::optional<QString> params = std::nullopt;

    Json toJson() const;
};

struct SSPanelSubscriptionConfig {
    bool enabled = false;
    QList<SSPanelSubscriptionSource> sources = {};

    Json toJson() const;
};

struct SSPanelConfig {
    QList<SSPanelPaymentMethod> paymentMethods = {};
    QList<SSPanelShop> shop = {};
    SSPanelRegisterConfig registration = {};  // "register"
    SSPanelSubscriptionConfig subscription = {};

    // Default for now; the next change reads the inline section.
    static SSPanelConfig sectionFromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelConfigSource : SourceAddress {
    bool encrypted = false;
    std::optional<SSPanelConfig> inlineConfig = std::nullopt;

    // No source for now; the next change reads the source forms.
    static std::optional<SSPanelConfigSource> fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
