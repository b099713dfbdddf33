#pragma once

#include "desktop/WindowService.h"
#include "startup/StartupServices.h"
#include "util/Async.h"

namespace tamsel {

// The desktop services as start-up calls them.
class AppDesktopStartup final : public DesktopStartup {
public:
    explicit AppDesktopStartup(WindowService &window) : m_window(window) {}

    // The main window comes late in start-up, when the views are built: its
    // set-up waits for it without holding start-up up.
    QCoro::Task<> initWindow() override
    {
        runDetached(m_window.init(), QStringLiteral("[Main] 窗口初始化失败: "));
        co_return;
    }

private:
    WindowService &m_window;
};

}  // namespace tamsel
