#pragma once

#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// How the panel wants an order paid.
struct CheckoutResult {
    std::optional<QString> type;
    std::optional<QString> data;

    // Read from the whole reply object, not only its "data".
    static CheckoutResult fromJson(const Json &json);
    Json toJson() const;

    // `data` is a page to open.
    bool isRedirect() const;
    // Nothing is left to pay.
    bool isPaidByBalance() const;
};

}  // namespace tamsel
