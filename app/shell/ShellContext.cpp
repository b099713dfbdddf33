/*
 * Keeps a pointer to the ShellContext in a dynamic property of the QML engine, so code holding the
 * engine can get the context back by type.
 */
#include "shell/ShellContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_shell_context";

}  // namespace

void ShellContext::provide(QQmlEngine &engine, ShellContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

ShellContext *ShellContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<ShellContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
