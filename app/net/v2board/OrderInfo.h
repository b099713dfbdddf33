#pragma once

#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// An order; status 3 means paid.
struct OrderInfo {
    QString tradeNo;
    std::optional<qint64> planId;
    std::optional<qint64> totalAmount;
    qint64 status = 0;
    std::optional<qint64> createdAt;

    static OrderInfo fromJson(const Json &json);
    // The data of an order-creation reply: a text is the trade number, a map an order.
    static OrderInfo fromCreationReply(const Json &json);
    Json toJson() const;
    // "¥" and the total with two decimals; "¥0" while the total is not known.
    QString amountText() const;

    bool operator==(const OrderInfo &) const = default;
};

// An order with the amounts the panel settled it with.
struct OrderDetail : OrderInfo {
    std::optional<qint64> balanceAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;

    static OrderDetail fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const OrderDetail &) const = default;
};

}  // namespace tamsel
