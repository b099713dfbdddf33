#pragma once

#include "net/v2board/Notice.h"
#include "screens/account/notices/NoticeContext.h"
#include "screens/account/notices/NoticeDialogState.h"
#include "screens/account/notices/NoticeListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QRectF>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The notice bell: the panel's notices page by page (the first from the
// cache while it is fresh), the unread dot, the list panel, the pop-up
// notices once per bell and the notice dialog. Read ids stay on this machine.
class NoticeButtonState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY changed)
    // The pulsing dot: unread notices once loaded.
    Q_PROPERTY(bool dot READ dot NOTIFY changed)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelChanged)
    // The panel plays its animation backwards, then the view calls removeOverlay.
    Q_PROPERTY(bool panelClosing READ panelClosing NOTIFY panelChanged)
    Q_PROPERTY(QRectF panelRect READ panelRect NOTIFY panelChanged)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(tamsel::NoticeListModel *rows READ rows CONSTANT)
    Q_PROPERTY(tamsel::NoticeDialogState *dialog READ dialog NOTIFY dialogChanged)
    // The bell is on screen. Pop-ups that come due while it is not (the home
    // tab behind another tab or a pushed page) show once it is again.
    Q_PROPERTY(bool bellVisible READ bellVisible WRITE setBellVisible NOTIFY bellVisibleChanged)

public:
    explicit NoticeButtonState(QObject *parent = nullptr);
    ~NoticeButtonState() override;

    void classBegin() override {}
    // The bell's set-up: the first load and the resume watch.
    void componentComplete() override;
    void start(const NoticeContext::Services &services);

    bool loading() const { return m_loading; }
    bool hasUnread() const { return m_hasUnread; }
    bool dot() const { return m_hasUnread && !m_loading; }
    bool panelOpen() const { return m_panelOpen; }
    bool panelClosing() const { return m_panelClosing; }
    QRectF panelRect() const { return m_panelRect; }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    NoticeListModel *rows() { return &m_rows; }
    NoticeDialogState *dialog() const { return m_dialog; }
    bool bellVisible() const { return m_bellVisible; }
    void setBellVisible(bool visible);
    // From the start until the pop-up check has shown its dialog, held it for
    // the bell's return or found none.
    bool popupCheckPending() const { return m_services && m_popupCheckPending; }
    // Every notice loaded, in the order received (hidden ones too).
    const QList<Notice> &notices() const { return m_notices; }

    // The bell's tap, with its corner in window coordinates and the window's width.
    Q_INVOKABLE void togglePanel(double bellX, double bellY, double windowWidth);
    Q_INVOKABLE void openPanel(double bellX, double bellY, double windowWidth);
    Q_INVOKABLE void closePanel();
    // The end of the closing animation: the panel goes.
    Q_INVOKABLE void removeOverlay();
    Q_INVOKABLE void loadMore() { runTask(loadMoreNotices()); }
    Q_INVOKABLE void openNotice(qint64 id);
    // The application came back to the foreground.
    Q_INVOKABLE void refreshOnResume() { runTask(refreshFromCache()); }

    QCoro::Task<> loadNotices();
    QCoro::Task<> fetchNotices(bool forceRefresh = false);
    QCoro::Task<> loadMoreNotices();
    QCoro::Task<> refreshUnread();
    QCoro::Task<> refreshFromCache();
    QCoro::Task<> showPopupNotices(QList<Notice> notices);
    QCoro::Task<> showPopupDialog(QList<Notice> notices);
    QCoro::Task<> showNotice(Notice notice);
    QCoro::Task<> markShownRead(qint64 id);
    // The dialog over the notices; done when it closes (at once for none).
    QCoro::Task<> showNoticeDialog(QList<Notice> notices, bool listGiven, NoticeDialogState::OnRead onRead);

    // What the snapshot tool prints under "notices" (without the geometry).
    Json toJson() const;

signals:
    void changed();
    void panelChanged();
    void dialogChanged();
    void bellVisibleChanged();

private:
    void runTask(QCoro::Task<> task);
    QList<Notice> shown(const QList<Notice> &notices) const;
    static QList<qint64> ids(const QList<Notice> &notices);
    void setNotices(QList<Notice> notices);
    void showFirstPage(const QList<Notice> &items, bool unread);

    std::optional<NoticeContext::Services> m_services;
    QList<Notice> m_notices;
    NoticeListModel m_rows;
    bool m_hasUnread = false;
    bool m_loading = true;
    bool m_panelOpen = false;
    bool m_panelClosing = false;
    QRectF m_panelRect;
    bool m_popupsShown = false;
    bool m_popupCheckPending = true;
    bool m_bellVisible = true;
    // Newest first, waiting for the bell to be on screen.
    QList<Notice> m_heldPopups;
    int m_page = 1;
    bool m_hasMore = true;
    bool m_loadingMore = false;
    QPointer<NoticeDialogState> m_dialog;
    QMetaObject::Connection m_resumeWatch;
    Lifetime m_life;
};

}  // namespace tamsel
