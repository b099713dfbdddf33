#pragma once

#include "screens/support/tickets/TicketListModel.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>

namespace tamsel {

class SSPanelMetronTicketApi;
class TicketScreenContext;

// The ticket list: loads the user's tickets from the panel in use, opens a
// ticket's conversation and the new-ticket form, and reloads when either comes back.
class TicketListState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(tamsel::TicketListModel *entries READ entries CONSTANT)

public:
    static inline const QString kCreateRoute = QStringLiteral("/ticket-create");
    static inline const QString kDetailRoute = QStringLiteral("/ticket-detail");

    explicit TicketListState(QObject *parent = nullptr);
    ~TicketListState() override;

    void classBegin() override {}
    // The first load starts when the page is made.
    void componentComplete() override;
    void start(TicketScreenContext &context);

    bool loading() const { return m_loading; }
    TicketListModel *entries() { return &m_entries; }
    const TicketListModel &model() const { return m_entries; }

    // The header's button and the pull-down; nothing while a load runs.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void newTicket();
    Q_INVOKABLE void openTicket(int id);

    // Never throws.
    QCoro::Task<> loadTickets();
    // The form after the subscription check; a reload when it comes back with true.
    QCoro::Task<> startNewTicket();
    // The conversation; a reload however it is left.
    QCoro::Task<> showTicket(qint64 id);

    // {"loading", "entries"}, as the snapshot tool prints it.
    Json toJson() const;

signals:
    void loadingChanged();

private:
    void setLoading(bool loading);

    TicketScreenContext *m_context = nullptr;
    std::shared_ptr<SSPanelMetronTicketApi> m_metron;
    TicketListModel m_entries;
    bool m_loading = true;
    Lifetime m_life;
};

}  // namespace tamsel
