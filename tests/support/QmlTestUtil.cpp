/*
 * Builds QML objects from a URL or from inline text and gathers what the engine and the message
 * log complain about. A collector hooks the engine's warnings signal and the process-wide message
 * handler; the handler finds it through one file-level pointer, so collectors must not overlap.
 * Both loaders pass their component to finish(), which turns it into a root object plus error
 * texts.
 */
#include "support/QmlTestUtil.h"

#include "shell/QmlModule.h"

#include <QQmlComponent>
#include <QQuickStyle>

namespace testutil {
namespace {

QmlWarningCollector *g_active = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (g_active && type != QtDebugMsg && type != QtInfoMsg)
        g_active->record(message);
}

}  // namespace

QmlWarningCollector::QmlWarningCollector(QQmlEngine &engine)
{
    engine.setOutputWarningsToStandardError(false);
    m_connection = QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &warnings) {
        for (const auto &w : warnings)
            m_messages << w.toString();
    });
    g_active = this;
    m_previous = qInstallMessageHandler(collectMessage);
}

QmlWarningCollector::~QmlWarningCollector()
{
    QObject::disconnect(m_connection);
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

std::unique_ptr<QQmlEngine> makeAppEngine()
{
    // The style must be chosen before any Controls import loads; the static makes that happen once
    // per process, however many engines follow.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    (void)styled;
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(tamsel::qmlImportPath());
    return engine;
}

namespace {

LoadedQml finish(QQmlComponent &component)
{
    LoadedQml result;
    if (component.isError()) {
        for (const auto &e : component.errors())
            result.errors << e.toString();
        return result;
    }
    // A failed create() gives a null root, and its errors only exist afterwards, so they are read
    // again here.
    result.root.reset(component.create());
    for (const auto &e : component.errors())
        result.errors << e.toString();
    return result;
}

}  // namespace

LoadedQml loadQml(QQmlEngine &engine, const QUrl &url)
{
    QQmlComponent component(&engine, url);
    return finish(component);
}

LoadedQml loadQmlText(QQmlEngine &engine, const QByteArray &source)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/test/Snippet.qml")));
    return finish(component);
}

}  // namespace testutil
