#pragma once

#include "config/TimeCheckService.h"
#include "l10n/LookupS.h"
#include "shell/StartupServices.h"

namespace tamsel {

// Start-up's view of the clock check. The warning goes to the view the shell
// set; without one it counts as a view that is no longer mounted.
class TimeClockCheck final : public ClockCheck, private ClockWarningView {
public:
    explicit TimeClockCheck(TimeCheckService &service) : m_service(service) {}

    // The shell sets the view when it can show the warning and clears it before the view goes.
    void setView(ClockWarningView *view) { m_view = view; }

    QCoro::Task<> checkAndWarn() override { return m_service.checkAndWarn(*this); }

private:
    bool isMounted() const override { return m_view && m_view->isMounted(); }
    // Asked only while mounted; the Chinese texts are the application's own fall-back.
    const S &texts() const override { return m_view ? m_view->texts() : lookupS(u"zh"); }
    void showClockWarning(const ClockWarning &warning) override
    {
        if (m_view)
            m_view->showClockWarning(warning);
    }

    TimeCheckService &m_service;
    ClockWarningView *m_view = nullptr;
};

}  // namespace tamsel
