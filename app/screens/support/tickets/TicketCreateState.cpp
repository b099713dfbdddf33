/*
 * Holds the new-ticket form and sends it to the panel in use. start() supplies the services and
 * decides whether the priority is shown; submit() then launches the submitted() coroutine, which
 * checks the texts, picks one of two ticket clients and shows the outcome. The page can be
 * destroyed while a request runs, so the coroutine works on local copies and checks the lifetime
 * watch before it touches the object again.
 */
#include "screens/support/tickets/TicketCreateState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronTicketApi.h"
#include "net/v2board/TicketApi.h"
#include "screens/support/tickets/TicketScreenContext.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"

namespace tamsel {

TicketCreateState::TicketCreateState(QObject *parent) : QObject(parent) {}

TicketCreateState::~TicketCreateState()
{
    // A submission still waiting for its answer then finds its watch no longer alive and leaves
    // the members alone.
    m_life.end();
}

void TicketCreateState::componentComplete()
{
    if (TicketScreenContext *context = TicketScreenContext::of(qmlEngine(this)))
        start(*context);
}

void TicketCreateState::start(TicketScreenContext &context)
{
    m_context = &context;
    m_metron = std::make_shared<SSPanelMetronTicketApi>(context.services.panel);
    // The Metron request takes no level, so the priority is hidden for that panel. The signal is
    // needed only when this differs from the initial true.
    const bool shown = !context.services.config.isSSPanelMetron();
    if (shown != m_priorityShown) {
        m_priorityShown = shown;
        emit priorityShownChanged();
    }
}

void TicketCreateState::setSubject(const QString &subject)
{
    if (m_subject == subject)
        return;
    m_subject = subject;
    emit subjectChanged();
}

void TicketCreateState::setDescription(const QString &description)
{
    if (m_description == description)
        return;
    m_description = description;
    emit descriptionChanged();
}

void TicketCreateState::setLevel(int level)
{
    // A level outside 0 to 2 is ignored: the earlier choice stays and no signal is sent.
    if (m_level == level || level < 0 || level > 2)
        return;
    m_level = level;
    emit levelChanged();
}

void TicketCreateState::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    emit submittingChanged();
}

void TicketCreateState::submit()
{
    if (m_submitting)
        return;
    runDetached(submitted(), QStringLiteral("[TicketCreate] 创建工单失败: "));
}

QCoro::Task<> TicketCreateState::submitted()
{
    TicketScreenContext *context = m_context;
    // Checked here as well as in submit(), because this coroutine is public and can be awaited
    // directly.
    if (!context || m_submitting)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    // A text of spaces alone counts as empty. The fields themselves keep what was typed.
    const QString subject = m_subject.trimmed();
    const QString description = m_description.trimmed();
    if (subject.isEmpty()) {
        s.ui.showText(s.texts().pleaseEnterTicketSubject());
        co_return;
    }
    if (description.isEmpty()) {
        s.ui.showText(s.texts().pleaseEnterIssueDescription());
        co_return;
    }
    // Taken before the first suspension, while the object certainly exists; the level is copied
    // for the same reason.
    const Lifetime::Watch watch = m_life.watch();
    const int level = m_level;
    // Raised only after both checks, so a missing subject or description leaves the form ready for
    // another try.
    setSubmitting(true);
    try {
        bool success = false;
        std::optional<QString> message;
        if (s.config.isSSPanelMetron()) {
            // The client lives as long as its request, whatever happens to the page.
            const std::shared_ptr<SSPanelMetronTicketApi> api = m_metron;
            const auto result = co_await api->create(description, subject);
            success = result.success;
            message = result.message;
        } else {
            const auto result = co_await s.tickets.create(level, description, subject);
            success = result.success;
            message = result.message;
        }
        // A page that has gone must neither pop the navigator nor reach setSubmitting() below.
        if (!watch.alive())
            co_return;
        if (success) {
            s.ui.showText(s.texts().ticketCreatedSuccessfully());
            s.navigator.pop(true);
        } else {
            s.ui.showText(TicketScreenContext::failureText(message, s.texts().creationFailed()));
        }
    } catch (const std::exception &e) {
        // A false result ends the coroutine before the member call below.
        if (!context->reportFailure(QStringLiteral("[TicketCreate] 创建工单失败: "), e, watch, &S::creationFailed))
            co_return;
    }
    // Reached after a refusal or a reported exception too, so the user can submit again.
    setSubmitting(false);
}

Json TicketCreateState::toJson() const
{
    Json j = Json::object();
    j["level"] = m_level;
    j["priorityShown"] = m_priorityShown;
    j["submitting"] = m_submitting;
    j["subject"] = m_subject.toStdString();
    j["description"] = m_description.toStdString();
    return j;
}

}  // namespace tamsel
