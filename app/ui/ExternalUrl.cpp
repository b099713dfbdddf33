/*
 * Hands an address to the launcher after a strict parse and the launcher's own check, turning a
 * standard exception from the opening into a logged false.
 */
#include "ui/ExternalUrl.h"

#include "platform/UrlLauncher.h"
#include "util/Log.h"

#include <QUrl>

#include <exception>

namespace tamsel {

bool openExternalUrl(UrlLauncher &launcher, const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !launcher.canOpen(url))
        return false;
    try {
        return launcher.open(url);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[openExternalUrl] ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace tamsel
