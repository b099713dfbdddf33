/*
 * Stores the context on the QML engine as a dynamic property holding a QObject pointer, which of()
 * reads back and casts; an unset property yields nullptr.
 */
#include "screens/shop/ShopContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_shop_context";

}  // namespace

void ShopContext::provide(QQmlEngine &engine, ShopContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

ShopContext *ShopContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<ShopContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
