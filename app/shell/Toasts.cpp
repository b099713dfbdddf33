/*
 * Numbers toast requests and passes them on as signals, while drawing is left to whoever listens.
 * The application's object travels in an engine property, and create() hands that one to QML.
 */
#include "shell/Toasts.h"

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_toasts";

QString knownKind(const QString &kind)
{
    if (kind == QLatin1String("success") || kind == QLatin1String("error") || kind == QLatin1String("loading"))
        return kind;
    return QStringLiteral("text");
}

}  // namespace

Toasts::Toasts(QObject *parent) : QObject(parent) {}

Toasts *Toasts::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *given = qobject_cast<Toasts *>(engine->property(kEngineProperty).value<QObject *>())) {
        // Without this the engine could take ownership and delete an object that C++ owns.
        QJSEngine::setObjectOwnership(given, QJSEngine::CppOwnership);
        return given;
    }
    // A view loaded without the application's: its own, owned by the engine.
    return new Toasts(nullptr);
}

void Toasts::provide(QQmlEngine &engine, Toasts &toasts)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&toasts));
}

int Toasts::show(const QString &text, int ms, const QString &kind)
{
    const QString k = knownKind(kind);
    ++m_current;
    // A loading toast sends 0 whatever ms says; otherwise show("x", -5) sends 3000 and show("x",
    // 800) sends 800.
    emit showRequested(text, k == QLatin1String("loading") ? 0 : (ms > 0 ? ms : kDefaultMs), k);
    return m_current;
}

void Toasts::dismiss(int id)
{
    if (id == m_current && id > 0)
        emit dismissRequested();
}

}  // namespace tamsel
