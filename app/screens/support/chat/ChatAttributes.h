#pragma once

#include "net/v2board/User.h"
#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// What the user's custom attributes are built from besides the user.
struct ChatAttributeContext {
    std::optional<QString> planName;
    qint64 nowSeconds = 0;
    // The translated texts: a missing plan, and the account states.
    QString noPlan;
    QString banned;
    QString expired;
    QString normal;
    // The platform the view runs on, as the toolkit spells it ("windows", "linux", ...).
    QString os;
};

// The value of one configured attribute name; none for a name it does not
// know or a row without a value.
std::optional<Json> chatAttributeValue(const QString &name, const User &user, const ChatAttributeContext &context);
// Each configured name that gives a value, in the configured order; none
// without a user, without names, or when nothing is left.
std::optional<Json> chatAttributes(const QStringList &names, const std::optional<User> &user,
                                   const ChatAttributeContext &context);

}  // namespace tamsel
