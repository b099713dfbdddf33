#pragma once

#include "util/Json.h"

#include <QString>

namespace tamsel {

// A way to pay an order, by the id the checkout sends.
struct PaymentMethod {
    qint64 id = 0;
    QString name;

    static PaymentMethod fromJson(const Json &json);
    Json toJson() const;
};

}  // namespace tamsel
