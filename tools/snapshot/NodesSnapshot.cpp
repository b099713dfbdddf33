/*
 * Turns the node page's state holder, reached through the page's QML properties, into snapshot
 * JSON and adds the text of the routing card's interface button.
 */
#include "NodesSnapshot.h"

#include "screens/nodes/NodeSelectionState.h"

#include <QQuickItem>

namespace tamsel {

Json nodesPageJson(QQuickItem &page)
{
    auto *state = qobject_cast<NodeSelectionState *>(page.property("nodesState").value<QObject *>());
    if (!state)
        return nullptr;
    Json j = state->toJson();
    // Without a card or button the key is left out; a null or unset fieldText gives null.
    if (QObject *card = page.property("routingCard").value<QObject *>()) {
        if (QObject *button = card->property("interfaceButton").value<QObject *>()) {
            const QVariant field = button->property("fieldText");
            j["interfaceField"] =
                field.isValid() && !field.isNull() ? Json(field.toString().toStdString()) : Json(nullptr);
        }
    }
    return j;
}

Json nodesResultJson(const QVariant &result)
{
    return NodeSelectionState::resultJson(result);
}

}  // namespace tamsel
