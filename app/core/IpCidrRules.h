#pragma once

#include "util/Json.h"

#include <QString>

namespace tamsel {

// An IP-CIDR, IP-CIDR6 or IP6-CIDR rule whose address lacks its prefix length
// gets /32 (/128 for IPv6); the white space around its first two commas goes.
// Comments, empty rules and every other rule come back unchanged.
QString fixIpCidrRule(const QString &rule);

// Runs fixIpCidrRule over the text entries of the configuration's "rules"
// list, in place; other entries and other values are left alone.
void sanitizeIpCidrRules(Json &config);

}  // namespace tamsel
