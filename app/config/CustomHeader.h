#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

namespace tamsel {

enum class CustomHeaderScope { all, subscription };

// "CustomHeaderScope.all"
QString enumText(CustomHeaderScope scope);

// An extra request header, sent with every request or only with subscription fetches.
struct CustomHeader {
    QString key = {};
    QString value = {};
    CustomHeaderScope scope = CustomHeaderScope::all;

    // Anything but a list gives none; headers without key or value are dropped.
    static QList<CustomHeader> listFromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
