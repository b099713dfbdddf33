/*
 * Reports the chat in two parts: what the shown page and its image viewer hold, and what the
 * customer service holds whether or not the page is shown.
 */
#include "ChatSnapshot.h"

#include "SnapshotScene.h"
#include "screens/support/chat/ChatPageState.h"
#include "screens/support/chat/ChatScreenContext.h"
#include "startup/AppEntry.h"
#include "support/AppCustomerService.h"

#include <QQuickItem>

namespace tamsel::snapshot {

void addChatKeys(Json &j, const SnapshotScene &scene)
{
    Json chat = nullptr;
    if (auto *state = shownHolder<ChatPageState>(scene, QStringLiteral("page.chat"), "chatState"))
        chat = state->toJson();
    // A null chat stays null; adding a member to it would turn it into an object and hide that the
    // page is not shown.
    if (chat.is_object()) {
        Json viewer = nullptr;
        for (QObject *popup : scene.openPopups())
            if (popup->objectName() == u"imageViewer")
                viewer = Json{{"scale", popup->property("zoom").toDouble()}};
        chat["viewer"] = std::move(viewer);
    }
    j["chat"] = std::move(chat);
}

void addChatClientKeys(Json &customerService, AppShell &shell)
{
    AppCustomerService &service = shell.appCustomerService();
    customerService["globalClient"] = service.hasGlobalClient();
    customerService["chatPageOpen"] = service.chatPageOpen();
    Json messages = Json::array();
    // A message without content is written as null, which keeps it apart from one with empty text.
    for (const auto &[id, message] : service.emittedMessages())
        messages.push_back(
            Json{{"id", id}, {"content", message.content ? Json(message.content->toStdString()) : Json(nullptr)}});
    customerService["newMessages"] = std::move(messages);
}

}  // namespace tamsel::snapshot
