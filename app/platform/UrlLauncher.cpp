/*
 * Decides by scheme which addresses may leave the application; open() repeats the check itself, so
 * callers need not ask canOpen() first.
 */
#include "platform/UrlLauncher.h"

#include "util/Log.h"

#include <QDesktopServices>
#include <QUrl>

namespace tamsel {

bool UrlLauncher::isOpenable(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !parsed.host().isEmpty();
    // A mail address sits in the path, a tg command can sit in the host, so one filled part is
    // enough; a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tg"))
        return !parsed.path().isEmpty() || !parsed.host().isEmpty() || parsed.hasQuery();
    return false;
}

bool DesktopUrlLauncher::open(const QString &url)
{
    if (!isOpenable(url)) {
        appLog(QStringLiteral("[UrlLauncher] 无法打开链接: ") + url);
        return false;
    }
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

}  // namespace tamsel
