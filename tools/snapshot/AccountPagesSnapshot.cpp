/*
 * Copies the state of the invite, traffic log and gift card pages into a snapshot line while each
 * shows. Both entry points refresh one process-wide copy of the gift card state from the live
 * page. addAccountPagesKeys falls back to that copy once the page is no longer found.
 */
#include "AccountPagesSnapshot.h"

#include "SnapshotScene.h"

#include "screens/account/giftcard/GiftCardState.h"
#include "screens/account/invite/InviteScreenState.h"
#include "screens/account/traffic/TrafficLogState.h"

#include <QQuickItem>

namespace tamsel::snapshot {
namespace {

// The gift card page closes itself after a redemption; the line still tells what it showed.
Json &lastGiftCard()
{
    static Json last;
    return last;
}

}  // namespace

void noteAccountPageClosed(const SnapshotScene &scene, const QString &route)
{
    if (route != u"/gift-card")
        return;
    if (const auto *gift = shownHolder<GiftCardState>(scene, QStringLiteral("page.gift-card"), "giftCardState"))
        lastGiftCard() = gift->toJson();
}

void addAccountPagesKeys(Json &line, const SnapshotScene &scene)
{
    if (const auto *invite = shownHolder<InviteScreenState>(scene, QStringLiteral("page.invite"), "inviteState"))
        line["invite"] = invite->toJson();
    if (const auto *traffic = shownHolder<TrafficLogState>(scene, QStringLiteral("page.traffic-log"), "trafficState"))
        line["trafficLog"] = traffic->toJson();
    if (const auto *gift = shownHolder<GiftCardState>(scene, QStringLiteral("page.gift-card"), "giftCardState")) {
        lastGiftCard() = gift->toJson();
        line["giftCard"] = lastGiftCard();
    } else if (!lastGiftCard().is_null()) {
        // Works on a copy, so open is forced to false in this line only and the remembered state
        // stays as the page last showed it.
        Json kept = lastGiftCard();
        kept["open"] = false;
        line["giftCard"] = kept;
    }
}

}  // namespace tamsel::snapshot
