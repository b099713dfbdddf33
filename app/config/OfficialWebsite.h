#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

namespace tamsel {

struct OfficialWebsite {
    QString name = QStringLiteral("官网");
    QString url = {};
    bool isInviteUrl = false;
    QString registerPath = QStringLiteral("/#/register");
    QString param = QStringLiteral("code");
    bool showInMenu = true;

    // Anything but a list gives no websites; websites without a URL are dropped.
    static QList<OfficialWebsite> listFromJson(const Json *value);
    static OfficialWebsite fromJson(const Json &object);
    Json toJson() const;
};

}  // namespace tamsel
