#pragma once

#include "NativeTcpPingHandler.h"
#include "desktop/QtWindowManager.h"
#include "platform/Clipboard.h"
#include "platform/UrlLauncher.h"
#include "platform/WindowExtEvents.h"

#include "startup/AppEntry.h"

#include <QString>

namespace tesmer {

// For tests of the built program: when TAMSEL_TEST_EVENT_FILE names a file,
// the runner appends one line per event it handled ("wake", "proxy-off",
// "signal-proxy-off", "stalled", "shown", "hidden", "minimized", "timers-paused", "timers-resumed").
void recordTestEvent(const QString &event);

// For tests of the built program only: TAMSEL_TEST_SHELL_OPTIONS holds a JSON
// object of the configuration locations and probe endpoints to use instead of
// the built-in ones: "configLocations", "dohResolvers", "configAsset",
// "clockProbeSites", "regionChinaUrls", "regionOverseasUrls", "geodataMirrors".
// Unset or unreadable: the built-in ones.
tamsel::AppShellOptions testShellOptions();

// What the runner gives the application on this machine.
class RunnerHost final : public tamsel::AppHost {
public:
    RunnerHost();

    // Sets ProxyEnable to 0 in the registry stand-in, synchronously and within a bounded time.
    void switchSystemProxyOff() override;
    // The same write from the signal thread, while the UI thread may be stuck.
    void switchSystemProxyOffAtSignal();
    tamsel::PlatformServices platformServices() override;
    void testEvent(const QString &event) override { recordTestEvent(event); }

private:
    void writeProxyOff(const QString &event);

    // Read once on the UI thread: the signal thread writes there too.
    QString m_registryDir;
    tamsel::QtWindowManager m_windowManager;
    tamsel::WindowExtEvents m_windowExt;
    tamsel::DesktopUrlLauncher m_urlLauncher;
    tamsel::SystemClipboard m_clipboard;
    NativeTcpPingHandler m_ping;
};

}  // namespace tesmer
