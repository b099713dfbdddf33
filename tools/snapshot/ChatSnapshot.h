#pragma once

#include "util/Json.h"

namespace tamsel {
class AppShell;
}

namespace tamsel::snapshot {

class SnapshotScene;

// "chat" (null while the chat page is not shown).
void addChatKeys(Json &j, const SnapshotScene &scene);
// The chat's members of "customerService": the background client, the open page, the banner's messages.
void addChatClientKeys(Json &customerService, AppShell &shell);

}  // namespace tamsel::snapshot
