/*
 * Declares the language settings, whose member initialisers double as the fallbacks that fromJson
 * uses for absent keys.
 */
#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

namespace tamsel {

struct I18nConfig {
    bool enabled = false;
    QString defaultLocale = QStringLiteral("zh_CN");
    QStringList supportedLocales = {QStringLiteral("zh_CN")};

    static I18nConfig fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
