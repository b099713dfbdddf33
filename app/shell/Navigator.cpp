/*
 * Keeps a list of entries that mirrors the pages of a StackView which this code drives only
 * through signals. A push adds an entry and emits pushRequested; pop, replace and their variants
 * change the list, emit the matching request and then finish the entries that left. Finishing an
 * entry stores its result, emits pageFinished if it has a ticket and resumes the coroutines
 * waiting in push(). Pushes and replacements are refused until setAttached(true) has seeded the
 * list with the start route.
 */
#include "shell/Navigator.h"

#include "shell/QmlModule.h"
#include "util/Log.h"

#include <QFile>
#include <QUrl>

#include <coroutine>

namespace tamsel {
namespace {

// provide() stores the navigator on the engine under this name and create() reads it back. Other
// objects are kept on the engine the same way, so the name must stay distinct from theirs.
const char kEngineProperty[] = "_tamsel_navigator";

struct Route {
    const char *name;
    const char *file;
    // The text key of a placeholder page's title, until the screen exists.
    const char *titleKey;
    // A full page that slides up from the bottom edge instead of in from the side.
    bool slidesUp = false;
};

// Rows that leave out slidesUp get false and come in from the side. routeNames() returns the names
// in this order.
const Route kRoutes[] = {
    {"/", "AuthCheckerPage.qml", nullptr},
    {"/login", "LoginScreen.qml", nullptr},
    {"/register", "RegisterScreen.qml", nullptr},
    {"/forgot-password", "ForgotPasswordScreen.qml", nullptr},
    {"/main", "MainScreen.qml", nullptr},
    {"/about", "AboutScreen.qml", nullptr},
    {"/nodes", "NodeSelection.qml", nullptr, true},
    {"/checkin", "CheckinScreen.qml", nullptr},
    {"/payment", "PaymentScreen.qml", nullptr},
    // The profile tab's rows; placeholders until their screens exist.
    {"/orders", "OrdersScreen.qml", nullptr},
    {"/traffic-log", "TrafficLogScreen.qml", nullptr},
    {"/invite", "InviteScreen.qml", nullptr},
    {"/user-settings", "UserSettingsScreen.qml", nullptr},
    {"/more-options", "MoreOptionsScreen.qml", nullptr},
    // Customer service: the web pages, the chat and the contact links.
    {"/webview", "WebViewPage.qml", nullptr, true},
    {"/custom-page", "CustomServicePage.qml", nullptr, true},
    {"/chat", "ChatPage.qml", nullptr, true},
    {"/contact-links", "ContactLinksScreen.qml", nullptr},
    // The support tickets.
    {"/tickets", "TicketListScreen.qml", nullptr},
    {"/ticket-detail", "TicketDetailScreen.qml", nullptr},
    {"/ticket-create", "TicketCreateScreen.qml", nullptr},
    // The orders page's SSPanel-Metron records, the coupons and the top-up.
    {"/order-records", "OrderRecordsScreen.qml", nullptr},
    {"/coupons", "CouponsScreen.qml", nullptr},
    {"/deposit", "DepositScreen.qml", nullptr},
    // Proxy settings and the custom rules.
    {"/settings", "SettingsScreen.qml", nullptr},
    {"/custom-rules", "CustomRulesScreen.qml", nullptr},
    {"/rules-preview", "RulesPreviewDialog.qml", nullptr},
    // The more-options page's gift card.
    {"/gift-card", "GiftCardScreen.qml", nullptr},
    {"/change-password", "ChangePasswordScreen.qml", nullptr},
};

// Exact, case-sensitive match. The result points into the static table, so it stays valid; nullptr
// means the route is unknown.
const Route *findRoute(const QString &name)
{
    for (const Route &r : kRoutes) {
        if (name == QLatin1String(r.name))
            return &r;
    }
    return nullptr;
}

}  // namespace

// One page on the stack. It is shared between the navigator's list and any push() still waiting
// for it, so it can outlive its place in the list.
struct Navigator::Entry {
    QString route;
    // Set for every pushed page.
    int ticket = 0;
    // Set together with the ticket. The start route and replacing pages have neither, so finishing
    // them emits no pageFinished.
    Navigator *owner = nullptr;
    bool done = false;
    QVariant result;
    std::vector<std::coroutine_handle<>> waiters;

    // Ends the page once; later calls change nothing, so the first result stands. The result is
    // stored before anything is told, because a resumed coroutine reads it straight away.
    void finish(const QVariant &value)
    {
        if (done)
            return;
        done = true;
        result = value;
        if (ticket && owner)
            emit owner->pageFinished(ticket, value);
        // Resuming runs the waiting callers right here, inside finish(). The loop therefore goes
        // over a local list and touches no member of the entry afterwards.
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto h : pending)
            h.resume();
    }
};

namespace {

// Lets push() wait for an entry. The three pointers reach into that entry, and `keep` holds it
// alive while the coroutine is suspended, even after the navigator has dropped it.
struct EntryAwaiter {
    std::shared_ptr<void> keep;
    bool *done;
    std::vector<std::coroutine_handle<>> *waiters;
    QVariant *result;

    // A page that was already finished while its push was being requested gives its result without
    // suspending.
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    QVariant await_resume() const { return *result; }
};

}  // namespace

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator::~Navigator()
{
    // Waiting coroutines are resumed with an invalid value here; otherwise they would stay
    // suspended, and their entries would point to a navigator that is gone.
    finishAll();
}

// Called by the QML engine for the singleton. A navigator handed over by provide() is marked as
// owned by C++, so the engine does not delete it; without one, a fresh, detached navigator is
// returned.
Navigator *Navigator::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<Navigator *>(engine->property(kEngineProperty).value<QObject *>())) {
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new Navigator(nullptr);
}

void Navigator::provide(QQmlEngine &engine, Navigator &navigator)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&navigator));
}

QStringList Navigator::routeNames()
{
    QStringList names;
    for (const Route &r : kRoutes)
        names << QString::fromLatin1(r.name);
    return names;
}

bool Navigator::knows(const QString &route) const
{
    return findRoute(route) != nullptr;
}

QString Navigator::routeUrl(const QString &route) const
{
    return pageUrl(route).toString();
}

QUrl Navigator::pageUrl(const QString &route)
{
    const Route *r = findRoute(route);
    return r ? appQmlUrl(QString::fromLatin1(r->file)) : QUrl();
}

// The route's own properties, which pushEntry() uses as defaults. Empty for an unknown route or
// one without a title key.
QVariantMap Navigator::routeProperties(const QString &route) const
{
    const Route *r = findRoute(route);
    if (!r || !r->titleKey)
        return {};
    return {{QStringLiteral("titleKey"), QString::fromLatin1(r->titleKey)}};
}

// Compares whole URL texts, so `url` must be in the form routeUrl() returns. The page of "/nodes"
// gives true; a page that no route names gives false.
bool Navigator::slidesUp(const QString &url) const
{
    for (const Route &r : kRoutes) {
        if (r.slidesUp && url == routeUrl(QString::fromLatin1(r.name)))
            return true;
    }
    return false;
}

// For a page put up by pushPage() this is its file name, not a route. Empty when the stack is.
QString Navigator::currentRoute() const
{
    return m_entries.empty() ? QString() : m_entries.back()->route;
}

// Ends every entry without a result, from the bottom up, the start route included. The list is
// emptied first, so code resumed by finish() sees a depth of 0 and cannot disturb the loop.
void Navigator::finishAll()
{
    auto entries = std::move(m_entries);
    m_entries.clear();
    for (auto &e : entries) {
        e->finish(QVariant());
        emit pageClosed(e->route, QVariant());
    }
}

void Navigator::setAttached(bool attached)
{
    if (attached == m_attached)
        return;
    // Changed before finishAll(): on detaching, a caller resumed there that tries to push again is
    // already refused.
    m_attached = attached;
    finishAll();
    // The StackView starts with the start route as its initial item.
    if (attached) {
        auto start = std::make_shared<Entry>();
        start->route = kStartRoute;
        m_entries.push_back(start);
    }
    emit attachedChanged();
    emit depthChanged();
}

std::shared_ptr<Navigator::Entry> Navigator::pushEntry(const QString &route, const QVariantMap &properties)
{
    if (!knows(route)) {
        appLog(QStringLiteral("[Navigator] 未知路由: ") + route);
        return nullptr;
    }
    if (!m_attached) {
        appLog(QStringLiteral("[Navigator] 导航器未就绪，忽略: ") + route);
        return nullptr;
    }
    // The caller's properties are inserted second, so they win over the route's own under the same
    // key.
    QVariantMap all = routeProperties(route);
    for (auto it = properties.begin(); it != properties.end(); ++it)
        all.insert(it.key(), it.value());
    auto entry = std::make_shared<Entry>();
    entry->route = route;
    entry->ticket = m_nextTicket++;
    entry->owner = this;
    // On the list before the signals go out, so a directly connected handler already reads the new
    // depth and may even pop the page again.
    m_entries.push_back(entry);
    emit pushRequested(routeUrl(route), all);
    emit depthChanged();
    return entry;
}

QCoro::Task<QVariant> Navigator::push(QString route, QVariantMap properties)
{
    const std::shared_ptr<Entry> entry = pushEntry(route, properties);
    if (!entry)
        co_return QVariant();
    // Named: g++ 12 destroys a temporary in a co_await expression twice.
    EntryAwaiter awaiter{entry, &entry->done, &entry->waiters, &entry->result};
    co_return co_await awaiter;
}

int Navigator::pushRoute(const QString &route, const QVariantMap &properties)
{
    const std::shared_ptr<Entry> entry = pushEntry(route, properties);
    return entry ? entry->ticket : -1;
}

// Works like pushEntry() but takes a file name, which also becomes the entry's route. No route
// defaults are merged into the properties.
int Navigator::pushPage(const QString &fileName, const QVariantMap &properties)
{
    const QUrl url = appQmlUrl(fileName);
    // The URL's path with a colon in front is the resource path: "qrc:/qt/qml/Tesmer/App/X.qml" is
    // looked up as ":/qt/qml/Tesmer/App/X.qml". A slash is refused, which keeps the name inside
    // the module's folder.
    if (fileName.isEmpty() || fileName.contains(u'/') || !QFile::exists(u':' + url.path())) {
        appLog(QStringLiteral("[Navigator] 未知页面: ") + fileName);
        return -1;
    }
    if (!m_attached) {
        appLog(QStringLiteral("[Navigator] 导航器未就绪，忽略: ") + fileName);
        return -1;
    }
    auto entry = std::make_shared<Entry>();
    entry->route = fileName;
    entry->ticket = m_nextTicket++;
    entry->owner = this;
    m_entries.push_back(entry);
    emit pushRequested(url.toString(), properties);
    emit depthChanged();
    return entry->ticket;
}

void Navigator::pop(const QVariant &result)
{
    // The start route stays.
    if (m_entries.size() < 2)
        return;
    // This copy keeps the entry alive after pop_back(); a page pushed from QML has no other
    // holder.
    auto top = m_entries.back();
    m_entries.pop_back();
    // The view is asked to pop before the result is delivered. A caller resumed by finish() may
    // push at once, and its request then follows this one.
    emit popRequested();
    emit depthChanged();
    top->finish(result);
    emit pageClosed(top->route, result);
}

void Navigator::popToFirst()
{
    if (m_entries.size() < 2)
        return;
    // Copied out before the list shrinks, so that the entries can be finished afterwards. With a
    // depth of 4, three are taken and the start entry stays.
    std::vector<std::shared_ptr<Entry>> gone(m_entries.begin() + 1, m_entries.end());
    m_entries.resize(1);
    emit popToFirstRequested();
    emit depthChanged();
    // The top one first, as they leave the screen.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        (*it)->finish(QVariant());
        emit pageClosed((*it)->route, QVariant());
    }
}

// The depth stays the same, so depthChanged is not emitted. Whoever waited for the replaced page
// gets an invalid value; the wait does not pass on to the new page.
void Navigator::replace(const QString &route)
{
    if (!knows(route)) {
        appLog(QStringLiteral("[Navigator] 未知路由: ") + route);
        return;
    }
    if (!m_attached || m_entries.empty())
        return;
    auto top = m_entries.back();
    auto entry = std::make_shared<Entry>();
    entry->route = route;
    m_entries.back() = entry;
    emit replaceRequested(routeUrl(route), routeProperties(route));
    top->finish(QVariant());
    emit pageClosed(top->route, QVariant());
}

// The route is checked before anything is closed, so an unknown one leaves the stack as it was.
void Navigator::replaceAll(const QString &route)
{
    if (!knows(route)) {
        appLog(QStringLiteral("[Navigator] 未知路由: ") + route);
        return;
    }
    if (!m_attached)
        return;
    // Must come before the new entry is added, or that entry would be finished along with the old
    // ones.
    finishAll();
    auto entry = std::make_shared<Entry>();
    entry->route = route;
    m_entries.push_back(entry);
    emit replaceAllRequested(routeUrl(route), routeProperties(route));
    emit depthChanged();
}

}  // namespace tamsel
