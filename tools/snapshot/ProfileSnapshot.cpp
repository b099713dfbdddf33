/*
 * Writes the profile tab, the password form, the customer service and the contact links into the
 * JSON line. addSupportKeys finds the profile holder first, since that decides whether the
 * profile, shopCalls and customerService keys appear; the chat client's keys are added inside the
 * customerService object. supportBusy looks at the password form alone.
 */
#include "ProfileSnapshot.h"

#include "ChatSnapshot.h"

#include "screens/account/profile/ChangePasswordState.h"
#include "screens/account/profile/ProfileState.h"
#include "screens/support/SupportScreenContext.h"
#include "screens/support/contacts/ContactLinksModel.h"
#include "screens/support/web/WebPageState.h"
#include "startup/AppEntry.h"
#include "support/AppCustomerService.h"

#include <QQuickItem>

namespace tamsel::snapshot {
namespace {

Json customerServiceJson(AppShell &shell)
{
    AppCustomerService &service = shell.appCustomerService();
    Json j = Json::object();
    j["type"] = service.type().toStdString();
    j["configured"] = service.isConfigured();
    j["unreadCount"] = shell.customerService().unreadCount();
    const std::optional<QString> &lastRead = service.lastReadTimestamp();
    // JSON null keeps "no timestamp" apart from an empty one.
    j["lastReadTimestamp"] = lastRead ? Json(lastRead->toStdString()) : Json(nullptr);
    Json kinds = Json::array();
    for (const QString &kind : service.pushedKinds())
        kinds.push_back(kind.toStdString());
    j["pushedKinds"] = std::move(kinds);
    WebPageState *page = shell.supportContext().currentPage;
    j["page"] = page ? page->toJson() : Json(nullptr);
    addChatClientKeys(j, shell);
    return j;
}

}  // namespace

void addSupportKeys(Json &j, const SnapshotScene &scene, AppShell &shell, bool customerServicePage)
{
    ProfileState *profile = nullptr;
    bool profileShown = false;
    // A walk, not scene.visible, because a profile page hidden by another still matters below. The
    // first page with a usable holder wins; the walk goes on, but later items return at once.
    scene.walk([&](QQuickItem *item) {
        if (profile || item->objectName() != QLatin1String("page.profile"))
            return;
        profile = qobject_cast<ProfileState *>(item->property("holder").value<QObject *>());
        profileShown = item->isVisible();
    });
    // Kept from before the filter below, which clears profile for a hidden page that has pushed
    // nothing; its shop calls are still read through this pointer.
    ProfileState *const stacked = profile;
    // Also under a page it opened, so that "pushed" names it.
    if (profile && !profileShown && profile->pushed().isEmpty())
        profile = nullptr;
    if (profile) {
        j["profile"] = profile->toJson();
        // Not visible without links: no height at all.
        const QQuickItem *bar = scene.visible(QStringLiteral("profile.quickLinks"));
        j["profile"]["quickLinksHeight"] = bar ? bar->height() : 0.0;
        j["shopCalls"] = profile->shopCalls();
    } else if (stacked && !stacked->shopCalls().empty()) {
        // A purchase entry switches to the shop tab: what reached it stays on the line.
        j["shopCalls"] = stacked->shopCalls();
    }
    if (auto *form = shownHolder<ChangePasswordState>(scene, QStringLiteral("page.change-password"), "holder"))
        j["changePassword"] = form->toJson();
    // profile is the filtered pointer here, so a hidden profile page that pushed nothing does not
    // bring the customerService key by itself.
    if (profile || customerServicePage)
        j["customerService"] = customerServiceJson(shell);
    if (QQuickItem *page = scene.visible(QStringLiteral("page.contact-links"))) {
        for (auto *state : page->findChildren<ContactLinksState *>())
            j["contactLinks"] = state->toJson();
    }
}

bool supportBusy(const SnapshotScene &scene)
{
    // The success dialog's button starts a sign-out that reaches the sign-in page some time later.
    const auto *form = shownHolder<ChangePasswordState>(scene, QStringLiteral("page.change-password"), "holder");
    // No visible form counts as not busy, so the wait ends once the form has left the screen.
    return form && form->isLeaving();
}

}  // namespace tamsel::snapshot
