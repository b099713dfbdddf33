#include "startup/AppEntry.h"

#include "BuildSettings.h"
#include "platform/AppFolders.h"
#include "startup/CrashReporter.h"
#include "startup/LogService.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

namespace tamsel {

QString qmlImportPath()
{
    return QStringLiteral("qrc:/qt/qml");
}

QUrl mainQmlUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tesmer/App/Main.qml"));
}

int runApp(int argc, char **argv)
{
    // Nothing is logged anywhere until the file log takes the function over.
    setLogFunction({});
    appLog(QStringLiteral("[Main] 🚀 应用启动开始"));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsel"));
    QApplication::setOrganizationName(QStringLiteral("Tamsel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The composition root: one instance of each service for the process.
    StandardAppFolders folders;
    SystemClock clock;
    CrashReporter crashReporter(folders);
    crashReporter.init();
    LogService logService(folders, clock);
    try {
        if (const auto dir = logService.init(build::kEnableFileLog))
            appLog(QStringLiteral("[Main] 日志目录: ") + *dir);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[Main] 日志服务初始化失败: ") + QString::fromUtf8(e.what()));
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(qmlImportPath());
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(mainQmlUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    appLog(QStringLiteral("[Main] ✅ 初始化完成，进入应用"));
    const int code = app.exec();
    logService.shutdown();
    return code;
}

}  // namespace tamsel
