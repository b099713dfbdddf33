/*
 * Runs the ticket list page. componentComplete finds the shared context through the QML engine,
 * start keeps it, and loadTickets then asks the client of the panel in use and hands the converted
 * rows to the model. The new-ticket form and the conversation both lead back to loadTickets. The
 * destructor ends m_life while a coroutine may still be suspended, so each one takes a watch
 * before it waits and must check it before touching a member again.
 */
#include "screens/support/tickets/TicketListState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronTicketApi.h"
#include "net/v2board/TicketApi.h"
#include "screens/UserProvider.h"
#include "screens/support/tickets/TicketScreenContext.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Clock.h"

#include <QVariantMap>

namespace tamsel {
namespace {

// The name the panel writes on the user's own replies.
std::optional<QString> userNameOf(const UserProvider &provider)
{
    const std::optional<User> &user = provider.user();
    if (!user)
        return std::nullopt;
    // An empty username counts as missing: a user with "" and an email is known by the email.
    if (user->username && !user->username->isEmpty())
        return user->username;
    return user->email;
}

}  // namespace

TicketListState::TicketListState(QObject *parent) : QObject(parent) {}

TicketListState::~TicketListState()
{
    m_life.end();
}

void TicketListState::componentComplete()
{
    // Without a context nothing loads, and the page's later actions return at once on the null
    // m_context.
    if (TicketScreenContext *context = TicketScreenContext::of(qmlEngine(this))) {
        start(*context);
        runDetached(loadTickets(), QStringLiteral("[TicketList] 加载工单失败: "));
    }
}

void TicketListState::start(TicketScreenContext &context)
{
    m_context = &context;
    m_metron = std::make_shared<SSPanelMetronTicketApi>(context.services.panel);
}

void TicketListState::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void TicketListState::refresh()
{
    // m_loading starts out true, so a refresh is also ignored until the first load has ended.
    if (m_loading)
        return;
    runDetached(loadTickets(), QStringLiteral("[TicketList] 加载工单失败: "));
}

void TicketListState::newTicket()
{
    runDetached(startNewTicket(), QStringLiteral("[TicketList] 新建工单失败: "));
}

void TicketListState::openTicket(int id)
{
    runDetached(showTicket(id), QStringLiteral("[TicketList] 打开工单失败: "));
}

QCoro::Task<> TicketListState::loadTickets()
{
    // Copied into the coroutine's frame: the catch block still logs through it when the page, and
    // m_context with it, has gone.
    TicketScreenContext *context = m_context;
    if (!context)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    const Lifetime::Watch watch = m_life.watch();
    setLoading(true);
    try {
        // Stays unset when the panel reports failure or sends no data, which keeps that case apart
        // from a successful empty list.
        std::optional<QList<TicketListEntry>> loaded;
        if (s.config.isSSPanelMetron()) {
            // The client lives as long as its request, whatever happens to the page.
            const std::shared_ptr<SSPanelMetronTicketApi> api = m_metron;
            const auto result = co_await api->fetch();
            if (!watch.alive())
                co_return;
            if (result.success && result.data) {
                const std::optional<QString> name = userNameOf(s.user);
                loaded.emplace();
                for (const SSPanelMetronTicket &t : *result.data)
                    loaded->push_back(TicketListEntry::fromMetronTicket(t, name));
            }
        } else {
            // This client belongs to the context, which outlives the page, so no shared copy is
            // held as for the other panel.
            const auto result = co_await s.tickets.fetch();
            if (!watch.alive())
                co_return;
            if (result.success && result.data) {
                loaded.emplace();
                for (const TicketInfo &t : *result.data)
                    loaded->push_back(TicketListEntry::fromTicketInfo(t));
            }
        }
        // An empty list clears the rows; a failed load leaves the earlier ones in place and only
        // shows a text.
        if (loaded)
            m_entries.setEntries(std::move(*loaded));
        else
            s.ui.showText(s.texts().failedToLoad());
    } catch (const std::exception &e) {
        // False means the page has gone, and setLoading below would then touch a destroyed object.
        if (!context->reportFailure(QStringLiteral("[TicketList] 加载工单失败: "), e, watch, &S::failedToLoad))
            co_return;
    }
    setLoading(false);
}

QCoro::Task<> TicketListState::startNewTicket()
{
    TicketScreenContext *context = m_context;
    if (!context)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    const std::optional<User> &user = s.user.user();
    // The form needs a signed-in user whose subscription has not expired; otherwise a text shows
    // and no page is pushed.
    if (!user || user->isExpired(s.clock.now().toSecsSinceEpoch())) {
        s.ui.showText(s.texts().subscribeBeforeTicket());
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    // Named: g++ 12 mishandles a temporary made inside co_await.
    QCoro::Task<QVariant> form = s.navigator.push(kCreateRoute, QVariantMap());
    const QVariant result = co_await std::move(form);
    if (!watch.alive())
        co_return;
    // The type is tested first because toBool() also converts other values, such as the number 1,
    // to true. A form left without a result causes no reload.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await loadTickets();
}

QCoro::Task<> TicketListState::showTicket(qint64 id)
{
    TicketScreenContext *context = m_context;
    if (!context)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    const QVariantMap properties{{QStringLiteral("ticketId"), id}};
    QCoro::Task<QVariant> conversation = context->services.navigator.push(kDetailRoute, properties);
    // The result is dropped: reading or answering may have changed the ticket, so the list reloads
    // either way.
    co_await std::move(conversation);
    if (!watch.alive())
        co_return;
    co_await loadTickets();
}

Json TicketListState::toJson() const
{
    Json list = Json::array();
    for (const TicketListEntry &e : m_entries.entries())
        list.push_back(e.toJson());
    Json j = Json::object();
    j["loading"] = m_loading;
    j["entries"] = std::move(list);
    return j;
}

}  // namespace tamsel
