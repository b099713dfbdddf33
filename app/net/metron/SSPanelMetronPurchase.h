#pragma once

#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// The answers to purchases and coupon checks, and the rows of the record
// tables. Readers throw PanelFormatError.

// `ok` of an answer record: "ret" == 1 when the value read has a "ret", else
// true, since the answer's own "ret" was 1 for the value to be read at all.

struct SSPanelMetronPurchaseResult {
    bool ok = false;
    std::optional<QString> type;
    std::optional<QString> tradeNo;
    std::optional<QString> url;
    std::optional<QString> msg;

    // A null value reads as an empty object.
    static SSPanelMetronPurchaseResult fromJson(const Json *value);
    bool isUrlPayment() const { return type == u"url" && url.has_value(); }
    Json toJson() const;
};

struct SSPanelMetronBuyResult {
    bool ok = false;
    std::optional<QString> msg;

    // A null value reads as an empty object.
    static SSPanelMetronBuyResult fromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelMetronCouponResult {
    bool ok = false;
    std::optional<QString> name;
    std::optional<QString> credit;
    std::optional<QString> msg;

    static SSPanelMetronCouponResult fromJson(const Json *value);
    Json toJson() const;
};

struct SSPanelMetronPayRecord {
    qint64 id = 0;
    QString tradeNo;
    QString price = QStringLiteral("0");
    QString status;
    QString datetime;

    static SSPanelMetronPayRecord fromJson(const Json &row);
    Json toJson() const;
};

struct SSPanelMetronChargeRecord {
    double number = 0;
    std::optional<QString> usedAt;
    qint64 type = 0;

    static SSPanelMetronChargeRecord fromJson(const Json &row);
    Json toJson() const;
};

struct SSPanelMetronBoughtRecord {
    QString shopName;
    QString price = QStringLiteral("0");
    QString datetime;
    QString renew;
    QString autoReset;
    qint64 usedd = 0;

    static SSPanelMetronBoughtRecord fromJson(const Json &row);
    Json toJson() const;
};

}  // namespace tamsel
