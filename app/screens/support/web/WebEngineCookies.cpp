#include "screens/support/web/WebEngineCookies.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

#include <stdexcept>

namespace tamsel {

QCoro::Task<> WebEngineCookies::clearAll()
{
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    QWebEngineCookieStore *store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        throw std::runtime_error("no cookie store");
    store->deleteAllCookies();
    co_return;
}

}  // namespace tamsel
