/*
 * Ties the chat services to a QML engine through a dynamic property, so a page created by QML can
 * find them. The property holds a plain pointer without ownership.
 */
#include "screens/support/chat/ChatScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_chat_screen_context";

}  // namespace

void ChatScreenContext::provide(QQmlEngine &engine, ChatScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

ChatScreenContext *ChatScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An unset property yields a null pointer, and the cast passes that on.
    return qobject_cast<ChatScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
