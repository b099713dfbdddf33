#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tamsel {

struct ApiUrlEntry {
    QString url = {};
    bool isSubscription = false;

    // A text gives that URL; an object its "url" and "isSubscription"; any
    // other value an empty URL.
    static ApiUrlEntry fromJson(const Json &value);
    Json toJson() const;
};

// The panel API base URLs, the encrypted-path key and prefix, and the
// custom subscription addresses.
struct ApiSettings {
    QStringList urls = {};  // none ends in "/"
    QList<ApiUrlEntry> urlEntries = {};
    QString key = {};
    QString path = {};
    QStringList subscriptionUrls = {};
    QString subscriptionPrefix = QStringLiteral("/sub");

    static ApiSettings fromJson(const Json *value);
    Json toJson() const;
    // The key is never shown, only whether there is one.
    QString toString() const;
};

}  // namespace tamsel
