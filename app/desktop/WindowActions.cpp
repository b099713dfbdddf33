/*
 * Passes window commands from QML on to the window manager and the window service. provide()
 * stores the application's instance as a property of the engine, and create() finds it there when
 * QML first needs the singleton, so the order of the two matters.
 */
#include "desktop/WindowActions.h"

#include "desktop/WindowService.h"
#include "platform/WindowManager.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {
namespace {

constexpr const char *kEngineProperty = "tamselWindowActions";

// Keeps an exception from leaving a method that QML called; it is logged instead.
template<typename F>
void guarded(F &&action)
{
    try {
        action();
    } catch (...) {
        appLog(QStringLiteral("[WindowService] Error: ") + errorText(std::current_exception()));
    }
}

}  // namespace

WindowActions::WindowActions(QObject *parent) : QObject(parent) {}

WindowActions::WindowActions(WindowManager &manager, WindowService &service, QObject *parent)
    : QObject(parent), m_manager(&manager), m_service(&service)
{}

WindowActions *WindowActions::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<WindowActions *>(engine->property(kEngineProperty).value<QObject *>())) {
        // Without this the engine could take ownership of the singleton and delete an object that
        // the application owns.
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    return new WindowActions(nullptr);
}

void WindowActions::provide(QQmlEngine &engine, WindowActions &actions)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&actions));
}

void WindowActions::minimize()
{
    if (m_manager)
        guarded([this] { m_manager->minimize(); });
}

void WindowActions::close()
{
    // hideToTray() is a coroutine whose exceptions stay in its task, so guarded() would not see
    // them.
    if (m_service)
        runDetached(m_service->hideToTray(), QStringLiteral("[WindowService] Error: "));
}

void WindowActions::startDragging()
{
    if (m_manager)
        guarded([this] { m_manager->startDragging(); });
}

void WindowActions::maximizeOrRestore()
{
    if (!m_manager)
        return;
    guarded([this] {
        if (m_manager->isMaximized())
            m_manager->restore();
        else
            m_manager->maximize();
    });
}

}  // namespace tamsel
