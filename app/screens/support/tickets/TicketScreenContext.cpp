/*
 * Ties the ticket pages to their services through a dynamic property on the QML engine: provide
 * stores the context, of reads it back. provide must run before a page looks for it. reportFailure
 * is the pages' common end for exceptions.
 */
#include "screens/support/tickets/TicketScreenContext.h"

#include "l10n/S.h"
#include "shell/UiHost.h"
#include "util/Log.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_ticket_screen_context";

}  // namespace

void TicketScreenContext::provide(QQmlEngine &engine, TicketScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

TicketScreenContext *TicketScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An unset property gives a null pointer, which qobject_cast passes on as null.
    return qobject_cast<TicketScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

bool TicketScreenContext::reportFailure(const QString &logPrefix, const std::exception &error,
                                        const Lifetime::Watch &page, QString (S::*text)() const) const
{
    // Logged before the check, so a failure leaves a trace even when its page has closed.
    appLog(logPrefix + QString::fromUtf8(error.what()));
    if (!page.alive())
        return false;
    services.ui.showText((services.texts().*text)());
    return true;
}

}  // namespace tamsel
