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

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// How long the loop has to end the process after an exit signal.
constexpr std::chrono::milliseconds kExitGrace{3000};

}  // namespace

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

    // The proxy goes off on the signal's own thread, so a stuck UI thread cannot
    // keep it on; the orderly exit follows on the loop, or the process ends itself.
    SignalBridge::Options signalOptions;
    signalOptions.signalNumbers = {SIGINT, SIGTERM, SIGHUP};
    // For tests of the built program only: SIGUSR1 stops the UI thread for good, as a hung step would.
    if (qEnvironmentVariableIsSet("TAMSEL_TEST_STALL_ON_SIGUSR1"))
        signalOptions.signalNumbers << SIGUSR1;
    signalOptions.atArrival = [&host](int number) {
        if (number == SIGUSR1)
            return false;
        tamsel::appLog(QStringLiteral("[Runner] 收到退出信号: ") + SignalBridge::signalName(number));
        host.switchSystemProxyOffAtSignal();
        return true;
    };
    signalOptions.grace = kExitGrace;
    signalOptions.overdue = [] {
        tamsel::appLog(QStringLiteral("[Runner] 退出超时，进程自行结束"));
        std::_Exit(0);
    };
    SignalBridge exitSignals(signalOptions);
    QObject::connect(&exitSignals, &SignalBridge::received, &app, [&shell](int number) {
        if (number == SIGUSR1) {
            recordTestEvent(QStringLiteral("stalled"));
            for (;;)
                ::pause();
        }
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
