/*
 * Copies the ticket pages' state into the snapshot's JSON by walking the scene for page names, so
 * a page covered by another is still reported.
 */
#include "TicketSnapshot.h"

#include "SnapshotScene.h"

#include "screens/support/tickets/TicketCreateState.h"
#include "screens/support/tickets/TicketDetailState.h"
#include "screens/support/tickets/TicketListState.h"

#include <QQuickItem>

namespace tamsel::snapshot {
void addTicketKeys(Json &line, const SnapshotScene &scene)
{
    // Null when the page is absent or its property holds another type; the key is then left out,
    // not written as null.
    if (auto *list = stackedHolder<TicketListState>(scene, QStringLiteral("page.tickets"), "ticketListState"))
        line["ticketList"] = list->toJson();
    // With two detail pages stacked, the first one walked that has a holder is reported.
    if (auto *detail =
            stackedHolder<TicketDetailState>(scene, QStringLiteral("page.ticket-detail"), "ticketDetailState"))
        line["ticketDetail"] = detail->toJson();
    if (auto *form = stackedHolder<TicketCreateState>(scene, QStringLiteral("page.ticket-create"), "ticketCreateState"))
        line["ticketCreate"] = form->toJson();
}

}  // namespace tamsel::snapshot
