#include "RunnerHost.h"
#include "SignalBridge.h"
#include "SingleInstance.h"

#include "BuildSettings.h"
#include "startup/AppEntry.h"
#include "startup/GuardedApplication.h"
#include "startup/WebEngineSetup.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include <csignal>

int main(int argc, char **argv)
{
    using namespace tesmer;

    SingleInstance instance(SingleInstance::runtimeDirectory());
    if (instance.claim() == SingleInstance::Claim::AlreadyRunning) {
        // Never loads the application: it only asks the first instance to show itself.
        QCoreApplication app(argc, argv);
        SingleInstance::sendWake(instance.socketPath());
        return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("Tamsel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tamsel"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tamsel::build::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("tesmer"));
    tamsel::prepareWebEngine();
    tamsel::GuardedApplication app(argc, argv);
    // Closing the window hides it; the process ends through the exit path only.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    RunnerHost host;
    tamsel::AppShell shell(host, testShellOptions());

    SignalBridge exitSignals({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&exitSignals, &SignalBridge::received, &app, [&shell](int number) {
        tamsel::runDetached(shell.requestExit(SignalBridge::signalName(number)), QStringLiteral("[Runner] 退出失败: "));
    });

    instance.listen();
    QObject::connect(&instance, &SingleInstance::wakeRequested, &app, [&shell] {
        recordTestEvent(QStringLiteral("wake"));
        shell.wake();
    });

    // The session is ending: the proxy goes off before it does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&host](QSessionManager &) { host.switchSystemProxyOff(); });

    return shell.run();
}
