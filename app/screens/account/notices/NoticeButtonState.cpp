/*
 * Keeps the notice list, the unread state and the pop-ups behind a bell button, with requests,
 * read marks and dialogs run as coroutines. start() loads the first page from the cache or the
 * panel; showFirstPage() publishes it, then starts the unread refresh and the pop-up pass.
 * m_notices holds hidden notices too, while the rows and the unread checks take the visible ones.
 * Dialogs go through showNoticeDialog(), which opens one at a time. As the bell can go during an
 * await, a lifetime watch taken beforehand is checked before members are used again.
 */
#include "screens/account/notices/NoticeButtonState.h"

#include "net/v2board/NoticeApi.h"
#include "screens/account/notices/NoticeRules.h"
#include "storage/NoticeStorage.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <utility>

namespace tamsel {
namespace {

// An answer of at least this many notices is taken to mean that another page may follow.
constexpr qsizetype kPageSize = 5;

QString errorOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

NoticeButtonState::NoticeButtonState(QObject *parent) : QObject(parent) {}

NoticeButtonState::~NoticeButtonState()
{
    // Ends the watches first: deleting the dialog below can wake a coroutine waiting on it, and
    // that one has to find the bell gone.
    m_life.end();
    QObject::disconnect(m_resumeWatch);
    // A dialog still open goes with the bell; whoever waits on it hears so.
    delete m_dialog.data();
}

void NoticeButtonState::componentComplete()
{
    if (NoticeContext *context = NoticeContext::of(qmlEngine(this)))
        start(context->services);
}

void NoticeButtonState::start(const NoticeContext::Services &services)
{
    m_services.emplace(services);
    // The cast gives null when the application has no GUI, and then there is no resume to watch
    // for.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_resumeWatch =
            QObject::connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshOnResume();
            });
    }
    runTask(loadNotices());
}

void NoticeButtonState::runTask(QCoro::Task<> task)
{
    if (m_services)
        runDetached(std::move(task), QStringLiteral("[NoticeButton] "));
}

// Hidden notices are kept for paging but shown nowhere.
QList<Notice> NoticeButtonState::shown(const QList<Notice> &notices) const
{
    QList<Notice> out;
    for (const Notice &n : notices) {
        if (n.show)
            out.append(n);
    }
    return out;
}

QList<qint64> NoticeButtonState::ids(const QList<Notice> &notices)
{
    QList<qint64> out;
    for (const Notice &n : notices)
        out.append(n.id);
    return out;
}

// Drops the read ids together with the old rows, so each caller follows up with refreshUnread(),
// which supplies them again.
void NoticeButtonState::setNotices(QList<Notice> notices)
{
    m_notices = std::move(notices);
    m_rows.setNotices(shown(m_notices));
    m_rows.setReadIds(std::nullopt);
}

// A first page, from the cache or the panel; then its pop-ups.
void NoticeButtonState::showFirstPage(const QList<Notice> &items, bool unread)
{
    setNotices(items);
    m_hasUnread = unread;
    m_loading = false;
    // Counts what the panel sent, hidden notices included: five notices of which two are hidden
    // still make a full page.
    m_hasMore = items.size() >= kPageSize;
    emit changed();
    runTask(refreshUnread());
    runTask(showPopupNotices(items));
}

QCoro::Task<> NoticeButtonState::loadNotices()
{
    const Lifetime::Watch alive = m_life.watch();
    NoticeApi &api = m_services->api;
    if (api.isCacheFresh() && api.cachedNotices()) {
        appLog(QStringLiteral("[NoticeButton] 使用缓存数据"));
        const QList<Notice> cached = api.cachedNotices()->data;
        // Worked out before anything is published, so that the rows and the unread flag change
        // under one signal.
        const bool unread = co_await m_services->storage.hasUnread(ids(shown(cached)));
        if (!alive.alive())
            co_return;
        showFirstPage(cached, unread);
        co_return;
    }
    appLog(QStringLiteral("[NoticeButton] 无缓存，发起请求"));
    co_await fetchNotices(false);
}

QCoro::Task<> NoticeButtonState::fetchNotices(bool forceRefresh)
{
    const Lifetime::Watch alive = m_life.watch();
    m_loading = true;
    // A first-page fetch starts the paging over; showFirstPage() then corrects hasMore from the
    // size of the answer.
    m_page = 1;
    m_hasMore = true;
    emit changed();
    try {
        const ApiResult<NoticeList> r = co_await m_services->api.fetchNotices(1, forceRefresh);
        if (!alive.alive())
            co_return;
        if (r.success && r.data) {
            const QList<Notice> items = r.data->data;
            const bool unread = co_await m_services->storage.hasUnread(ids(shown(items)));
            if (!alive.alive())
                co_return;
            showFirstPage(items, unread);
            co_return;
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeButton] 加载公告失败: ") + errorOf(e));
    }
    if (!alive.alive())
        co_return;
    // Reached by a refusal and by an exception. No pop-up pass follows a failed load, so the
    // pending check is ended here; after a success showPopupNotices() does that.
    m_loading = false;
    m_popupCheckPending = false;
    emit changed();
}

QCoro::Task<> NoticeButtonState::loadMoreNotices()
{
    // Repeated requests while a page is under way would ask for the same page twice.
    if (m_loadingMore || !m_hasMore)
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    m_loadingMore = true;
    emit changed();
    try {
        // The page number goes up only once the answer is merged, so a failed page is asked for
        // again next time.
        const ApiResult<NoticeList> r = co_await m_services->api.fetchNotices(m_page + 1, true);
        if (!alive.alive())
            co_return;
        if (r.success && r.data) {
            // A panel that answers every page with the whole list brings nothing new: the paging ends there.
            const QList<qint64> known = ids(m_notices);
            QSet<qint64> loaded(known.begin(), known.end());
            QList<Notice> fresh;
            for (const Notice &n : r.data->data) {
                if (!loaded.contains(n.id)) {
                    // Added at once so that a notice repeated within the same answer is dropped
                    // too. With 1 to 5 loaded, an answer of 4 to 8 adds 6, 7 and 8.
                    loaded.insert(n.id);
                    fresh.append(n);
                }
            }
            QList<Notice> all = m_notices + fresh;
            setNotices(std::move(all));
            m_page += 1;
            m_loadingMore = false;
            // Needs both a full page and something new: eight notices that are all known end the
            // paging, and so do three new ones.
            m_hasMore = r.data->data.size() >= kPageSize && !fresh.isEmpty();
            emit changed();
            runTask(refreshUnread());
            co_return;
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeButton] 加载更多失败: ") + errorOf(e));
    }
    if (!alive.alive())
        co_return;
    m_loadingMore = false;
    emit changed();
}

QCoro::Task<> NoticeButtonState::refreshUnread()
{
    const Lifetime::Watch alive = m_life.watch();
    const bool unread = co_await m_services->storage.hasUnread(ids(shown(m_notices)));
    if (!alive.alive())
        co_return;
    const QList<qint64> read = co_await m_services->storage.getReadIds();
    if (!alive.alive())
        co_return;
    // The rows get their read marks on every run, while changed() is kept for a flip of the
    // overall flag.
    m_rows.setReadIds(QSet<qint64>(read.begin(), read.end()));
    if (unread != m_hasUnread) {
        m_hasUnread = unread;
        emit changed();
    }
}

// Takes over a newer cached list quietly: no request and no pop-ups. A stale or empty cache leaves
// everything as it is.
QCoro::Task<> NoticeButtonState::refreshFromCache()
{
    NoticeApi &api = m_services->api;
    if (!api.isCacheFresh() || !api.cachedNotices())
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    const QList<Notice> cached = api.cachedNotices()->data;
    const bool unread = co_await m_services->storage.hasUnread(ids(shown(cached)));
    if (!alive.alive())
        co_return;
    setNotices(cached);
    m_hasUnread = unread;
    m_loading = false;
    emit changed();
    runTask(refreshUnread());
}

// Takes the list by value because the pass outlives the caller's copy. With popupOnce a notice
// comes up until it is stored as read; without it, pop-ups are collected just once in the life of
// this object.
QCoro::Task<> NoticeButtonState::showPopupNotices(QList<Notice> notices)
{
    const Lifetime::Watch alive = m_life.watch();
    const bool popupOnce = m_services->popupOnce();
    QList<Notice> collected;
    for (const Notice &n : shown(notices)) {
        if (!isPopupNotice(n))
            continue;
        if (popupOnce) {
            const bool read = co_await m_services->storage.isRead(n.id);
            if (!alive.alive())
                co_return;
            if (!read)
                collected.append(n);
        } else if (!m_popupsShown) {
            collected.append(n);
        }
    }
    // Set before the wait below, so a second pass starting meanwhile collects nothing again.
    if (!popupOnce)
        m_popupsShown = true;
    if (collected.isEmpty()) {
        m_popupCheckPending = false;
        co_return;
    }
    co_await m_services->waitForUpdateCheck();
    if (!alive.alive())
        co_return;
    m_popupCheckPending = false;
    // Newest first; notices with equal times keep the panel's order.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Notice &a, const Notice &b) { return a.createdAt > b.createdAt; });
    // Off screen (another tab, a page on top) they wait for the bell to be seen again.
    if (!m_bellVisible) {
        m_heldPopups = std::move(collected);
        co_return;
    }
    co_await showPopupDialog(std::move(collected));
}

QCoro::Task<> NoticeButtonState::showPopupDialog(QList<Notice> notices)
{
    closePanel();
    // The dialog goes with the bell, and so does this callback.
    co_await showNoticeDialog(std::move(notices), true, [this](const Notice &n) { runTask(markShownRead(n.id)); });
}

QCoro::Task<> NoticeButtonState::markShownRead(qint64 id)
{
    const Lifetime::Watch alive = m_life.watch();
    co_await m_services->storage.markAsRead(id);
    if (alive.alive())
        co_await refreshUnread();
}

void NoticeButtonState::openNotice(qint64 id)
{
    if (const std::optional<Notice> n = m_rows.notice(id))
        runTask(showNotice(*n));
}

QCoro::Task<> NoticeButtonState::showNotice(Notice notice)
{
    const Lifetime::Watch alive = m_life.watch();
    closePanel();
    // Marked before the dialog opens, so the bell is up to date while it is read; that is why the
    // dialog gets an empty callback.
    co_await m_services->storage.markAsRead(notice.id);
    if (!alive.alive())
        co_return;
    runTask(refreshUnread());
    QList<Notice> single{notice};
    co_await showNoticeDialog(std::move(single), false, NoticeDialogState::OnRead());
}

QCoro::Task<> NoticeButtonState::showNoticeDialog(QList<Notice> notices, bool listGiven,
                                                  NoticeDialogState::OnRead onRead)
{
    if (notices.isEmpty())
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    // One dialog at a time: a second one waits for the first to close.
    while (m_dialog) {
        auto previous = m_dialog->waitClosed();
        co_await previous;
        if (!alive.alive())
            co_return;
    }
    auto *dialog = new NoticeDialogState({m_services->launcher, m_services->imageAddress, m_services->showImageViewer},
                                         std::move(notices), listGiven, std::move(onRead), this);
    m_dialog = dialog;
    emit dialogChanged();
    dialog->setUp();
    auto closed = dialog->waitClosed();
    co_await closed;
    if (!alive.alive())
        co_return;
    // Clears the pointer only while it still names this dialog, so that a successor's is not lost.
    if (m_dialog == dialog) {
        m_dialog = nullptr;
        emit dialogChanged();
    }
    // Deferred because the coroutine may have been resumed from within the dialog's own closing
    // code.
    dialog->deleteLater();
}

void NoticeButtonState::setBellVisible(bool visible)
{
    if (visible == m_bellVisible)
        return;
    m_bellVisible = visible;
    emit bellVisibleChanged();
    // The exchange empties the held list as it hands it over, so the next return to the screen
    // does not show the same pop-ups again.
    if (visible && !m_heldPopups.isEmpty())
        runTask(showPopupDialog(std::exchange(m_heldPopups, {})));
}

void NoticeButtonState::togglePanel(double bellX, double bellY, double windowWidth)
{
    // A closing panel still counts as open, so a press during that time does nothing.
    if (m_panelOpen)
        closePanel();
    else
        openPanel(bellX, bellY, windowWidth);
}

void NoticeButtonState::openPanel(double bellX, double bellY, double windowWidth)
{
    m_panelOpen = true;
    m_panelClosing = false;
    m_panelRect = noticePanelPlacement({bellX, bellY}, windowWidth);
    emit panelChanged();
}

// Closing takes two steps: this one only marks the panel as closing, and removeOverlay() then ends
// it. Until then m_panelOpen stays true.
void NoticeButtonState::closePanel()
{
    if (!m_panelOpen || m_panelClosing)
        return;
    m_panelClosing = true;
    emit panelChanged();
}

void NoticeButtonState::removeOverlay()
{
    if (!m_panelOpen)
        return;
    m_panelOpen = false;
    m_panelClosing = false;
    emit panelChanged();
}

Json NoticeButtonState::toJson() const
{
    Json j = Json::object();
    j["loading"] = m_loading;
    j["hasUnread"] = m_hasUnread;
    j["dot"] = dot();
    j["panelOpen"] = m_panelOpen;
    j["page"] = m_page;
    j["hasMore"] = m_hasMore;
    j["loadingMore"] = m_loadingMore;
    j["rows"] = m_rows.toJson();
    return j;
}

}  // namespace tamsel
