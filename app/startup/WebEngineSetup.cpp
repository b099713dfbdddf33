#include "startup/WebEngineSetup.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <unistd.h>

namespace tamsel {

void prepareWebEngine()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // What the engine's own set-up would ask for, had it been loaded this early.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

}  // namespace tamsel
