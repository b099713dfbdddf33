#pragma once

#include "desktop/TrayService.h"
#include "desktop/UpdatePresenter.h"
#include "desktop/WindowService.h"
#include "shell/StartupServices.h"
#include "util/Async.h"

namespace tamsel {

// The desktop services as start-up calls them.
class AppDesktopStartup final : public DesktopStartup {
public:
    AppDesktopStartup(WindowService &window, TrayService &tray) : m_window(window), m_tray(tray) {}

    // The main window comes late in start-up, when the views are built: its
    // set-up waits for it without holding start-up up.
    QCoro::Task<> initWindow() override
    {
        runDetached(m_window.init(), QStringLiteral("[Main] 窗口初始化失败: "));
        co_return;
    }

    // Start-up does not wait for it.
    QCoro::Task<> initTray() override { co_await m_tray.init(); }

    void setUpdatePresenter(UpdatePresenter &presenter) { m_updates = &presenter; }
    QCoro::Task<bool> showUpdateDialog(UpdateOffer offer) override
    {
        if (!m_updates)
            co_return false;
        co_return co_await m_updates->show(std::move(offer));
    }

private:
    WindowService &m_window;
    TrayService &m_tray;
    UpdatePresenter *m_updates = nullptr;
};

}  // namespace tamsel
