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

    static SSPanelPaymentMethod fromJson(const Json &object);
    // A list gives its object elements that have a type and a name; anything
    // else gives none.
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

    static SSPanelShopPeriod fromJson(const Json &object);
    Json toJson() const;
};

struct SSPanelShop {
    qint64 classId = 0;
    QString name = {};
    QList<SSPanelShopPeriod> periods = {};

    // The class id comes from "classId", else from "id"; numbers lose their fraction.
    static SSPanelShop fromJson(const Json &object);
    // A list gives its object elements with a class id above 0 and a name;
    // anything else gives none.
    static QList<SSPanelShop> listFromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelRegisterConfig {
    bool emailVerify = false;
    bool inviteForce = false;
    QStringList emailSuffix = {};

    static SSPanelRegisterConfig fromJson(const Json &object);
    Json toJson() const;
    bool hasRequirements() const { return emailVerify || inviteForce || !emailSuffix.isEmpty(); }
};

struct SSPanelSubscriptionSource {
    QString domain = {};
    std::optional<QString> path = std::nullopt;
    std::optional<QString> params = std::nullopt;

    static SSPanelSubscriptionSource fromJson(const Json &object);
    Json toJson() const;
    // The mirror's subscription URL for a token (lower-cased); none without a domain or token.
    std::optional<QString> buildUrl(const QString &token) const;
};

struct SSPanelSubscriptionConfig {
    bool enabled = false;
    QList<SSPanelSubscriptionSource> sources = {};

    // Without a "sources" list the object itself may describe the one mirror.
    static SSPanelSubscriptionConfig fromJson(const Json &object);
    Json toJson() const;
    // The sources with a domain, in configuration order.
    QList<SSPanelSubscriptionSource> usableSources() const;
};

// Enabled, with at least one source that has a domain.
bool hasUsableSubscriptionSources(const SSPanelSubscriptionConfig &config);

struct SSPanelConfig {
    QList<SSPanelPaymentMethod> paymentMethods = {};
    QList<SSPanelShop> shop = {};
    SSPanelRegisterConfig registration = {};  // "register"
    SSPanelSubscriptionConfig subscription = {};

    static SSPanelConfig fromJson(const Json &object);
    // The inline section: the default whenever the value is no object or
    // names a "url" or "dns" key (null included), since the source then supplies it.
    static SSPanelConfig sectionFromJson(const Json *value);
    Json toJson() const;
    // Subscription mirrors alone do not count: only payment methods, shop
    // classes or registration requirements make a section worth keeping.
    bool isEmpty() const { return paymentMethods.isEmpty() && shop.isEmpty() && !registration.hasRequirements(); }
};

struct SSPanelConfigSource : SourceAddress {
    bool encrypted = false;
    std::optional<SSPanelConfig> inlineConfig = std::nullopt;

    static std::optional<SSPanelConfigSource> fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
