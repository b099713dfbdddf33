// The browser engine's C++ side, in a plug-in of its own: linked into the
// application library, the engine's libraries would load and initialise at
// every start, for pages that most sessions never open.
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

extern "C" Q_DECL_EXPORT bool tamselClearWebEngineCookies()
{
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    QWebEngineCookieStore *store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        return false;
    store->deleteAllCookies();
    return true;
}
