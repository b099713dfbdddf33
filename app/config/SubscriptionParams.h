#pragma once

#include "util/Json.h"

#include <QStringList>

namespace tamsel {

// The "subscriptionParams": name=value texts appended to the subscription
// URL. A list keeps its texts that hold "=" (untrimmed); one text is split at
// "&" and its trimmed parts that hold "=" remain. Never fails.
QStringList readSubscriptionParams(const Json *value);

}  // namespace tamsel
