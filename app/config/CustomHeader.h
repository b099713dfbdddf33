#pragma once

#include "util/Json.h"

#include <QList>
#include <QMap>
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

// Header name to value for the headers of one scope (and, when asked, those of
// scope all too); of two with the same name the later one wins.
QMap<QString, QString> customHeadersForScope(const QList<CustomHeader> &headers, CustomHeaderScope scope,
                                             bool includeAll);

}  // namespace tamsel
